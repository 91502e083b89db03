# Tests of the storage engine (included from drivers/vorlex/CMakeLists.txt).
set(_vrx_tests ${CMAKE_CURRENT_SOURCE_DIR}/tests)
foreach(name format tree model crash sharing damage)
  if(EXISTS ${_vrx_tests}/engine_${name}_test.cpp)
    add_executable(vrx_engine_${name}_tests ${_vrx_tests}/engine_${name}_test.cpp)
    target_link_libraries(vrx_engine_${name}_tests PRIVATE vrxengine GTest::gtest GTest::gtest_main)
    gtest_discover_tests(vrx_engine_${name}_tests DISCOVERY_TIMEOUT 60)
  endif()
endforeach()
