# The browsers both ways (included by app/CMakeLists.txt after transfers.cmake): the import straight
# from a browser profile (its places.sqlite through SQLite, its Bookmarks file through Qt's JSON
# classes) and the export of a bookmark file. Part of linkary_transfers, which the program links whole.
if(TARGET linkary_transfers)
  find_package(SQLite3 REQUIRED)
  find_package(Qt6 REQUIRED COMPONENTS Core)
  target_sources(linkary_transfers PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/bookmark_stores.cpp
    ${CMAKE_CURRENT_LIST_DIR}/browser_profiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/import_browser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/export_bookmarks.cpp
  )
  target_link_libraries(linkary_transfers PUBLIC SQLite::SQLite3 Qt6::Core)

  # Fixtures made by the tests: profiles in a fake home, places files with and without a
  # write-ahead log, a Bookmarks file; the procedures through their windows; the round trip.
  add_executable(linkary_browsers_tests
    ${CMAKE_CURRENT_LIST_DIR}/tests/program_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/browse_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/import_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/browser_fixtures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/bookmark_stores_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/browser_import_test.cpp
  )
  target_include_directories(linkary_browsers_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_link_libraries(linkary_browsers_tests PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,linkary_transfers>" GTest::gtest)
  target_compile_definitions(linkary_browsers_tests PRIVATE
    LINKARY_BOOKMARKS_DIR="${PROJECT_SOURCE_DIR}/tests/data/bookmarks")
  add_dependencies(linkary_browsers_tests nxvrx nxasc)
  gtest_discover_tests(linkary_browsers_tests
    TEST_PREFIX "app."
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 180
    DISCOVERY_MODE PRE_TEST)
endif()

# The import benchmark takes a profile of 10,000 bookmarks, made as the tests make theirs.
if(TARGET linkary_import_bench)
  target_sources(linkary_import_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/browser_fixtures.cpp)
  target_include_directories(linkary_import_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
endif()
