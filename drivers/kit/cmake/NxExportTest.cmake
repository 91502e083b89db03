# Keeping a driver library's exports to its two symbols, and testing that they are.
#
# nx_limit_exports(<library target> <symbol>...)
#   Links the library with a version script that makes every symbol but these local. Hidden
#   visibility alone is not enough: the standard library's template instances keep default
#   visibility and would otherwise land in the dynamic symbol table.
#
# nx_add_export_test(<library target> <symbol>...)
#   Limits the library's exports to these symbols (nx_limit_exports) and adds a test that the
#   built library's defined dynamic symbols (nm -D --defined-only, without the linker's absolute
#   markers and version suffixes) are exactly these: a missing or misspelt export, or anything
#   else that leaks into the table, fails it.
find_program(NX_NM nm REQUIRED)
set(NX_EXPORT_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake CACHE INTERNAL "")

function(nx_limit_exports target)
  set(script "{\n  global:\n")
  foreach(symbol IN LISTS ARGN)
    string(APPEND script "    ${symbol};\n")
  endforeach()
  string(APPEND script "  local: *;\n};\n")
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map)
  file(WRITE ${file} "${script}")
  target_link_options(${target} PRIVATE "LINKER:--version-script=${file}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${file})
endfunction()

function(nx_add_export_test target)
  nx_limit_exports(${target} ${ARGN})
  set(symbols ${ARGN})
  list(SORT symbols)
  string(REPLACE ";" " " expected "${symbols}")
  add_test(NAME ${target}.exports
           COMMAND ${CMAKE_COMMAND} -DNM=${NX_NM} -DLIBRARY=$<TARGET_FILE:${target}>
                   "-DEXPECTED=${expected}" -P ${NX_EXPORT_CHECK_SCRIPT})
endfunction()
