# Run by cpack once it has made the zip (CPACK_POST_BUILD_SCRIPTS, set in
# cpack-generator.cmake): makes the .msi beside it, named as it is, from the
# files it holds, by wixl from packaging/cubes.wxs.in.  wixl has no
# Environment element, so msibuild adds the table that puts the folder on
# the system Path (packaging/msi-path.idt) and the actions that write it on
# install and remove it on uninstall, at their places in Windows Installer's
# standard sequence.
#
# The same bytes for one source: wixl takes no SOURCE_DATE_EPOCH, so the
# summary's times are its clock's, which faketime stops at that date, and
# the cabinet's file times the files', set to it; and the product and
# package codes, which Windows Installer needs to differ for each version,
# are named from the version within the upgrade code, not made at random.
# The ProductVersion is the version's numbers alone (X.Y.Z of X.Y.Z~dev),
# as Windows Installer compares only numbers.
set(version ${CPACK_PACKAGE_VERSION})
string(REGEX MATCH "^[0-9]+\\.[0-9]+\\.[0-9]+" numeric ${version})
set(named NAMESPACE ${CPACK_CUBES_MSI_UPGRADE_CODE} TYPE SHA1 UPPER)
string(UUID product_code ${named} NAME "product ${version} win${CPACK_CUBES_BITS}")
string(UUID package_code ${named} NAME "package ${version} win${CPACK_CUBES_BITS}")
# A component's code stays from version to version; its folder differs with
# the bits.
foreach(file cubes.exe README.txt LICENSE.txt)
  string(UUID component_${file} ${named} NAME "component ${file} win${CPACK_CUBES_BITS}")
endforeach()
set(subject "cubes ${version} for ${CPACK_CUBES_BITS}-bit Windows")
set(wxs ${CPACK_TOPLEVEL_DIRECTORY}/cubes.wxs)
configure_file(${CPACK_CUBES_WXS} ${wxs} @ONLY)

string(TIMESTAMP date "%Y-%m-%d %H:%M:%S" UTC)
set(clock ${CMAKE_COMMAND} -E env TZ=UTC ${CPACK_CUBES_FAKETIME} -f ${date})
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  # The zip is made in cpack's own folder, from which cpack copies it to
  # the package folder afterwards.
  get_filename_component(name ${package} NAME)
  string(REGEX REPLACE "\\.zip$" ".msi" msi ${CPACK_PACKAGE_DIRECTORY}/${name})
  set(files ${CPACK_TOPLEVEL_DIRECTORY}/msi)
  file(REMOVE_RECURSE ${files})
  file(COPY ${CPACK_TEMPORARY_DIRECTORY}/ DESTINATION ${files})
  file(GLOB names RELATIVE ${files} ${files}/*)
  execute_process(COMMAND touch -d @$ENV{SOURCE_DATE_EPOCH} ${names}
                  WORKING_DIRECTORY ${files} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${clock} ${CPACK_CUBES_WIXL} -a ${CPACK_CUBES_MSI_ARCH} -o ${msi}.new ${wxs}
                  WORKING_DIRECTORY ${files} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND ${clock} ${CPACK_CUBES_MSIBUILD} ${msi}.new -i ${CPACK_CUBES_MSI_PATH}
            -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)"
            -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)"
            # Last, as it takes every argument after it.
            -s "${subject}" "${CPACK_PACKAGE_VENDOR}" "${CPACK_CUBES_MSI_PLATFORM};1033" "{${package_code}}"
    COMMAND_ERROR_IS_FATAL ANY)
  # Only a whole package takes the place of an older one.
  file(RENAME ${msi}.new ${msi})
endforeach()
