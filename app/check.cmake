# Check Locations (included by app/CMakeLists.txt after transfers.cmake: the check shows its
# progress in the imports' progress window and changes records through UPDATE_URL).
if(TARGET linkary_transfers)
  find_package(Qt6 REQUIRED COMPONENTS Network)
  add_library(linkary_check STATIC
    ${CMAKE_CURRENT_LIST_DIR}/location_check.cpp
    ${CMAKE_CURRENT_LIST_DIR}/check_locations.cpp
  )
  # linkary_transfers (the progress window, and through it UPDATE_URL) is not named here: every
  # program that links this library takes linkary_transfers whole already, and a second whole copy
  # would define everything twice.
  target_link_libraries(linkary_check PUBLIC linkary_procedures linkary_core nxrunui nxrun Qt6::Network
    PRIVATE linkary_version)

  # Linked whole: check_locations.cpp fills its entry of the frame's procedure table as the
  # program starts.
  foreach(program linkary linkary_guide_screenshots)
    if(TARGET ${program})
      target_link_libraries(${program} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,linkary_check>")
    endif()
  endforeach()

  # The guide's picture of the results asks a server of its own on the loopback address.
  if(TARGET linkary_guide_screenshots)
    target_sources(linkary_guide_screenshots PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/loopback_server.cpp)
  endif()

  # Driven through the runtime's test interface against HTTP servers of the test itself, on the
  # loopback addresses only.
  add_executable(linkary_check_tests
    ${CMAKE_CURRENT_LIST_DIR}/tests/program_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/browse_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/import_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/loopback_server.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/check_locations_test.cpp
  )
  target_include_directories(linkary_check_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
  set_target_properties(linkary_check_tests PROPERTIES AUTOMOC ON)
  target_compile_definitions(linkary_check_tests PRIVATE  # import_support's, unused here
    LINKARY_BOOKMARKS_DIR="${PROJECT_SOURCE_DIR}/tests/data/bookmarks")  # the desktop's stand-in URL handler
  nx_false_warning(GNU restrict FILES ${CMAKE_CURRENT_LIST_DIR}/tests/browse_support.cpp)
  target_link_libraries(linkary_check_tests PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,linkary_check>"
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,linkary_transfers>" GTest::gtest)
  foreach(driver nxvrx nxasc)
    if(TARGET ${driver})
      add_dependencies(linkary_check_tests ${driver})
    endif()
  endforeach()
  gtest_discover_tests(linkary_check_tests
    TEST_PREFIX "app."
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120
    DISCOVERY_MODE PRE_TEST)
endif()
