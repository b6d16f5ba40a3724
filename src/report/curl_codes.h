// What a libcurl result code means for the person reading a returned log, and where to look: the
// one table the report shows and docs/report.md repeats (a test holds them equal).
#pragma once

#include <string_view>

namespace report {

struct CodeMeaning {
  int code;
  std::string_view meaning;
  std::string_view lookAt;
};

inline constexpr CodeMeaning kCodeMeanings[] = {
    {6, "the host name could not be resolved", "DNS settings, the proxy, a typo-squatting filter"},
    {7, "no connection (refused or unreachable)", "firewall, network, proxy"},
    {28, "the transfer took longer than 360 s", "a very slow or stalled link"},
    {35, "the TLS handshake or the server's certificate failed",
     "an intercepting proxy or antivirus with its own certificate authority, a wrong clock"},
    {60, "the TLS handshake or the server's certificate failed",
     "an intercepting proxy or antivirus with its own certificate authority, a wrong clock"},
    {77, "`cacert.pem` is missing or unreadable in the working directory",
     "start the checker from its own directory"},
};

// The meaning of a code from the table, or empty text for a code it does not hold.
constexpr std::string_view MeaningOf(int code) {
  for (const CodeMeaning& row : kCodeMeanings) {
    if (row.code == code) {
      return row.meaning;
    }
  }
  return {};
}

}  // namespace report
