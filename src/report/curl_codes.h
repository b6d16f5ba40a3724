// What a libcurl result code means for the person reading a returned log, and where to look: the
// one table the report shows and docs/report.md repeats (a test holds them equal).
#pragma once

#include <cstddef>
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

// Every code an HTTP or HTTPS transfer, direct or through a proxy, can end with in libcurl 7.88
// as the checker sets it up, in code order. A test holds the list against libcurl's own codes:
// each code libcurl knows is here or in the test's list of codes no check can end with, with the
// reason. A meaning fits under its row in an 80-column table (at most kMeaningWidth characters).
inline constexpr CodeMeaning kCodeMeanings[] = {
    {1, "a redirect or the proxy setting named a scheme this program cannot use",
     "the proxy setting's scheme, the server's redirect"},
    {2, "libcurl could not start the transfer", "a security product that blocks the program"},
    {3, "an address could not be read (a redirect's or the proxy setting's)",
     "the proxy setting, the server's redirect"},
    {4, "the proxy setting asks for something this build does not hold", "the proxy setting"},
    {curl_code::kCouldNotResolveProxy, "the proxy's name could not be resolved",
     "the proxy setting, DNS settings"},
    {curl_code::kCouldNotResolveHost, "the host name could not be resolved",
     "DNS settings, the proxy, a typo-squatting filter"},
    {curl_code::kCouldNotConnect, "no connection (refused or unreachable)",
     "firewall, network, proxy"},
    {8, "the answer was not HTTP", "a filter or sign-in page on the port, the proxy"},
    {16, "the HTTP/2 connection failed", "a proxy or filter that breaks HTTP/2"},
    {18, "the answer ended before its stated size", "a filter that cuts downloads, the link"},
    {23, "the program could not keep what arrived", "the computer's memory"},
    {27, "the computer ran out of memory", "other programs, the computer's memory"},
    // The checker's three limits, each a 28: the connection's, the silence's after it and the
    // whole transfer's (a log of a checker before the first two knew only the last, and the
    // kernel's own limit on a connection).
    {curl_code::kOperationTimedOut,
     "a time limit ran out: no connection in 20 s, 30 s silent or 360 s in all",
     "a firewall that drops packets, a server or link that stalled"},
    {curl_code::kSslConnectError, "the TLS handshake or the server's certificate failed",
     "an intercepting proxy or antivirus with its own certificate authority, a wrong clock"},
    {47, "too many redirects (more than 30): a redirect loop",
     "a sign-in page or filter that redirects to itself"},
    {52, "the server closed the connection without an answer",
     "a filter or proxy that drops the request"},
    {55, "sending failed: the connection broke", "a filter that resets connections, the network"},
    {curl_code::kReceiveError, "receiving failed: the link broke or the proxy refused the tunnel",
     "the proxy's rules, a filter that resets connections"},
    {58, "the server wants a client certificate, which this program has not",
     "a proxy or server that signs in by certificate"},
    {curl_code::kPeerFailedVerification, "the TLS handshake or the server's certificate failed",
     "an intercepting proxy or antivirus with its own certificate authority, a wrong clock"},
    {61, "the answer's compression or chunks were broken", "a proxy or filter that alters answers"},
    {curl_code::kSslCaCertBadFile, "`cacert.pem` is missing or unreadable in the working directory",
     "start the checker from its own directory"},
    {92, "an HTTP/2 stream was reset", "a proxy or filter that breaks HTTP/2"},
    {97, "the SOCKS proxy refused the connection or failed its handshake",
     "the proxy setting, the proxy's rules"},
    {98, "the server wants a client certificate, which this program has not",
     "a proxy or server that signs in by certificate"},
    {99, "the system's wait on the network failed", "a security product in the network stack"},
};

// The widest meaning: "NN " and a meaning fit an 80-column line under a row's indent.
inline constexpr std::size_t kMeaningWidth = 72;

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
