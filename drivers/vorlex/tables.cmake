# The Vorlex tables and the VORLEX driver: libnxvrx.so, exporting VRX_DRVREG and VORLEX only.
#
# The table layer is one object library, linked into the shared library and, unchanged, into the
# tests (which call the dispatch entry directly and also reach the layers below it).
add_library(vrxtables OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/definitions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/operations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vorlex_driver.cpp
)
target_include_directories(vrxtables PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vrxtables PUBLIC vrxengine nxkit nxrun)
set_target_properties(vrxtables PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)

add_library(nxvrx SHARED $<TARGET_OBJECTS:vrxtables>)
target_link_libraries(nxvrx PRIVATE vrxengine nxkit nxrun)
target_link_options(nxvrx PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
nx_add_export_test(nxvrx VORLEX VRX_DRVREG)

# Tests: one program per area, all on the same objects as the library.
set(_vrx_table_tests
  tables_key_values_test
  tables_definition_stream_test
  tables_records_test
  tables_keys_test
  tables_operations_test
  tables_file_layer_test
  tables_model_test
  tables_write_failure_test
)
foreach(t ${_vrx_table_tests})
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/${t}.cpp)
    add_executable(${t} ${CMAKE_CURRENT_LIST_DIR}/tests/${t}.cpp)
    target_link_libraries(${t} PRIVATE vrxtables GTest::gtest_main)
    gtest_discover_tests(${t} TEST_PREFIX "vorlex.tables." DISCOVERY_TIMEOUT 60)
  endif()
endforeach()
# GCC 12 at -O3 reports -Wrestrict inside std::string's operator+ (a literal plus a string)
# here: a known false positive of that compiler; the code is right.
nx_false_warning(GNU restrict FILES ${CMAKE_CURRENT_LIST_DIR}/tests/tables_records_test.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/tests/tables_operations_test.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/tests/tables_file_layer_test.cpp)

if(NX_BENCH AND EXISTS ${CMAKE_SOURCE_DIR}/bench/vorlex_tables.cpp)
  add_executable(vorlex_tables_bench ${CMAKE_SOURCE_DIR}/bench/vorlex_tables.cpp)
  target_link_libraries(vorlex_tables_bench PRIVATE vrxtables sqlite3)
  add_executable(vorlex_transaction_bench ${CMAKE_SOURCE_DIR}/bench/vorlex_transaction.cpp)
  target_link_libraries(vorlex_transaction_bench PRIVATE vrxtables sqlite3)
endif()
