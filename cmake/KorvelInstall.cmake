# `cmake --install`: the two programs, the signing library (found by its file name through the
# library path, or beside the program), the program's icon and its desktop entry.
include(GNUInstallDirs)

install(TARGETS korvel korvelctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS korvelsign LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

set(KORVEL_INSTALLED_EXE ${CMAKE_INSTALL_FULL_BINDIR}/korvel)
configure_file(${PROJECT_SOURCE_DIR}/src/ui/resources/korvel.desktop.in ${PROJECT_BINARY_DIR}/korvel.desktop @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/korvel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/src/ui/resources/korvel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
