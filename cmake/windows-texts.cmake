# cmake -DVERSION=X.Y.Z -DSOURCE=DIR -DBINARY=DIR -P windows-texts.cmake:
# writes into BINARY the zip's plain-text files, with the CRLF line ends that
# Windows programs expect: README.txt, the manual, with its title underlined
# to its length whatever the version, and LICENSE.txt.
file(READ ${SOURCE}/packaging/README-windows.txt readme)
string(CONFIGURE "${readme}" readme @ONLY)
string(REGEX MATCH "^[^\n]*" title "${readme}")
string(LENGTH "${title}" width)
string(REPEAT "=" ${width} rule)
string(REGEX REPLACE "^([^\n]*)\n=+\n" "\\1\n${rule}\n" readme "${readme}")
file(READ ${SOURCE}/LICENSE license)
foreach(name readme license)
  string(REPLACE "\r\n" "\n" ${name} "${${name}}")
  string(REPLACE "\n" "\r\n" ${name} "${${name}}")
endforeach()
file(WRITE ${BINARY}/README.txt "${readme}")
file(WRITE ${BINARY}/LICENSE.txt "${license}")
