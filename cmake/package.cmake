# What goes into the packages a support desk hands out, one folder per program, each installed as
# a component of its own (scripts/package.sh archives them):
#   conncheck-<version>-<platform>-x86_64         for the user whose application cannot connect:
#                                                 the checker, cacert.pem (the public set of
#                                                 Debian's ca-certificates, which the README names
#                                                 with its version) and a README.txt
#   conncheck-report-<version>-<platform>-x86_64  for the support desk: conncheck-report, the
#                                                 JSON's schema (report.schema.json, which --help
#                                                 names) and a README.txt
set(CONNCHECK_SIGNER "" CACHE STRING
    "Who signs the Windows programs (the certificate's subject), named in the README; empty: unsigned")
if(WIN32)
  set(platform windows)
  # The command as a desk types it at a prompt in the package's folder.
  set(CONNCHECK_REPORT_COMMAND conncheck-report)
  # The library versions inside each program, as the dependency build recorded them: one prefix
  # holds the checker's libraries and the report's nlohmann-json, and each README names its own.
  file(STRINGS ${CONNCHECK_WINDOWS_DEPS}/versions.txt library_versions)
  set(report_versions ${library_versions})
  list(FILTER library_versions EXCLUDE REGEX "^nlohmann-json3 ")
  list(FILTER report_versions INCLUDE REGEX "^nlohmann-json3 ")
  if(NOT report_versions)
    message(FATAL_ERROR "${CONNCHECK_WINDOWS_DEPS}/versions.txt names no nlohmann-json3: "
                        "run scripts/windows-deps.sh again and configure with the prefix it prints")
  endif()
  list(TRANSFORM library_versions PREPEND "  ")
  list(JOIN library_versions "\n" CONNCHECK_LIBRARY_VERSIONS)
  list(TRANSFORM report_versions PREPEND "  ")
  list(JOIN report_versions "\n" report_versions)
  set(CONNCHECK_REPORT_LIBRARIES_TEXT "conncheck-report ${PROJECT_VERSION}, built with Debian's mingw-w64, compiles in
nlohmann-json (JSON for Modern C++, MIT licence) from this Debian source
package:
${report_versions}")
  if(CONNCHECK_SIGNER)
    set(CONNCHECK_SIGNATURE_TEXT "conncheck.exe is signed by: ${CONNCHECK_SIGNER}
To check this: right-click conncheck.exe, choose Properties, then the
Digital Signatures tab; the signer's name must be the one above. If
Windows shows \"Windows protected your PC\" (SmartScreen), \"More info\" must
name the same publisher. If it names another, or \"Unknown publisher\", do
not run it: ask your support desk.")
  else()
    set(CONNCHECK_SIGNATURE_TEXT "conncheck.exe is not signed with a certificate. If Windows shows
\"Windows protected your PC\" (SmartScreen), click \"More info\", then \"Run
anyway\". If you are unsure, ask your support desk before you run it.")
  endif()
else()
  set(platform linux)
  set(CONNCHECK_REPORT_COMMAND ./conncheck-report)
  # The headers compiled in are the installed package's; an upgrade of it configures again, so
  # that the README names what the next build compiles in.
  execute_process(COMMAND dpkg-query -W -f=\${Version} nlohmann-json3-dev
                  OUTPUT_VARIABLE nlohmann_json_debian_version RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR nlohmann_json_debian_version STREQUAL "")
    message(FATAL_ERROR "Debian's nlohmann-json3-dev is not installed (scripts/deps.sh installs it)")
  endif()
  if(EXISTS /var/lib/dpkg/info/nlohmann-json3-dev.list)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 /var/lib/dpkg/info/nlohmann-json3-dev.list)
  endif()
  set(CONNCHECK_REPORT_LIBRARIES_TEXT "conncheck-report ${PROJECT_VERSION} compiles in nlohmann-json (JSON for Modern
C++, MIT licence) from Debian's nlohmann-json3-dev package, version
${nlohmann_json_debian_version}.")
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
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/report/README.txt
              ${PROJECT_SOURCE_DIR}/docs/report.schema.json DESTINATION ${report_folder}
        COMPONENT report)
