# The Debian package: `cpack -G DEB` in a build folder (or `cmake --build build --target package`)
# makes linkary_<version>_<arch>.deb from the same install rules as `cmake --install`, under /usr.
# Its dependencies are what dpkg-shlibdeps finds the programs and libraries linked with. Qt loads
# its display plugin at run time, where shlibdeps cannot see it: the X11 one comes with libqt6gui6
# (a dependency already), the Wayland one is recommended. What Debian
# wants beyond `cmake --install` (compressed man pages, binaries without the compiler's notes) is
# done in the staging folder by PackageStaging.cmake. docs/packaging.md says what lintian still
# reports.
set(LINKARY_PACKAGE_MAINTAINER "The Linkary developers <linkary@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME linkary)
set(CPACK_PACKAGE_VENDOR "The Linkary developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${LINKARY_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageManifest.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageStaging.cmake ${CMAKE_CURRENT_LIST_DIR}/PackageManifest.cmake)
set(CPACK_LINKARY_STRIP ${CMAKE_STRIP})              # for PackageStaging.cmake
set(CPACK_LINKARY_BUILD_DIR ${CMAKE_BINARY_DIR})     # for PackageManifest.cmake
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "catalogue of Internet locations")
set(CPACK_PACKAGE_DESCRIPTION [=[Linkary keeps a catalogue of Internet locations on the desktop: for each one
its address, a description, a category, a rating, a keyword and notes about
the site. It shows the catalogue in four orders, fills it from browser
bookmark exports and text files, exports it as one web page and prints
reports. Several computers can share one catalogue in a network folder, with
no server.

The package holds the program, its runtime and drivers, and vrx, the
command-line tool that checks, dumps and loads the catalogue files.]=])

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# `make package_source` packs the sources, not the build folders beside them.
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")

include(CPack)
