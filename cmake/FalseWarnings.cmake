# nx_false_warning(COMPILER WARNING FILES file...): turns off -WWARNING for those source files of
# the calling folder, with that compiler (a CMAKE_CXX_COMPILER_ID: GNU, Clang) alone. Only for a
# warning the compiler is known to give where the code is right; the call says why. Every other
# file, and every other compiler, keeps the warning.
function(nx_false_warning compiler warning)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "FILES")
  if(NOT arg_FILES)
    message(FATAL_ERROR "nx_false_warning: no FILES")
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL compiler)
    set_property(SOURCE ${arg_FILES} APPEND PROPERTY COMPILE_OPTIONS -Wno-${warning})
  endif()
endfunction()
