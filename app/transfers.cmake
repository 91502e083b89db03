# The imports, the export and the reports (included by app/CMakeLists.txt after forms.cmake: the
# imports pick their category with SELECTCATEGORY from linkary_forms).
if(TARGET linkary_forms)
  add_library(linkary_transfers STATIC
    ${CMAKE_CURRENT_LIST_DIR}/progress.cpp
    ${CMAKE_CURRENT_LIST_DIR}/whole_lines.cpp
    ${CMAKE_CURRENT_LIST_DIR}/import_work.cpp
    ${CMAKE_CURRENT_LIST_DIR}/imports.cpp
    ${CMAKE_CURRENT_LIST_DIR}/export.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reports.cpp
  )
  # The program takes linkary_forms whole; so does everything linked with this library.
  target_link_libraries(linkary_transfers PUBLIC "$<LINK_LIBRARY:WHOLE_ARCHIVE,linkary_forms>"
    linkary_procedures linkary_core nxrunui nxrun)

  # Linked whole: each file fills its entries of the frame's procedure table as the program starts.
  if(TARGET linkary)
    target_link_libraries(linkary PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,linkary_transfers>")
  endif()

  # The procedures driven through the runtime's test interface on the offscreen platform, on real
  # table files and the project's browser exports.
  add_executable(linkary_transfers_tests
    ${CMAKE_CURRENT_LIST_DIR}/tests/program_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/browse_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/import_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/import_procedure_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/export_procedure_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/report_procedure_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/windows_read_whole_test.cpp
  )
  target_include_directories(linkary_transfers_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
  # GCC 12 at -O3 reports -Wrestrict inside std::string's operator+ (a literal plus a string)
  # here: a known false positive of that compiler; the code is right.
  nx_false_warning(GNU restrict FILES ${CMAKE_CURRENT_LIST_DIR}/tests/browse_support.cpp
                                      ${CMAKE_CURRENT_LIST_DIR}/tests/report_procedure_test.cpp)
  target_link_libraries(linkary_transfers_tests PRIVATE linkary_transfers GTest::gtest)
  target_compile_definitions(linkary_transfers_tests PRIVATE
    LINKARY_BOOKMARKS_DIR="${PROJECT_SOURCE_DIR}/tests/data/bookmarks")
  foreach(driver nxvrx nxasc)
    if(TARGET ${driver})
      add_dependencies(linkary_transfers_tests ${driver})
    endif()
  endforeach()
  gtest_discover_tests(linkary_transfers_tests
    TEST_PREFIX "app."
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 180
    DISCOVERY_MODE PRE_TEST)
endif()

# The benchmark (not a test): bench/import_bench.cpp.
if(TARGET linkary_transfers AND NX_BENCH)
  add_executable(linkary_import_bench ${CMAKE_CURRENT_LIST_DIR}/../bench/import_bench.cpp)
  target_link_libraries(linkary_import_bench PRIVATE linkary_transfers)
  # SQLite adds the same rows beside the import, when it is there.
  find_package(SQLite3)
  if(SQLite3_FOUND)
    target_link_libraries(linkary_import_bench PRIVATE SQLite::SQLite3)
    target_compile_definitions(linkary_import_bench PRIVATE LINKARY_BENCH_SQLITE=1)
  else()
    target_compile_definitions(linkary_import_bench PRIVATE LINKARY_BENCH_SQLITE=0)
  endif()
  target_compile_definitions(linkary_import_bench PRIVATE
    LINKARY_BOOKMARKS_DIR="${PROJECT_SOURCE_DIR}/tests/data/bookmarks")
  foreach(driver nxvrx nxasc)
    if(TARGET ${driver})
      add_dependencies(linkary_import_bench ${driver})
    endif()
  endforeach()
endif()

# Not a test: the pictures of the design page (see the program's head comment).
if(TARGET linkary_transfers)
  add_executable(linkary_import_screenshot ${CMAKE_CURRENT_LIST_DIR}/tests/import_screenshot.cpp)
  target_link_libraries(linkary_import_screenshot PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,linkary_transfers>")
  target_compile_definitions(linkary_import_screenshot PRIVATE
    LINKARY_BOOKMARKS_DIR="${PROJECT_SOURCE_DIR}/tests/data/bookmarks")
  add_dependencies(linkary_import_screenshot nxvrx nxasc)
endif()
