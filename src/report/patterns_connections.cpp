// The named patterns of the connections: no network, no connection to any host, a port closed,
// handshakes cut or stalled, the maker's hosts blocked, and time-outs; their rows, in the order
// they are tried, stand in diagnosis.cpp's table.
#include "report/named_patterns.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "report/curl_codes.h"
#include "report/owners.h"
#include "shared/addresses.h"
#include "shared/proxy_variables.h"
#include "shared/text.h"

namespace report::patterns {

using namespace curl_code;

constexpr std::string_view kNoRouteAdvice =
    "Disconnect from the network and connect again (or restart the computer), then run the "
    "program again; if nothing changes, ask your IT department to check this computer's network "
    "settings.";

// Before "No connection" and "No name resolves", which a machine without a network shows too.
std::optional<Finding> NoNetwork(const Facts& f) {
  const auto red = f.Red();
  if (!Disconnected(f.run.machine) || f.ran.empty() || red.size() != f.ran.size()) {
    return std::nullopt;
  }
  const Machine& m = f.run.machine;
  return Finding{
      "This computer has no network connection: " +
          std::string(m.adaptersUp == 0 ? "no network adapter is up" : "no route leads out of it") +
          ". Wi-Fi off, a cable out, or flight mode.",
      {"network: " + m.NetworkText(),
       std::to_string(red.size()) + " of " + std::to_string(f.ran.size()) + " checks red"},
      red,
      m.adaptersUp == 0 ? std::string_view() : kNoRouteAdvice};
}

std::optional<Finding> NoConnection(const Facts& f) {
  std::vector<const Ran*> red;
  // Said instead, more precisely: a proxy the settings name or find, no network at all, or a DNS
  // filter that gave every name an address that leads nowhere.
  if (!NothingConnected(f, &red) || !SettingsProxy(f.settings).empty() ||
      Disconnected(f.run.machine) || All(red, ResolvedNowhere)) {
    return std::nullopt;
  }
  return Finding{"No connection to any host: offline, or a firewall blocks outbound web traffic.",
                 {CodeLine(red, kCouldNotConnect) + " (every check)"},
                 red};
}

constexpr std::string_view kHttpPortClosedAdvice =
    "This network's firewall lets only secure web traffic (HTTPS) out: ask your IT department to "
    "open plain web traffic (HTTP) for this computer, or for the address of the proxy to use.";

// A firewall that lets one scheme's port out and not the other's: every check of one port gets
// no connection, each refused as libcurl's account says (`refused`), or otherwise (no answer, no
// route), while every check of the other scheme, on its own port, is green and answered by its
// server: no redirect away from its site, and not one page for all. Not through a proxy, whose own
// rules say why a connection to it fails.
std::optional<Finding> PortClosed(const Facts& f, bool refused) {
  for (const bool tls : {true, false}) {
    const auto closed = f.Where([tls](const Ran& r) { return r.tls == tls; });
    const auto open = f.Where([tls](const Ran& r) { return r.tls != tls; });
    if (closed.size() < 2 || open.empty() || f.proxies.For(tls) != nullptr ||
        !All(closed,
             [&](const Ran& r) {
               return r.port == closed.front()->port && !r.connected && !r.green &&
                      (r.check->errorCode == kCouldNotConnect ||
                       (!refused && r.check->errorCode == kOperationTimedOut)) &&
                      r.refusedLine == refused;
             }) ||
        !All(open, [&](const Ran& r) {
          return r.green && r.port == open.front()->port && r.foreignRedirect.empty();
        })) {
      continue;
    }
    // One page for all (one status, one size) is a sign-in page's answer, not the servers'.
    const Check& page = *open.front()->check;
    if (open.size() >= 2 && All(open, [&page](const Ran& r) {
          return r.check->httpStatus == page.httpStatus && r.check->bytes == page.bytes;
        })) {
      continue;
    }
    const std::string port = std::to_string(closed.front()->port);
    const std::string works = std::string(tls ? "plain HTTP" : "HTTPS") + " on port " +
                              std::to_string(open.front()->port) + " works";
    std::set<std::string> hosts;
    for (const Ran* r : closed) {
      hosts.insert(r->host);
    }
    return Finding{
        "Connections to port " + port +
            (refused ? " are refused for every host; " : " get no answer from any host; ") + works +
            ": a firewall lets only " + (tls ? "plain HTTP" : "HTTPS") + " out.",
        {CodeLine(closed, closed.front()->check->errorCode) + " (every " +
             (tls ? "HTTPS" : "HTTP") + " check, " + std::to_string(hosts.size()) +
             " hosts, port " + port + (refused ? ", connection refused)" : ")"),
         std::to_string(open.size()) + (tls ? " HTTP" : " HTTPS") + " checks green"},
        closed,
        tls ? std::string_view() : kHttpPortClosedAdvice};
  }
  return std::nullopt;
}

std::optional<Finding> PortRefused(const Facts& f) {
  return PortClosed(f, true);
}

std::optional<Finding> PortBlocked(const Facts& f) {
  return PortClosed(f, false);
}

// Before "blocked": the maker's (or any) hosts connect and are reset in the handshake while other
// HTTPS hosts pass, as a filter that reads the name a handshake asks for does. Keyed on the code
// and libcurl's account: the reset's own words differ between systems. Through a proxy the cut
// may be the proxy's, which its own rules name.
std::optional<Finding> HandshakesCut(const Facts& f) {
  const auto cut =
      f.Where([](const Ran& r) { return r.tls && StoppedInHandshake(r, kSslConnectError); });
  const auto passed = f.Where([](const Ran& r) { return r.tls && r.green; });
  std::set<std::string> hosts;
  for (const Ran* r : cut) {
    hosts.insert(r->host);
  }
  if (hosts.size() < 2 || passed.empty() || f.proxies.For(true) != nullptr) {
    return std::nullopt;
  }
  return Finding{"A filter cuts the TLS handshakes of " + Hosts(cut) +
                     " by the name they ask for: each connection stands, then is reset; other "
                     "HTTPS hosts pass.",
                 {CodeLine(cut, kSslConnectError) + ": connected, reset before any certificate",
                  std::to_string(passed.size()) + " HTTPS checks passed"},
                 cut};
}

// The maker's hosts alone red, each without a connection (refused, or nothing answered), while
// every other site is reached: something between blocks them. Other endings say more and are
// their own rules' (a certificate, a cut handshake, a refused tunnel, a name resolved to nowhere
// or not found) or the engine's.
std::optional<Finding> MakersBlocked(const Facts& f) {
  const auto makers = f.Where([](const Ran& r) { return IsMakersHost(r.host); });
  const auto others = f.Where([](const Ran& r) { return !IsMakersHost(r.host); });
  const auto noConnection = [](const Ran& r) {
    return r.check->errorCode == kCouldNotConnect ||
           (r.check->errorCode == kOperationTimedOut && !ConnectionStood(r));
  };
  if (makers.empty() || others.empty() ||
      !All(makers,
           [&](const Ran& r) {
             return r.check->verdict != Verdict::kSuccess && noConnection(r) &&
                    !RefusedByProxy(r) && !ResolvedNowhere(r);
           }) ||
      // Every other site is reached (its connection stood), or failed otherwise than the
      // maker's (a check red for a reason of its own), and some pass.
      !All(others,
           [&](const Ran& r) {
             return Reached(r) || std::none_of(makers.begin(), makers.end(),
                                               [&](const Ran* m) { return m->ending == r.ending; });
           }) ||
      std::none_of(others.begin(), others.end(), [](const Ran* r) { return r->green; })) {
    return std::nullopt;
  }
  const auto green =
      std::count_if(others.begin(), others.end(), [](const Ran* r) { return r->green; });
  const bool othersReached = All(others, Reached);
  const std::string how = All(makers, [](const Ran& r) { return r.refusedLine; })
                              ? "their connections are refused"
                          : All(makers, [](const Ran& r) { return !r.refusedLine; })
                              ? "their connections get no answer"
                              : "their connections are refused or get no answer";
  return Finding{"The maker's own services are blocked: " + how +
                     (othersReached ? ", while every other site is reached." : "."),
                 {"red: " + Hosts(makers), std::to_string(green) + " other checks green"},
                 makers};
}

// After the certificate rules: a handshake that began and never ended, its connection standing,
// as a VPN or a path that drops large packets leaves it. Before "Timed out", which it is not.
std::optional<Finding> TlsStalls(const Facts& f) {
  const auto stalled =
      f.Where([](const Ran& r) { return r.tls && StoppedInHandshake(r, kOperationTimedOut); });
  if (stalled.empty()) {
    return std::nullopt;
  }
  return Finding{"The TLS handshake stalls after connecting to " + Hosts(stalled) +
                     ": a VPN, or a path that drops large packets.",
                 {CodeLine(stalled, kOperationTimedOut) + ": " + TimedOutStage(*stalled.front())},
                 stalled};
}

std::optional<Finding> TimedOut(const Facts& f) {
  const auto slow = f.Where([](const Ran& r) {
    return r.check->errorCode == kOperationTimedOut && ConnectionStood(r) &&
           !(r.tls && StoppedInHandshake(r, kOperationTimedOut));
  });
  if (slow.empty()) {
    return std::nullopt;
  }
  // One line for each stage they stopped in, in the order of their first check.
  std::vector<std::string> stages;
  std::map<std::string, std::vector<const Ran*>> byStage;
  for (const Ran* r : slow) {
    std::vector<const Ran*>& same = byStage[TimedOutStage(*r)];
    if (same.empty()) {
      stages.push_back(TimedOutStage(*r));
    }
    same.push_back(r);
  }
  std::vector<std::string> evidence;
  for (const std::string& stage : stages) {
    evidence.push_back(CodeLine(byStage[stage], kOperationTimedOut) + ": " + stage);
  }
  return Finding{"Timed out: " + Hosts(slow) + " connected but did not answer in time.",
                 std::move(evidence), slow};
}

}  // namespace report::patterns
