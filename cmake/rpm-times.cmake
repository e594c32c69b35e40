# Run by cpack once it has laid out the .rpm's files, before rpmbuild packs
# them (CPACK_PRE_BUILD_SCRIPTS, set in cpack-generator.cmake).  rpmbuild
# only clamps the file times to SOURCE_DATE_EPOCH: a file made before that,
# as a program built before the changelog's newest entry was written, would
# keep its own time.  So every file and folder is given that time, as the
# other generators give it.
execute_process(COMMAND find ${CPACK_TEMPORARY_DIRECTORY} -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
                COMMAND_ERROR_IS_FATAL ANY)
