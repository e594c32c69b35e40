# Run by cpack once it has made the zip (CPACK_POST_BUILD_SCRIPTS, set in
# cpack-generator.cmake).  CMake's archive generator writes into each entry's
# Unix field (ux: version 1, then each id's size, 4, and the id) the owner of
# the file it packs, that is whoever runs cpack, and offers no setting for
# it before CMake 4.3; so those ids are made root's, 0, as the .tar.gz's
# are: the same bytes whoever makes it.  No checksum covers a zip's extra
# fields, and the check of the zip compares its program with the one built.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(
    COMMAND ${CPACK_CUBES_PERL} -0777 -pe [[s/ux\x0b\x00\x01\x04\K[\s\S]{4}\x04[\s\S]{4}/\0\0\0\0\x04\0\0\0\0/g]]
    INPUT_FILE ${package} OUTPUT_FILE ${package}.new COMMAND_ERROR_IS_FATAL ANY)
  # Only a whole package takes the place of cpack's.
  file(RENAME ${package}.new ${package})
endforeach()
