# Run by cpack on the staging folder, before it is packed, for what Debian wants of a package that
# `cmake --install` need not do:
# - the man pages compressed (gzip -9n, so that the same pages give the same bytes); a page that
#   only points at another (".so") is compressed like the others;
# - the programs and libraries, already stripped by cpack, without the compiler's .comment and
#   .note sections.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man[1-9]/*.[1-9]")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot compress ${page}")
  endif()
endforeach()

file(GLOB binaries "${CPACK_TEMPORARY_DIRECTORY}/*/bin/*" "${CPACK_TEMPORARY_DIRECTORY}/*/lib/linkary/*.so")
foreach(binary IN LISTS binaries)
  file(READ "${binary}" magic LIMIT 4 HEX)
  if(CPACK_LINKARY_STRIP AND magic STREQUAL "7f454c46")  # ELF; the desktop starter is a shell script
    execute_process(COMMAND "${CPACK_LINKARY_STRIP}" --remove-section=.comment --remove-section=.note "${binary}"
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "cannot strip ${binary}")
    endif()
  endif()
endforeach()
