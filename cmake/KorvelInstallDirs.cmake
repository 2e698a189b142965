# Where `cmake --install` puts things, below the prefix. Everything is relative, so an installation
# is the same whatever the prefix (`cmake --install --prefix`, or the package's /usr).
include(GNUInstallDirs)
# Documentation under the package's name, as Debian keeps it.
set(KORVEL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/korvel")

# The signing library is the programs' own, not one for others to link: a private folder, where the
# programs look for it by default, not the system's library path.
set(KORVEL_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/korvel" CACHE PATH "Folder of the signing library, below the prefix")
cmake_path(RELATIVE_PATH KORVEL_PRIVATE_LIBDIR BASE_DIRECTORY "${CMAKE_INSTALL_BINDIR}"
           OUTPUT_VARIABLE KORVEL_PRIVATE_LIBDIR_FROM_BINDIR)
# The settings template, found from the executable's folder in the same way.
cmake_path(RELATIVE_PATH CMAKE_INSTALL_DATADIR BASE_DIRECTORY "${CMAKE_INSTALL_BINDIR}"
           OUTPUT_VARIABLE KORVEL_DATADIR_FROM_BINDIR)
