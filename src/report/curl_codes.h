// What a libcurl result code means for the person reading a returned log, and where to look: the
// one table the report shows and docs/report.md repeats (a test holds them equal).
#pragma once

#include <string_view>

namespace report {

// The libcurl result codes the report reads, by name: the report does not link libcurl, so a test
// holds each equal to libcurl's own CURLE_* value.
namespace curl_code {
inline constexpr int kOk = 0;                       // CURLE_OK
inline constexpr int kCouldNotResolveProxy = 5;     // CURLE_COULDNT_RESOLVE_PROXY
inline constexpr int kCouldNotResolveHost = 6;      // CURLE_COULDNT_RESOLVE_HOST
inline constexpr int kCouldNotConnect = 7;          // CURLE_COULDNT_CONNECT
inline constexpr int kOperationTimedOut = 28;       // CURLE_OPERATION_TIMEDOUT
inline constexpr int kSslConnectError = 35;         // CURLE_SSL_CONNECT_ERROR
inline constexpr int kReceiveError = 56;            // CURLE_RECV_ERROR
inline constexpr int kPeerFailedVerification = 60;  // CURLE_PEER_FAILED_VERIFICATION
inline constexpr int kSslCaCertBadFile = 77;        // CURLE_SSL_CACERT_BADFILE
}  // namespace curl_code

struct CodeMeaning {
  int code;
  std::string_view meaning;
  std::string_view lookAt;
};

inline constexpr CodeMeaning kCodeMeanings[] = {
    {curl_code::kCouldNotResolveHost, "the host name could not be resolved",
     "DNS settings, the proxy, a typo-squatting filter"},
    {curl_code::kCouldNotConnect, "no connection (refused or unreachable)",
     "firewall, network, proxy"},
    // The checker's three limits, each a 28: the connection's, the silence's after it and the
    // whole transfer's (a log of a checker before the first two knew only the last, and the
    // kernel's own limit on a connection).
    {curl_code::kOperationTimedOut,
     "a time limit ran out: no connection in 20 s, nothing came for 30 s, or 360 s in all",
     "a firewall that drops packets, a server or link that stalled"},
    {curl_code::kSslConnectError, "the TLS handshake or the server's certificate failed",
     "an intercepting proxy or antivirus with its own certificate authority, a wrong clock"},
    {curl_code::kPeerFailedVerification, "the TLS handshake or the server's certificate failed",
     "an intercepting proxy or antivirus with its own certificate authority, a wrong clock"},
    {curl_code::kSslCaCertBadFile, "`cacert.pem` is missing or unreadable in the working directory",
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
