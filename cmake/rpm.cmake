# The .rpm, for Fedora, RHEL and openSUSE (included by packaging.cmake on
# Linux): CPack's RPM generator, with Debian's rpmbuild.
#
# Named as rpm names a package, cubes-VERSION-RELEASE.ARCH.rpm, for the
# architecture as those systems name it: the processor as uname -m names it
# (linux-cross.cmake), but for 32-bit ARM, whose hard-float port is armv7hl.
set(rpm_arch_armv7l armv7hl)
if(rpm_arch_${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_RPM_PACKAGE_ARCHITECTURE ${rpm_arch_${CMAKE_SYSTEM_PROCESSOR}})
else()
  set(CPACK_RPM_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
# openSUSE still sorts its packages into groups; Fedora ignores them.
set(CPACK_RPM_PACKAGE_GROUP Productivity/Scientific/Math)
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# Its files go where it says, as every other package's.
set(CPACK_PACKAGE_RELOCATABLE OFF)
# The folders that the system's own packages own, which cubes only puts its
# man page in.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1)
# The package holds the very bytes built, as the others do: none of
# rpmbuild's steps after the install (the strip, the man pages compressed
# again), and no links under /usr/lib/.build-id, which would clash with
# any other package that holds the same program.  Its build host, build time
# and file times are the same for everyone who makes it: a name of no
# machine, and SOURCE_DATE_EPOCH (cpack-generator.cmake).  Its files are
# root's, whoever makes it: CPack's %defattr.
set(CPACK_RPM_SPEC_MORE_DEFINE
    "%define packager ${CPACK_PACKAGE_CONTACT}
%define __os_install_post %{nil}
%define _build_id_links none
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1")

# The %changelog, in rpm's form, from packaging/changelog's entries, newest
# first: each its date, its sign-off and its version (the newest's as this
# build shows it) with the release, then its lines, as a list of "- " items.
file(READ ${PROJECT_SOURCE_DIR}/packaging/changelog rest)
# rpm expands macros in the changelog: a % of the text is %%.
string(REPLACE "%" "%%" rest "${rest}")
set(rpm_changelog "")
while(rest MATCHES "^cubes \\(([^)]+)\\)[^\n]*\n\n")
  set(version ${CMAKE_MATCH_1})
  if(rpm_changelog STREQUAL "")
    set(version ${CUBES_VERSION})
  endif()
  string(LENGTH "${CMAKE_MATCH_0}" heading)
  string(FIND "${rest}" "\n -- " signoff)
  math(EXPR lines "${signoff} - ${heading}")
  string(SUBSTRING "${rest}" ${heading} ${lines} lines)
  string(SUBSTRING "${rest}" ${signoff} -1 rest)
  if(NOT rest MATCHES "^\n -- ([^\n]+)  ([A-Z][a-z][a-z]), ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) [^\n]*\n*")
    message(FATAL_ERROR "packaging/changelog: the entry of ${version} has no sign-off line with a date")
  endif()
  string(APPEND rpm_changelog "* ${CMAKE_MATCH_2} ${CMAKE_MATCH_4} ${CMAKE_MATCH_3} ${CMAKE_MATCH_5} "
         "${CMAKE_MATCH_1} - ${version}-${CPACK_RPM_PACKAGE_RELEASE}\n")
  string(LENGTH "${CMAKE_MATCH_0}" signoff)
  string(SUBSTRING "${rest}" ${signoff} -1 rest)
  # Debian's "  * " items and their lines indented by four, with no blank
  # line between them, which would end rpm's entry.
  string(REGEX REPLACE "\n\n+" "\n" lines "${lines}")
  string(REGEX REPLACE "\n$" "" lines "${lines}")
  string(REGEX REPLACE "(^|\n)  \\* " "\\1- " lines "${lines}")
  string(REGEX REPLACE "\n    " "\n  " lines "${lines}")
  string(APPEND rpm_changelog "${lines}\n\n")
endwhile()
if(NOT rest STREQUAL "")
  message(FATAL_ERROR "packaging/changelog: not an entry: ${rest}")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/rpm-changelog "${rpm_changelog}")
set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/rpm-changelog)
