# How the build spends less time: sources compiled in batches (unity build) and a compiler cache when one is
# installed. Included before any target is made, so every target takes these defaults.
option(KORVEL_UNITY_BUILD "Compile each target's sources in batches (faster from clean)" ON)
set(CMAKE_UNITY_BUILD ${KORVEL_UNITY_BUILD})

# ccache, when installed and no launcher is set already. The settings make a cache written by one checkout hit in
# another: paths below the source folder are taken as relative, the build folder is not hashed (the debug
# information then names the first checkout's folder), and precompiled headers are cacheable.
find_program(KORVEL_CCACHE ccache)
if(KORVEL_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(_korvel_ccache_launcher ${CMAKE_COMMAND} -E env
    CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
    CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${KORVEL_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_korvel_ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_korvel_ccache_launcher})
endif()

# Precompiled headers where they pay: a target of many batches that all parse the same heavy headers. (Measured:
# for the test programs, whose batches spend their time generating code, a precompiled header only adds a step.)
option(KORVEL_PRECOMPILED_HEADERS "Precompile the heavy headers of the larger targets" ON)
set(KORVEL_PCH_OPENSSL <openssl/evp.h> <openssl/x509.h> <openssl/cms.h> <string> <vector> <memory>)

# korvel_precompile_headers(target SET...): the named header sets (KORVEL_PCH_<SET>), precompiled for target.
function(korvel_precompile_headers target)
  if(NOT KORVEL_PRECOMPILED_HEADERS)
    return()
  endif()
  set(headers)
  foreach(set_name IN LISTS ARGN)
    list(APPEND headers ${KORVEL_PCH_${set_name}})
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
