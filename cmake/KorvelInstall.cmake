# `cmake --install` and the package: every deliverable where the Filesystem Hierarchy Standard and
# Debian expect it. The files that name installed paths (the unit, the desktop entry, the manual
# pages) are made at install time, for the prefix actually installed to.

install(TARGETS korvel korvelctl korvelservice RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS src/service/dist/korvel-service-restart DESTINATION ${CMAKE_INSTALL_BINDIR})
# A shared library is mapped, never run: no execute bits.
install(TARGETS korvelsign LIBRARY DESTINATION ${KORVEL_PRIVATE_LIBDIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(FILES src/ui/resources/korvel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES src/service/dist/korvel-sysusers.conf DESTINATION lib/sysusers.d RENAME korvel.conf)
install(FILES README.md dist/debian/copyright DESTINATION ${KORVEL_DOCDIR})

# The settings template shows the build's own defaults.
if(DEFINED KORVEL_AUTO_UPDATE_DEFAULT AND NOT KORVEL_AUTO_UPDATE_DEFAULT)
  set(KORVEL_AUTO_UPDATE_TEXT false)
else()
  set(KORVEL_AUTO_UPDATE_TEXT true)
endif()
configure_file(dist/config.ini.in ${PROJECT_BINARY_DIR}/install/config.ini @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/install/config.ini DESTINATION ${CMAKE_INSTALL_DATADIR}/korvel)

# korvelctl's manual page carries what `korvelctl --help` prints, narrowed by the page's indentation so that the page
# fits 80 columns.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/install/korvelctl-help.txt
  COMMAND ${CMAKE_COMMAND} -E env COLUMNS=72 $<TARGET_FILE:korvelctl> --help > ${PROJECT_BINARY_DIR}/install/korvelctl-help.txt
  DEPENDS korvelctl
  COMMENT "korvelctl --help for its manual page")
add_custom_target(korvel_install_files ALL DEPENDS ${PROJECT_BINARY_DIR}/install/korvelctl-help.txt)

# Units of a system package go to systemd's own folder (/lib/systemd/system on Debian 12); elsewhere
# below the prefix, where systemd also looks (/usr/local/lib/systemd/system).
pkg_get_variable(KORVEL_SYSTEMD_PACKAGE_UNIT_DIR systemd systemdsystemunitdir)
if(NOT KORVEL_SYSTEMD_PACKAGE_UNIT_DIR)
  set(KORVEL_SYSTEMD_PACKAGE_UNIT_DIR /lib/systemd/system)
endif()
set(KORVEL_SYSTEMD_UNIT_FOLDER "" CACHE STRING
  "Folder of the systemd unit, absolute or below the prefix; empty: chosen by the prefix installed to")
set(KORVEL_PACKAGE_MAINTAINER "Korvel developers <packages@korvel.invalid>" CACHE STRING "The package's maintainer")
configure_file(cmake/KorvelInstallTime.cmake.in ${PROJECT_BINARY_DIR}/install/KorvelInstallTime.cmake @ONLY)
install(SCRIPT ${PROJECT_BINARY_DIR}/install/KorvelInstallTime.cmake)

include(cmake/KorvelPackage.cmake)
