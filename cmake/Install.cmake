# What the components' own install rules leave out: the user's guide with its pictures and example
# files, the README, the copyright and the changelog in the usual documentation folder
# (share/doc/linkary); the AppStream metadata and the man page of linkary (packaging/). The program,
# the runtime and drivers (lib/linkary), the desktop entry and icon are installed by app/, vrx and
# its man page by tools/vrx.
set(linkary_doc ${CMAKE_INSTALL_DATADIR}/doc/linkary)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/USER_GUIDE.md
              ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${linkary_doc})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/screenshots/ DESTINATION ${linkary_doc}/screenshots
        FILES_MATCHING PATTERN "guide-*.png")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/examples/ DESTINATION ${linkary_doc}/examples)

# The changelog is installed compressed (gzip -n: the same text gives the same bytes), as Debian
# keeps it.
set(linkary_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${linkary_changelog}
                   COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${linkary_changelog}
                   DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(linkary_changelog ALL DEPENDS ${linkary_changelog})
install(FILES ${linkary_changelog} DESTINATION ${linkary_doc})

install(FILES ${CMAKE_SOURCE_DIR}/packaging/io.github.linkary.Linkary.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/linkary.1 ${CMAKE_SOURCE_DIR}/packaging/linkary-desktop.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
