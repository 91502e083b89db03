# What the components' own install rules leave out: the user's guide with its pictures and example
# files, and the README, in the usual documentation folder (share/doc/linkary). The program, the
# runtime and drivers (lib/linkary), the desktop entry and icon are installed by app/, vrx and its
# man page by tools/vrx.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/USER_GUIDE.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/linkary)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/screenshots/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/linkary/screenshots
        FILES_MATCHING PATTERN "guide-*.png")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/linkary/examples)
