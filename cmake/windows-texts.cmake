# cmake -DGROFF=PATH -DVERSION=X.Y.Z -DSOURCE=DIR -DBINARY=DIR -P windows-texts.cmake:
# writes into BINARY the zip's plain-text files, with the CRLF line ends that
# Windows programs expect: README.txt, LICENSE.txt and cubes.txt (the man page
# rendered as ASCII, ragged-right and without hyphenation).
file(WRITE ${BINARY}/ragged.roff ".na\n")
execute_process(COMMAND ${GROFF} -rHY=0 -man -Tascii -P-cbou ${BINARY}/ragged.roff ${SOURCE}/cubes.1
                OUTPUT_VARIABLE manual COMMAND_ERROR_IS_FATAL ANY)
file(READ ${SOURCE}/packaging/README-windows.txt readme)
string(CONFIGURE "${readme}" readme @ONLY)
file(READ ${SOURCE}/LICENSE license)
foreach(name readme license manual)
  string(REPLACE "\r\n" "\n" ${name} "${${name}}")
  string(REPLACE "\n" "\r\n" ${name} "${${name}}")
endforeach()
file(WRITE ${BINARY}/README.txt "${readme}")
file(WRITE ${BINARY}/LICENSE.txt "${license}")
file(WRITE ${BINARY}/cubes.txt "${manual}")
