# cmake -DGROFF=PATH -DSOURCE=DIR -DBINARY=DIR -P windows-texts.cmake: writes
# README.txt, LICENSE.txt and cubes.txt (the man page as plain text) into
# BINARY, with the CRLF line ends that Windows programs expect.
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${SOURCE}/cubes.1
                OUTPUT_VARIABLE manual COMMAND_ERROR_IS_FATAL ANY)
file(READ ${SOURCE}/README.md readme)
file(READ ${SOURCE}/LICENSE license)
foreach(name readme license manual)
  string(REPLACE "\r\n" "\n" ${name} "${${name}}")
  string(REPLACE "\n" "\r\n" ${name} "${${name}}")
endforeach()
file(WRITE ${BINARY}/README.txt "${readme}")
file(WRITE ${BINARY}/LICENSE.txt "${license}")
file(WRITE ${BINARY}/cubes.txt "${manual}")
