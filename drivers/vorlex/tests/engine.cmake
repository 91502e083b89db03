# Tests of the storage engine (included from drivers/vorlex/CMakeLists.txt).
set(_vrx_tests ${CMAKE_CURRENT_SOURCE_DIR}/tests)
foreach(name format tree model crash sharing damage checker)
  if(EXISTS ${_vrx_tests}/engine_${name}_test.cpp)
    add_executable(vrx_engine_${name}_tests ${_vrx_tests}/engine_${name}_test.cpp)
    target_link_libraries(vrx_engine_${name}_tests PRIVATE vrxengine GTest::gtest GTest::gtest_main)
    gtest_discover_tests(vrx_engine_${name}_tests TEST_PREFIX "engine." DISCOVERY_TIMEOUT 60)
  endif()
endforeach()
# GCC 12 at -O3 reports -Wrestrict inside std::string's operator+ (a literal plus a string)
# here: a known false positive of that compiler; the code is right.
nx_false_warning(GNU restrict FILES ${_vrx_tests}/engine_crash_test.cpp ${_vrx_tests}/engine_checker_test.cpp)

# The fuzz target: replayed over the kept corpus by every build, and run briefly under libFuzzer
# when clang is installed (not in the sanitizer build, whose runtime would clash with clang's).
add_executable(vrx_engine_corpus_tests ${_vrx_tests}/fuzz/engine_corpus_replay.cpp ${_vrx_tests}/fuzz/engine_fuzz_target.cpp)
target_compile_definitions(vrx_engine_corpus_tests PRIVATE VRX_CORPUS_DIR="${_vrx_tests}/corpus")
target_link_libraries(vrx_engine_corpus_tests PRIVATE vrxengine GTest::gtest GTest::gtest_main)
gtest_discover_tests(vrx_engine_corpus_tests TEST_PREFIX "engine." DISCOVERY_TIMEOUT 60)

find_program(VRX_CLANGXX NAMES clang++-14 clang++)
if(VRX_CLANGXX AND NOT NX_SANITIZE)
  get_target_property(_vrx_sources vrxengine SOURCES)
  set(_vrx_abs)
  foreach(s ${_vrx_sources})
    list(APPEND _vrx_abs ${CMAKE_CURRENT_SOURCE_DIR}/${s})
  endforeach()
  set(_vrx_fuzzer ${CMAKE_BINARY_DIR}/bin/vrx_engine_fuzzer)
  add_custom_command(OUTPUT ${_vrx_fuzzer}
    COMMAND ${VRX_CLANGXX} -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined
            -I${CMAKE_CURRENT_SOURCE_DIR} -I${CMAKE_CURRENT_SOURCE_DIR}/../../runtime/include
            ${_vrx_abs} ${_vrx_tests}/fuzz/engine_fuzz_target.cpp
            $<TARGET_FILE:nxrun> -Wl,-rpath,$<TARGET_FILE_DIR:nxrun> -o ${_vrx_fuzzer}
    DEPENDS ${_vrx_abs} ${_vrx_tests}/fuzz/engine_fuzz_target.cpp nxrun
    COMMENT "Building the engine's libFuzzer target with clang"
    VERBATIM)
  add_custom_target(vrx_engine_fuzzer ALL DEPENDS ${_vrx_fuzzer})
  # New inputs go to a scratch folder; the kept corpus is only read.
  add_test(NAME vrx_engine_fuzz_brief
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            ${_vrx_fuzzer} -max_total_time=15 -rss_limit_mb=1024 -timeout=60
            ${CMAKE_BINARY_DIR}/vrx-fuzz-scratch ${_vrx_tests}/corpus)
  set_tests_properties(vrx_engine_fuzz_brief PROPERTIES FIXTURES_REQUIRED vrx_fuzz_scratch)
  add_test(NAME vrx_engine_fuzz_scratch COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/vrx-fuzz-scratch)
  set_tests_properties(vrx_engine_fuzz_scratch PROPERTIES FIXTURES_SETUP vrx_fuzz_scratch)
endif()
