# Packages, made with `cpack` in a configured build directory:
#   Linux:   qelvor_<version>_amd64.deb (the Debian package)
#   Windows: qelvor-<version>-win64.zip (qelvor.exe, README.md, LICENSE)
# Both hold what cmake/install.cmake installs, the program stripped; the .deb also holds the
# copyright file and the compressed changelog that Debian expects beside the documents.
set(CPACK_PACKAGE_NAME qelvor)
set(CPACK_PACKAGE_VENDOR "The QELVOR authors")
set(CPACK_PACKAGE_CONTACT "The QELVOR authors <qelvor@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "save and restore named alternate data streams of files")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
# The packages are made from this build directory alone, never from the source tree.
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  include(CPack)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The first line of the file is the synopsis, the rest the long description.
file(READ ${PROJECT_SOURCE_DIR}/packaging/description CPACK_DEBIAN_PACKAGE_DESCRIPTION)
# Depends: what dpkg-shlibdeps finds the program linked against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The changelog's newest entry must name this version (scripts/test.sh deb fails otherwise).
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog QELVOR_CHANGELOG_HEAD LIMIT_COUNT 1)
if(NOT QELVOR_CHANGELOG_HEAD MATCHES "^qelvor \\(${PROJECT_VERSION}\\) ")
  message(WARNING "packaging/changelog begins with \"${QELVOR_CHANGELOG_HEAD}\"; "
                  "its newest entry must be for version ${PROJECT_VERSION}")
endif()

# A version without a Debian revision makes a native package, whose changelog Debian names
# changelog.gz. The copyright file and the changelog go into the package only: they are in
# the component "debian", which a plain `cmake --install` leaves out.
set(QELVOR_DEBIAN_CHANGELOG ${CMAKE_BINARY_DIR}/debian/changelog)
add_custom_command(OUTPUT ${QELVOR_DEBIAN_CHANGELOG}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog
          ${QELVOR_DEBIAN_CHANGELOG}
  COMMAND ${QELVOR_GZIP} -9nf ${QELVOR_DEBIAN_CHANGELOG}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing packaging/changelog"
  VERBATIM)
add_custom_target(qelvor_debian_changelog ALL DEPENDS ${QELVOR_DEBIAN_CHANGELOG}.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${QELVOR_DEBIAN_CHANGELOG}.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)

# The package holds everything a plain install gives, and the component "debian".
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};qelvor;Unspecified;/"
  "${CMAKE_BINARY_DIR};qelvor;debian;/")
include(CPack)
