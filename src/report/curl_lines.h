// The phrases of libcurl's own account ("== Info:" lines) that the report reads facts from, in
// one place, as src/log/log_lines.h holds the program's own lines. libcurl's words are not an
// interface: each phrase names the libcurl versions it was read from (both builds ship 7.88.1,
// Linux from Debian's package and Windows built from Debian's source), and the table test of the
// check facts (test/report/check_facts_test.cpp) holds lines of those versions. A phrase that a
// newer libcurl words otherwise shows there as a failing row, never as a silent change.
#pragma once

#include <string_view>

namespace curl_lines {

// A line starts with these, unless said otherwise.

// Each address the resolver gave, as libcurl tries it: "  Trying 192.0.2.7:443...",
// "  Trying [2001:db8::7]:443..." (7.88.1).
inline constexpr std::string_view kTrying = "  Trying ";
// The connection stood: "Connected to api.example (192.0.2.7) port 443 (#0)" (7.88.1).
inline constexpr std::string_view kConnected = "Connected to ";
// The TLS handshake ended: "SSL connection using TLSv1.3 / TLS_AES_256_GCM_SHA384" (7.88.1).
inline constexpr std::string_view kHandshakeEnded = "SSL connection using ";
// The transfer goes through the proxy a variable names: "Uses proxy env variable https_proxy ==
// 'http://proxy.example:3128'" (7.88.1, both builds: libcurl reads the variables itself on
// Windows too; its password shown as *** by the checker).
inline constexpr std::string_view kUsesProxy = "Uses proxy env variable ";
// A redirect followed: "Issue another request to this URL: 'http://portal.example/login'"
// (7.88.1; the address between quotes).
inline constexpr std::string_view kRedirect = "Issue another request to this URL: '";
// The proxy's tunnel stands: "CONNECT tunnel established, response 200" (7.88.1).
inline constexpr std::string_view kTunnelEstablished = "CONNECT tunnel established, response ";
// Anywhere in a line: the proxy answered CONNECT with a status other than 2xx, the status after
// it: "CONNECT tunnel failed, response 407", "CONNECT tunnel failed, response 403" (7.88.1).
inline constexpr std::string_view kTunnelFailed = "CONNECT tunnel failed, response ";
// Anywhere in a line: the host's side refused the connection, "connect to 192.0.2.7 port 443
// failed: Connection refused" (7.88.1, Linux; the Windows build's libcurl words WSAECONNREFUSED
// alike).
inline constexpr std::string_view kConnectionRefused = "Connection refused";

// The resolver gave no address for the name: "Could not resolve host: api.example" (7.88.1), and
// the same of a proxy's name: "Could not resolve proxy: proxy.example" (7.88.1).
inline constexpr std::string_view kCouldNotResolveHost = "Could not resolve host: ";
inline constexpr std::string_view kCouldNotResolveProxy = "Could not resolve proxy: ";
// The resolver gave no answer within the transfer's time: "Resolving timed out after 10000
// milliseconds" (7.88.1).
inline constexpr std::string_view kResolvingTimedOut = "Resolving timed out after ";
// Anywhere in a line: no route leads to the address, "connect to 192.0.2.7 port 443 failed:
// Network is unreachable" or "...: No route to host" (7.88.1, Linux's words); the Windows
// build's libcurl words WSAENETUNREACH and WSAEHOSTUNREACH "Network unreachable" and "Host
// unreachable" (its own table of socket errors).
inline constexpr std::string_view kUnreachable[] = {"Network is unreachable", "No route to host",
                                                    "Network unreachable", "Host unreachable"};
// Anywhere in a line: the other side reset the connection, "Recv failure: Connection reset by
// peer", "OpenSSL SSL_connect: Connection reset by peer in connection to api.example:443"
// (7.88.1, Linux); "Connection reset" alone in the Windows build's table.
inline constexpr std::string_view kConnectionReset = "Connection reset";
// Anywhere in a line: the server's certificate is not for the host asked for, "SSL: no
// alternative certificate subject name matches target host name 'api.example'" (7.88.1).
inline constexpr std::string_view kNoAlternativeName =
    "no alternative certificate subject name matches target host name";

// libcurl closed the connection, as it does at the end of every transfer that does not keep it:
// "Closing connection 0" (7.88.1). It says nothing of why a check failed.
inline constexpr std::string_view kClosingConnection = "Closing connection ";

}  // namespace curl_lines
