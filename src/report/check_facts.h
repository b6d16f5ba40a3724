// What one check of a run came to, worked out once from its block in the log, for the diagnosis
// and the report's model alike: its number and host, TLS or not, a tile request or not, and how
// far it got (the addresses its name resolved to, whether the connection stood and the handshake
// ended, a proxy's status to CONNECT, whether a connection was refused, the port, the hosts it was
// redirected to, what the log says of the server certificate's names). libcurl's words these rest
// on stand in curl_lines.h.
//
// A caller may rely on: each check's facts cost one pass over its block and bounded memory
// beyond the addresses and redirects it names (at most kMaxRedirects redirects kept); nothing
// here throws but std::bad_alloc. The facts point into the run, which must outlive them.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "report/log_reader.h"

namespace report {

// libcurl follows 30 redirects at most (CURLOPT_MAXREDIRS' limit in the checker); more lines are
// not its own.
inline constexpr std::size_t kMaxRedirects = 30;

// What the log says of a refused server certificate's names: for the host asked for, for another
// name, or nothing (a log of a checker that logged the names of a chain that holds alone).
enum class CertificateNames { kNotLogged, kForTheHost, kForAnotherName };

struct CheckFacts {
  const Check* check = nullptr;
  std::size_t number = 0;  // 1-based, as the table shows it
  std::string host;        // of its address; the tile service's for a tile request
  bool tls = false;        // an https:// address or a tile request
  bool tile = false;       // a tile request, named by its place: all go to one host
  bool green = false;
  std::set<std::string> resolvedTo;  // the addresses libcurl tried before any redirect
  bool connected = false;            // the connection stood (libcurl's figure or its account)
  bool connectedLine = false;        // libcurl's account says so ("Connected to ")
  bool handshakeEnded = false;       // its figure, or "SSL connection using "
  bool tunnelRefused407 = false;     // the proxy answered CONNECT with 407
  int tunnelStatus = 0;      // the proxy's status to CONNECT where it refused the tunnel, else 0
  int port = 0;              // of its address: the one given, else its scheme's (443, 80)
  bool refusedLine = false;  // libcurl's account says the connection was refused
  std::vector<std::string> redirectHosts;  // in order, at most kMaxRedirects
  CertificateNames names = CertificateNames::kNotLogged;
};

// Whether a check is TLS, the one answer the rules and the table give: its address (or its name,
// where it never started) starts with "https://", or it is a tile request, which the tile service
// serves over HTTPS. Plain HTTP has no TLS phase; its pre transfer time minus its connect time is
// libcurl's own work.
bool UsesTls(const Check& check, bool tile = false);

// The facts of one check, numbered `number`.
CheckFacts FactsOf(const Check& check, std::size_t number, bool tile);

// The facts of each check of the run that reached a verdict, in run order.
std::vector<CheckFacts> FactsOf(const Run& run);

// Check numbers as the diagnosis and the views name them: runs of three or more as a range
// ("#3, #5-#17").
std::string CheckNumbersText(const std::vector<std::size_t>& numbers);

}  // namespace report
