# Packages, made by a plain cpack in the build folder: on Linux a .deb, an
# .rpm and a .tar.gz, on Windows a .zip that holds cubes.exe and its
# documents as text files with CRLF line ends, side by side.
set(CPACK_PACKAGE_VENDOR "the cubes authors")
set(CPACK_PACKAGE_CONTACT "the cubes authors <cubes@example.org>")
set(CPACK_PACKAGE_DESCRIPTION
    "cubes reads one integer bound from standard input and writes, in increasing\n"
    "order, every integer from 0 to that bound whose cube root, rounded to single\n"
    "precision, is a whole number: the cubes, and from 210^3 - 1 on also their\n"
    "neighbours that single precision cannot tell apart from them.")
list(JOIN CPACK_PACKAGE_DESCRIPTION "" CPACK_PACKAGE_DESCRIPTION)
# The version the packages and their file names show (CMakeLists.txt).
set(CPACK_PACKAGE_VERSION ${CUBES_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# cpack does not strip the program again: the Release link has, and a
# second strip would write a new time stamp into cubes.exe.  Which install
# components each package holds is set for each generator in
# cpack-generator.cmake.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-generator.cmake)
# The packages' file times when SOURCE_DATE_EPOCH is not set: the
# changelog's newest date, so that two packages made from one source are the
# same bytes.
set(CPACK_CUBES_EPOCH ${CUBES_EPOCH})

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # win32 or win64, as the exe's bits; README.txt and the version resource
  # say them too.
  set(CPACK_PACKAGE_FILE_NAME cubes-${CUBES_VERSION}-win${CUBES_BITS})
  # README.txt, the manual, and LICENSE.txt, for Notepad.
  set(texts ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt)
  add_custom_command(OUTPUT ${texts}
    COMMAND ${CMAKE_COMMAND} -DVERSION=${CUBES_VERSION} -DBITS=${CUBES_BITS} -DSOURCE=${PROJECT_SOURCE_DIR}
            -DBINARY=${PROJECT_BINARY_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/windows-texts.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/README-windows.txt ${PROJECT_SOURCE_DIR}/LICENSE
            ${PROJECT_SOURCE_DIR}/cmake/windows-texts.cmake)
  add_custom_target(windows-texts ALL DEPENDS ${texts})
  install(FILES ${texts} DESTINATION .)
  # What makes the zip's owners root's (zip-owner.cmake).
  find_program(PERL perl REQUIRED)
  set(CPACK_CUBES_PERL ${PERL})
  # The .msi beside the zip, of the same files (msi.cmake, which names its
  # codes within the upgrade code, one for every version and both bits: the
  # 64-bit cubes replaces the 32-bit one too).
  find_program(WIXL wixl REQUIRED)
  find_program(MSIBUILD msibuild REQUIRED)
  find_program(FAKETIME faketime REQUIRED)
  set(CPACK_CUBES_MSI_UPGRADE_CODE 5C0B7E32-9A41-4F6D-8E2B-3D17A6C9F0E4)
  set(CPACK_CUBES_BITS ${CUBES_BITS})
  # The folder, the components' and the summary's platform, as Windows
  # Installer names them for each.
  if(CUBES_BITS EQUAL 64)
    set(CPACK_CUBES_MSI_FOLDER ProgramFiles64Folder)
    set(CPACK_CUBES_MSI_WIN64 yes)
    set(CPACK_CUBES_MSI_ARCH x64)
    set(CPACK_CUBES_MSI_PLATFORM x64)
  else()
    set(CPACK_CUBES_MSI_FOLDER ProgramFilesFolder)
    set(CPACK_CUBES_MSI_WIN64 no)
    set(CPACK_CUBES_MSI_ARCH x86)
    set(CPACK_CUBES_MSI_PLATFORM Intel)
  endif()
  set(CPACK_CUBES_WXS ${PROJECT_SOURCE_DIR}/packaging/cubes.wxs.in)
  set(CPACK_CUBES_MSI_PATH ${PROJECT_SOURCE_DIR}/packaging/msi-path.idt)
  set(CPACK_CUBES_WIXL ${WIXL})
  set(CPACK_CUBES_MSIBUILD ${MSIBUILD})
  set(CPACK_CUBES_FAKETIME ${FAKETIME})
else()
  set(CPACK_GENERATOR DEB RPM TGZ)
  # rpmbuild, of Debian's rpm, makes the .rpm; without it cpack makes the
  # others.
  find_program(RPMBUILD rpmbuild)
  if(NOT RPMBUILD)
    message(STATUS "rpmbuild (Debian's rpm) was not found, so cpack makes no .rpm")
    list(REMOVE_ITEM CPACK_GENERATOR RPM)
  endif()
  # The .tar.gz is named for the processor as uname -m names it, the .deb
  # for the Debian architecture: the host's (dpkg's), or the cross
  # compiler's, which cpack would otherwise take for the host's too.
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  if(CMAKE_CROSSCOMPILING)
    execute_process(COMMAND dpkg-architecture -t ${CUBES_TRIPLET} -q DEB_HOST_ARCH
                    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # A native package: its version has no Debian revision.
  set(CPACK_DEBIAN_PACKAGE_RELEASE "")
  include(${CMAKE_CURRENT_LIST_DIR}/rpm.cmake)
  # What packs the .tar.gz again as root's (tarball-owner.cmake).
  find_program(TAR NAMES gtar tar REQUIRED)
  execute_process(COMMAND ${TAR} --version OUTPUT_VARIABLE tar_version)
  if(NOT tar_version MATCHES "GNU tar")
    message(FATAL_ERROR "${TAR} is not GNU tar, which packs the .tar.gz again as root's")
  endif()
  set(CPACK_CUBES_TAR ${TAR})
  set(CPACK_CUBES_GZIP ${GZIP})
endif()
include(CPack)
# No source package: CPack's packs the whole source folder, build trees and
# all, while the source is the files git tracks, which git archive packs.
# The build offers the target package_source only where CPack's source
# configuration is.
file(REMOVE ${CPACK_SOURCE_OUTPUT_CONFIG_FILE})
