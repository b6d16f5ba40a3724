# The package a support desk hands out (cpack): conncheck-<version>-windows-x86_64.zip from the
# Windows build, conncheck-<version>-linux-x86_64.tar.gz from the Linux one. Each holds the
# executable, cacert.pem (the build machine's CA bundle) and a README.txt for its user.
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
configure_file(${PROJECT_SOURCE_DIR}/packaging/README-${platform}.txt.in
               ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY)
if(WIN32)
  # Windows' own line ends, so that Notepad of any age shows the lines; every line end, also
  # those of the text put in above.
  file(READ ${CMAKE_CURRENT_BINARY_DIR}/README.txt readme)
  string(REPLACE "\n" "\r\n" readme "${readme}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/README.txt "${readme}")
endif()

install(TARGETS conncheck RUNTIME DESTINATION .)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/cacert.pem ${CMAKE_CURRENT_BINARY_DIR}/README.txt
        DESTINATION .)

set(CPACK_PACKAGE_NAME conncheck)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME conncheck-${PROJECT_VERSION}-${platform}-x86_64)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)
