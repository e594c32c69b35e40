# Read by cpack for each package it makes, with CPACK_GENERATOR set to that
# package's: the .deb also holds the component deb, the .tar.gz the component
# tgz, each as one package beside the files every install lays.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL Unspecified deb)
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_COMPONENTS_ALL Unspecified tgz)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/tarball-owner.cmake)
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  # And the .msi, of the same files, beside it.
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/zip-owner.cmake ${CMAKE_CURRENT_LIST_DIR}/msi.cmake)
endif()
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_CUBES_EPOCH})
endif()
