# What `cmake --install` puts where, with the directories of GNUInstallDirs:
#   Linux:   bin/qelvor, share/man/man1/qelvor.1.gz, share/man/ja/man1/qelvor.1.gz,
#            share/bash-completion/completions/qelvor, share/doc/qelvor/README.md and LICENSE
#   Windows: qelvor.exe, README.md and LICENSE side by side, the contents of the zip
# The Debian package adds its copyright and changelog (cmake/packaging.cmake).
include(GNUInstallDirs)

# Directories that the install creates are 755 whatever the umask, as packages want them.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  install(TARGETS qelvor RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
  return()
endif()

install(TARGETS qelvor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Where bash-completion looks for a command's completion when it is first used.
install(FILES ${QELVOR_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The manual pages, compressed as Debian ships them: -n leaves out the name and time stamp,
# so the same page always gives the same bytes.
find_program(QELVOR_GZIP gzip REQUIRED)
set(QELVOR_MAN_PAGES
  "man/qelvor.1|man1"       # English
  "man/ja/qelvor.1|ja/man1" # Japanese
)
set(QELVOR_COMPRESSED_MAN_PAGES)
foreach(page IN LISTS QELVOR_MAN_PAGES)
  string(REPLACE "|" ";" page "${page}")
  list(GET page 0 source)
  list(GET page 1 section_dir)
  set(built ${CMAKE_BINARY_DIR}/man/${section_dir}/qelvor.1)
  add_custom_command(OUTPUT ${built}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${source} ${built}
    COMMAND ${QELVOR_GZIP} -9nf ${built}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
  list(APPEND QELVOR_COMPRESSED_MAN_PAGES ${built}.gz)
  install(FILES ${built}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/${section_dir})
endforeach()
add_custom_target(qelvor_man_pages ALL DEPENDS ${QELVOR_COMPRESSED_MAN_PAGES})
