# Makes the report's table of the subjects of the CA bundle the checker ships (src/report/
# shipped_bundle.cpp reads it) from that very cacert.pem, as scripts/ca-bundle.sh made it at
# configure time: each certificate's first common name and organisation, "-" where it has none,
# as the checker logs a certificate's names. OpenSSL's own tool reads each certificate
# (ca-certificates, which the bundle is made from, depends on it), so both builds get one table.
#
#   cmake -DBUNDLE=cacert.pem -DOPENSSL=/usr/bin/openssl -DOUT=shipped_subjects.inc -P shipped_subjects.cmake
if(NOT EXISTS "${BUNDLE}")
  message(FATAL_ERROR "${BUNDLE} is missing: the configure step makes it (scripts/ca-bundle.sh)")
endif()
file(READ "${BUNDLE}" pem)
string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----" certificates "${pem}")
set(text "")
set(count 0)
set(one "${OUT}.certificate.pem")
foreach(certificate IN LISTS certificates)
  file(WRITE "${one}" "${certificate}\n")
  execute_process(COMMAND "${OPENSSL}" x509 -in "${one}" -noout -subject -nameopt multiline,utf8,-esc_msb
                  OUTPUT_VARIABLE subject RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${BUNDLE}: OpenSSL could not read a certificate: ${error}")
  endif()
  # "    commonName                = NAME", one entry a line; the first of each kind stands.
  set(fields "")
  foreach(kind commonName organizationName)
    if(subject MATCHES "\n +${kind} += ([^\n]*)")
      set(value "${CMAKE_MATCH_1}")
    else()
      set(value "-")
    endif()
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(APPEND fields "\"${value}\", ")
  endforeach()
  string(APPEND text "{${fields}},\n")
  math(EXPR count "${count} + 1")
endforeach()
file(REMOVE "${one}")
if(count LESS 50)
  message(FATAL_ERROR "${BUNDLE} holds only ${count} certificates: not the shipped bundle")
endif()
file(WRITE "${OUT}.new" "// Made at build time by cmake/shipped_subjects.cmake from ${BUNDLE}: ${count} certificates.\n${text}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
