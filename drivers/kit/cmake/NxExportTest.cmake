# nx_add_export_test(<library target> <symbol> <symbol>...)
# Adds a test that the built shared library exports exactly the given symbols: its defined dynamic
# symbols (nm -D --defined-only), without the linker's own markers, must be that set.
find_program(NX_NM nm REQUIRED)

function(nx_add_export_test target)
  set(symbols ${ARGN})
  list(SORT symbols)
  string(REPLACE ";" " " expected "${symbols}")
  add_test(NAME ${target}.exports
           COMMAND ${CMAKE_COMMAND} -DNM=${NX_NM} -DLIBRARY=$<TARGET_FILE:${target}>
                   "-DEXPECTED=${expected}"
                   -P ${NX_EXPORT_CHECK_SCRIPT})
endfunction()

set(NX_EXPORT_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake CACHE INTERNAL "")
