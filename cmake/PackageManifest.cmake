# Run by cpack twice: among its install scripts, before it installs the build into its (then
# empty) staging folder, and among its pre-build scripts, after. Every install from a build folder
# rewrites the folder's install_manifest.txt, the list the README's uninstall of a
# `cmake --install` reads; after cpack it would name the package's /usr files instead. So the
# first run keeps the list of the user's own last install and the second puts it back.
set(manifest "${CPACK_LINKARY_BUILD_DIR}/install_manifest.txt")
set(kept "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/install_manifest.kept")
set(none "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/install_manifest.none")
file(GLOB staged "${CPACK_TEMPORARY_DIRECTORY}/*")
if(NOT staged)
  file(REMOVE "${kept}" "${none}")
  if(EXISTS "${manifest}")
    file(COPY_FILE "${manifest}" "${kept}")
  else()
    file(TOUCH "${none}")
  endif()
elseif(EXISTS "${kept}")
  file(COPY_FILE "${kept}" "${manifest}")
elseif(EXISTS "${none}")
  file(REMOVE "${manifest}")
endif()
