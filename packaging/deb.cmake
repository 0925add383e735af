# The Debian package, made by CPack from the install rules above:
#   cmake --build build/default --target package     ->  build/default/wivonote_<version>-<rev>_<arch>.deb
# Why CPack and not dpkg-buildpackage, and what a distributor changes: docs/packaging.md.

set(WIVO_DEB_REVISION "1" CACHE STRING "Debian revision of the package (the part after the last -)")
set(WIVO_DEB_MAINTAINER "The WIVO Note developers <entwickler@wivonote.app>" CACHE STRING
  "Maintainer field of the Debian package: name <address>")
set(WIVO_DEB_VERSION "${PROJECT_VERSION}-${WIVO_DEB_REVISION}")

# Files that only the Debian package carries: Debian's policy wants them under the package's own
# name, and a `cmake --install` into /usr/local has no use for them.
set(WIVO_DEB_DOKU ${CMAKE_CURRENT_BINARY_DIR}/erzeugt/debian)
configure_file(debian/changelog.in ${WIVO_DEB_DOKU}/changelog.Debian @ONLY)
execute_process(COMMAND ${WIVO_GZIP} -9nf ${WIVO_DEB_DOKU}/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${WIVO_DEB_DOKU}/changelog.Debian.gz debian/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/wivonote
  COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES debian/lintian-overrides RENAME wivonote
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wivonote)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified debian)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME wivonote)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${WIVO_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${WIVO_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write notes and keep them as plain text files")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "WIVO Note keeps every note as an ordinary Markdown or text file in a folder
of your choice, so notes stay readable with any editor and easy to back up or
sync. It previews and prints Markdown, imports text files opened with it or
dropped onto its window, and comes in English and German.")
# Libraries come from the binaries (dpkg-shlibdeps); what runs without being linked is recommended:
# the dictionaries the page's spell checking uses, the WebDriver server that drives the app in
# tests, and a session bus, which keeps the app to a single instance.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "hunspell-de-de, hunspell-en-us, webkit2gtk-driver, default-dbus-session-bus | dbus-session-bus")

include(CPack)
