// Whether the CA bundle this program ships (cacert.pem, Debian's ca-certificates public set, as
// scripts/ca-bundle.sh makes it) holds a certificate of a given subject: whether a fresh
// cacert.pem would verify a chain the log shows refused for its issuer. The bundle's subjects are
// compiled in at build time from the very cacert.pem the packages ship
// (cmake/shipped_subjects.cmake), so both builds give the same answer and the answer needs no file
// at the desk.
//
// A caller may rely on: a pure function of the text, a binary search over the table; any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace report {

// `subject` as the log names a certificate's issuer: "CN=<common name> O=<organisation>", each
// as the checker shows a certificate's field ("-" where it has none).
bool ShippedBundleHoldsSubject(std::string_view subject);

// How many subjects the table holds (a few hundred), for the tests.
std::size_t ShippedSubjectCount();

}  // namespace report
