# The browse windows, the location form and the category form (included by app/CMakeLists.txt).
if(TARGET linkary_procedures)
  add_library(linkary_forms STATIC
    ${CMAKE_CURRENT_LIST_DIR}/browse.cpp
    ${CMAKE_CURRENT_LIST_DIR}/location_form.cpp
    ${CMAKE_CURRENT_LIST_DIR}/category_form.cpp
    ${CMAKE_CURRENT_LIST_DIR}/form_design.cpp
    ${CMAKE_CURRENT_LIST_DIR}/form_writes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/form_procedures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/row_actions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/find_index.cpp
    ${CMAKE_CURRENT_LIST_DIR}/find_locations.cpp
  )
  target_link_libraries(linkary_forms PUBLIC linkary_procedures linkary_core nxrunui nxrun)

  # Linked whole: form_procedures.cpp fills the frame's procedure table as the program starts.
  # A library linked later that takes linkary_forms whole itself (linkary_transfers) brings it
  # into the program already; a second whole copy would define everything twice.
  function(linkary_forms_into_program)
    if(TARGET linkary AND NOT TARGET linkary_transfers)
      target_link_libraries(linkary PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,linkary_forms>")
    endif()
  endfunction()
  cmake_language(DEFER CALL linkary_forms_into_program)

  # Pure parts (the thumb, StepTable, the members table) and the windows driven through the
  # runtime's test interface on the offscreen platform, on real table files.
  add_executable(linkary_forms_tests
    ${CMAKE_CURRENT_LIST_DIR}/tests/program_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/browse_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/browse_steps_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/browse_paging_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/browse_events_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/form_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/form_location_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/form_category_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/browse_window_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/find_test.cpp
  )
  # find_test.cpp has a stand-in for the desktop's handler of a scheme: a slot, so moc runs.
  set_target_properties(linkary_forms_tests PROPERTIES AUTOMOC ON)
  target_include_directories(linkary_forms_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
  # GCC 12 at -O3 reports -Wrestrict inside std::string's operator+ (a literal plus a string)
  # here: a known false positive of that compiler; the code is right.
  nx_false_warning(GNU restrict FILES ${CMAKE_CURRENT_LIST_DIR}/tests/browse_events_test.cpp)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  target_link_libraries(linkary_forms_tests PRIVATE linkary_forms Qt6::Test GTest::gtest)
  target_compile_definitions(linkary_forms_tests PRIVATE LINKARY_TEST_STATION="$<TARGET_FILE:linkary_station>"
                                                       LINKARY_TEST_VRX="$<TARGET_FILE:vrx>")
  foreach(driver nxvrx nxasc)
    if(TARGET ${driver})
      add_dependencies(linkary_forms_tests ${driver})
    endif()
  endforeach()
  # The second station: another process that changes a record of the same files.
  add_executable(linkary_station ${CMAKE_CURRENT_LIST_DIR}/tests/station_main.cpp)
  target_link_libraries(linkary_station PRIVATE linkary_procedures)
  add_dependencies(linkary_forms_tests linkary_station vrx) # vrx: its checker judges the files
  # The pictures of docs/screenshots (browse-, form-, picker-*.png), under xvfb-run.
  add_executable(linkary_browse_screenshots ${CMAKE_CURRENT_LIST_DIR}/tests/browse_screenshots.cpp)
  target_link_libraries(linkary_browse_screenshots PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,linkary_forms>")
  gtest_discover_tests(linkary_forms_tests
    TEST_PREFIX "app."
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120
    DISCOVERY_MODE PRE_TEST)
endif()

# The benchmark (not a test): bench/browse_bench.cpp.
if(TARGET linkary_forms AND NX_BENCH)
  add_executable(linkary_browse_bench ${CMAKE_CURRENT_LIST_DIR}/../bench/browse_bench.cpp)
  target_link_libraries(linkary_browse_bench PRIVATE linkary_forms)
  foreach(driver nxvrx nxasc)
    if(TARGET ${driver})
      add_dependencies(linkary_browse_bench ${driver})
    endif()
  endforeach()
endif()

# The Find benchmark (not a test): bench/find_bench.cpp.
if(TARGET linkary_forms AND NX_BENCH)
  add_executable(linkary_find_bench ${CMAKE_CURRENT_LIST_DIR}/../bench/find_bench.cpp)
  target_link_libraries(linkary_find_bench PRIVATE linkary_forms)
  target_include_directories(linkary_find_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../bench)
  foreach(driver nxvrx nxasc)
    if(TARGET ${driver})
      add_dependencies(linkary_find_bench ${driver})
    endif()
  endforeach()
endif()
