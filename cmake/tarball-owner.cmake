# Run by cpack once it has made the .tar.gz (CPACK_POST_BUILD_SCRIPTS, set in
# cpack-generator.cmake).  CMake's archive generator gives each entry the
# owner of the file it packs, that is whoever runs cpack, and offers no
# setting for it before CMake 4.3; so the tarball is packed again by GNU tar,
# its entries in the same order, with the same modes and times, and root's,
# as the .deb's are: the same bytes whoever makes it.
set(unpacked ${CPACK_TOPLEVEL_DIRECTORY}/owned-by-root)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(REMOVE_RECURSE ${unpacked})
  file(MAKE_DIRECTORY ${unpacked})
  # The names as they stand, unescaped, for -T to read back verbatim.
  execute_process(COMMAND ${CPACK_CUBES_TAR} -tzf ${package} --quoting-style=literal
                  OUTPUT_FILE ${unpacked}.names COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${CPACK_CUBES_TAR} -xpzf ${package} -C ${unpacked} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND ${CPACK_CUBES_TAR} -cf - -C ${unpacked} --format=ustar --owner=root:0 --group=root:0
            --no-recursion --verbatim-files-from -T ${unpacked}.names
    COMMAND ${CPACK_CUBES_GZIP} -9n
    OUTPUT_FILE ${package}.new COMMAND_ERROR_IS_FATAL ANY)
  # Only a whole package takes the place of cpack's.
  file(RENAME ${package}.new ${package})
  file(REMOVE_RECURSE ${unpacked} ${unpacked}.names)
endforeach()
