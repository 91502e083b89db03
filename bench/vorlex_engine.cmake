# The storage engine against SQLite (included from drivers/vorlex/CMakeLists.txt). Not a test.
find_package(SQLite3)
if(SQLite3_FOUND)
  add_executable(vorlex_engine_bench ${CMAKE_CURRENT_LIST_DIR}/vorlex_engine_bench.cpp)
  target_link_libraries(vorlex_engine_bench PRIVATE vrxengine SQLite::SQLite3)
endif()
