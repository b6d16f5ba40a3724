# Makes the report's table of public suffixes (src/report/owners.cpp reads it) from the public
# suffix list as Debian's publicsuffix package ships it: every rule, the ICANN section's and the
# private one's, sorted as std::string_view compares them, so that a lookup is a binary search.
# Both builds make it from the same file, so both give the same answers.
#
#   cmake -DLIST=public_suffix_list.dat -DOUT=public_suffixes.inc -P public_suffixes.cmake
if(NOT EXISTS "${LIST}")
  message(FATAL_ERROR "${LIST} is missing: install Debian's publicsuffix package")
endif()
# A rule is a line's first word; comments start with //, and no rule holds a ';' or a blank.
file(STRINGS "${LIST}" lines REGEX "^[^/ \t]" ENCODING UTF-8)
set(rules "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "[ \t].*" "" rule "${line}")
  string(TOLOWER "${rule}" rule)
  list(APPEND rules "${rule}")
endforeach()
list(REMOVE_DUPLICATES rules)
list(SORT rules COMPARE STRING)
list(LENGTH rules count)
if(count LESS 5000)
  message(FATAL_ERROR "${LIST} holds only ${count} rules: not the public suffix list")
endif()
set(text "// Made at build time by cmake/public_suffixes.cmake from ${LIST}: ${count} rules.\n")
foreach(rule IN LISTS rules)
  string(APPEND text "\"${rule}\",\n")
endforeach()
file(WRITE "${OUT}.new" "${text}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
