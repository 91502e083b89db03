# Installation (included at the end of the top CMakeLists.txt): the install rules no component
# owns, the Debian package made from them, and the tests that install the build into a temporary
# prefix (tests/install/install_test.sh) and build the package and unpack it into a scratch root
# (tests/install/package_test.sh), each starting both programs from there. They install what the
# build made, so they belong to a full build, as tools/test makes.
include(${CMAKE_CURRENT_LIST_DIR}/Install.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)

if(TARGET linkary AND TARGET vrx)
  add_test(NAME install.prefix
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/install_test.sh ${CMAKE_BINARY_DIR})
  # The programs started from the prefix run without the leak checker: the program is ended from
  # outside, with its fibers suspended.
  # Both installation tests put the build's install manifest back when they end (common.sh), so
  # they run one at a time.
  set_tests_properties(install.prefix PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0"
                       RESOURCE_LOCK install_manifest)
  # A package of a sanitizer build would depend on the sanitizers' run-time libraries and could
  # not start without them preloaded: the package is tested in the normal build only.
  if(NOT NX_SANITIZE)
    add_test(NAME install.package
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/package_test.sh ${CMAKE_BINARY_DIR})
    set_tests_properties(install.package PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77 RESOURCE_LOCK install_manifest)
  endif()
endif()
