# Read by cpack for each package it makes, with CPACK_GENERATOR set to that
# package's: the .deb also holds the component deb, the .tar.gz the component
# tgz, each as one package beside the files every install lays, and the
# .rpm those files alone.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL Unspecified deb)
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_COMPONENTS_ALL Unspecified tgz)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/tarball-owner.cmake)
elseif(CPACK_GENERATOR STREQUAL "RPM")
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/rpm-times.cmake)
  # CPack's RPM generator refuses to work in a path that holds a space,
  # which rpmbuild's scripts would split: there it works through a link to
  # the package folder from /tmp, whose path holds none.  The link stays, as
  # _CPack_Packages does, until the next such run, which removes the links
  # to its folder and those that lead nowhere (whose folder has gone), as
  # far as it may: another user's stay.
  if(CPACK_PACKAGE_DIRECTORY MATCHES " ")
    file(GLOB links /tmp/cubes-rpm.*)
    foreach(link IN LISTS links)
      if(IS_SYMLINK ${link})
        file(READ_SYMLINK ${link} target)
        if(target STREQUAL CPACK_PACKAGE_DIRECTORY OR NOT EXISTS ${link})
          execute_process(COMMAND rm -f ${link} OUTPUT_QUIET ERROR_QUIET)
        endif()
      endif()
    endforeach()
    string(RANDOM LENGTH 12 name)
    file(CREATE_LINK ${CPACK_PACKAGE_DIRECTORY} /tmp/cubes-rpm.${name} SYMBOLIC)
    set(CPACK_PACKAGE_DIRECTORY /tmp/cubes-rpm.${name})
  endif()
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  # And the .msi, of the same files, beside it.
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/zip-owner.cmake ${CMAKE_CURRENT_LIST_DIR}/msi.cmake)
endif()
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_CUBES_EPOCH})
endif()
