# The Windows executable's resources: an application manifest (UTF-8 as the process code page,
# the supported Windows versions, no elevation) and a version resource, compiled with windres
# into qelvor.exe. Included at the end of the top CMakeLists.txt, once the qelvor target exists.
option(QELVOR_UTF8_MANIFEST
  "Give qelvor.exe UTF-8 as its code page through its manifest (OFF: the system's legacy code page, to test that fallback)"
  ON)

if(WIN32)
  enable_language(RC)

  set(QELVOR_DESCRIPTION "QELVOR - saves and restores named alternate data streams")
  set(QELVOR_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(QELVOR_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  if(QELVOR_UTF8_MANIFEST)
    # Honoured since Windows 10 version 1903; older systems ignore it and keep their code page.
    set(QELVOR_MANIFEST_CODE_PAGE
      "      <activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>\n")
  else()
    set(QELVOR_MANIFEST_CODE_PAGE "")
  endif()

  set(QELVOR_RESOURCE_DIR ${CMAKE_BINARY_DIR}/windows_resources)
  set(QELVOR_MANIFEST_FILE ${QELVOR_RESOURCE_DIR}/qelvor.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/src/platform/windows/qelvor.manifest.in
    ${QELVOR_MANIFEST_FILE} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/src/platform/windows/qelvor.rc.in
    ${QELVOR_RESOURCE_DIR}/qelvor.rc @ONLY)
  # windres reads the manifest when it compiles the script: a changed manifest rebuilds it.
  set_source_files_properties(${QELVOR_RESOURCE_DIR}/qelvor.rc PROPERTIES
    OBJECT_DEPENDS ${QELVOR_MANIFEST_FILE})

  add_library(qelvor_resources OBJECT ${QELVOR_RESOURCE_DIR}/qelvor.rc)
  target_sources(qelvor PRIVATE $<TARGET_OBJECTS:qelvor_resources>)

  if(TARGET qelvor_tests)
    # The tests run with the code page the program runs with, so what they expect of its
    # output (the help's encoding, the bytes of names) is what it prints.
    target_sources(qelvor_tests PRIVATE $<TARGET_OBJECTS:qelvor_resources>)
  endif()
  if(QELVOR_TESTS)
    # A program with the same manifest that prints its code pages, for the Wine tests.
    add_executable(qelvor_code_page_probe ${PROJECT_SOURCE_DIR}/src/platform/windows/code_page_probe.cc
      $<TARGET_OBJECTS:qelvor_resources>)
    target_link_libraries(qelvor_code_page_probe PRIVATE qelvor_platform)
    target_include_directories(qelvor_code_page_probe PRIVATE ${PROJECT_SOURCE_DIR}/src)
    set_target_properties(qelvor_code_page_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    qelvor_warnings(qelvor_code_page_probe)
  endif()
endif()
