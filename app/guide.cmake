# The pictures of the user's guide (included by app/CMakeLists.txt after transfers.cmake): a
# program that works the real Linkary through the runtime's test interface. Not a test; run by
# tools/screenshots under xvfb-run.
if(TARGET linkary_transfers)
  add_executable(linkary_guide_screenshots ${CMAKE_CURRENT_LIST_DIR}/tests/guide_screenshots.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/browser_fixtures.cpp)  # the browser profiles it imports from
  target_include_directories(linkary_guide_screenshots PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
  # Linked whole, as the program is: the procedure table is filled as the program starts.
  target_link_libraries(linkary_guide_screenshots PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,linkary_transfers>")
  target_compile_definitions(linkary_guide_screenshots PRIVATE
    LINKARY_BOOKMARKS_DIR="${PROJECT_SOURCE_DIR}/tests/data/bookmarks"
    LINKARY_EXAMPLES_DIR="${CMAKE_CURRENT_LIST_DIR}/../docs/examples")
  foreach(driver nxvrx nxasc)
    if(TARGET ${driver})
      add_dependencies(linkary_guide_screenshots ${driver})
    endif()
  endforeach()
endif()
