# Installation (included at the end of the top CMakeLists.txt): the install rules no component
# owns, and the test that installs the build into a temporary prefix and starts both programs
# from there (tests/install/install_test.sh). It installs what the build made, so it belongs to a
# full build, as tools/test makes.
include(${CMAKE_CURRENT_LIST_DIR}/Install.cmake)

if(TARGET linkary AND TARGET vrx)
  add_test(NAME install.prefix
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/install_test.sh ${CMAKE_BINARY_DIR})
  # The programs started from the prefix run without the leak checker: the program is ended from
  # outside, with its fibers suspended.
  set_tests_properties(install.prefix PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
