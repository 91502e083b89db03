# Tests of shared access: several stations (processes) on one file, transactions over files,
# holds, watches, locks, streaming, and the soak test. Included from drivers/vorlex/CMakeLists.txt.
add_executable(vrx_station ${CMAKE_CURRENT_LIST_DIR}/shared_station.cpp)
# GCC 12 at -O3 reports -Wrestrict inside std::string's operator+ (a literal plus a string)
# here: a known false positive of that compiler; the code is right.
nx_false_warning(GNU restrict FILES ${CMAKE_CURRENT_LIST_DIR}/shared_station.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/shared_soak_test.cpp)
target_link_libraries(vrx_station PRIVATE vrxtables)

foreach(name stations transactions soak)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/shared_${name}_test.cpp)
    add_executable(shared_${name}_test ${CMAKE_CURRENT_LIST_DIR}/shared_${name}_test.cpp)
    target_compile_definitions(shared_${name}_test PRIVATE VRX_STATION="$<TARGET_FILE:vrx_station>")
    target_link_libraries(shared_${name}_test PRIVATE vrxtables GTest::gtest_main)
    add_dependencies(shared_${name}_test vrx_station)
  endif()
endforeach()
if(TARGET shared_stations_test)
  gtest_discover_tests(shared_stations_test TEST_PREFIX "vorlex.shared." DISCOVERY_TIMEOUT 60)
endif()
if(TARGET shared_transactions_test)
  gtest_discover_tests(shared_transactions_test TEST_PREFIX "vorlex.shared." DISCOVERY_TIMEOUT 60)
endif()
# Eight processes for 30 seconds; the benchmark's longer run passes its own seconds.
if(TARGET shared_soak_test)
  add_test(NAME vorlex.shared.soak COMMAND shared_soak_test)
  set_tests_properties(vorlex.shared.soak PROPERTIES ENVIRONMENT "VRX_SOAK_SECONDS=30" TIMEOUT 240)
endif()

# Shared folders on a real network file system (GlusterFS on the loopback address, mounted
# twice): skipped, with the reason, where root, /dev/fuse or GlusterFS is missing.
if(TARGET shared_soak_test)
  add_executable(shared_gluster_test ${CMAKE_CURRENT_LIST_DIR}/shared_gluster_test.cpp)
  target_compile_definitions(shared_gluster_test PRIVATE VRX_STATION="$<TARGET_FILE:vrx_station>"
                                                         VRX_SOAK="$<TARGET_FILE:shared_soak_test>")
  target_link_libraries(shared_gluster_test PRIVATE vrxtables GTest::gtest)
  add_dependencies(shared_gluster_test vrx_station shared_soak_test)
  add_test(NAME vorlex.shared.gluster COMMAND shared_gluster_test)
  set_tests_properties(vorlex.shared.gluster PROPERTIES TIMEOUT 240 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()

# The stations benchmark against SQLite (bench/, not a test).
find_package(SQLite3)
if(NX_BENCH AND SQLite3_FOUND AND EXISTS ${CMAKE_SOURCE_DIR}/bench/vorlex_stations.cpp)
  add_executable(vorlex_stations_bench ${CMAKE_SOURCE_DIR}/bench/vorlex_stations.cpp)
  target_include_directories(vorlex_stations_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(vorlex_stations_bench PRIVATE vrxtables SQLite::SQLite3)
endif()
