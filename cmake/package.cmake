# The packages a support desk hands out (cpack), one archive per program:
#   conncheck-<version>-<platform>-x86_64         for the user whose application cannot connect:
#                                                 the checker, cacert.pem (the build machine's CA
#                                                 bundle) and a README.txt
#   conncheck-report-<version>-<platform>-x86_64  for the support desk: conncheck-report and a
#                                                 README.txt
# zip on Windows, tar.gz on Linux.
if(WIN32)
  set(platform windows)
  set(CPACK_GENERATOR ZIP)
  # The library versions inside, as the dependency build recorded them.
  file(STRINGS ${CONNCHECK_WINDOWS_DEPS}/versions.txt library_versions)
  list(TRANSFORM library_versions PREPEND "  ")
  list(JOIN library_versions "\n" CONNCHECK_LIBRARY_VERSIONS)
else()
  set(platform linux)
  set(CPACK_GENERATOR TGZ)
endif()

foreach(readme checker report)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${readme}/README.txt)
  if(readme STREQUAL checker)
    set(template ${PROJECT_SOURCE_DIR}/packaging/README-${platform}.txt.in)
  else()
    set(template ${PROJECT_SOURCE_DIR}/packaging/README-report.txt.in)
  endif()
  configure_file(${template} ${file} @ONLY)
  if(WIN32)
    # Windows' own line ends, so that Notepad of any age shows the lines; every line end, also
    # those of the text put in above.
    file(READ ${file} text)
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${file} "${text}")
  endif()
endforeach()

# Each archive unpacks into a folder named as the archive is.
set(checker_folder conncheck-${PROJECT_VERSION}-${platform}-x86_64)
set(report_folder conncheck-report-${PROJECT_VERSION}-${platform}-x86_64)
install(TARGETS conncheck RUNTIME DESTINATION ${checker_folder} COMPONENT checker)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/cacert.pem ${CMAKE_CURRENT_BINARY_DIR}/checker/README.txt
        DESTINATION ${checker_folder} COMPONENT checker)
install(TARGETS conncheck-report RUNTIME DESTINATION ${report_folder} COMPONENT report)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/report/README.txt DESTINATION ${report_folder}
        COMPONENT report)

set(CPACK_PACKAGE_NAME conncheck)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_COMPONENTS_ALL checker report)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_ARCHIVE_CHECKER_FILE_NAME ${checker_folder})
set(CPACK_ARCHIVE_REPORT_FILE_NAME ${report_folder})
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)
