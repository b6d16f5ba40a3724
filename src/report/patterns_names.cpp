// The named patterns of the names: no name resolves, a DNS filter, the maker's names not found, and
// some names that do not resolve; their rows, in the order they are tried, stand in diagnosis.cpp's
// table.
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

std::optional<Finding> NoNameResolves(const Facts& f) {
  const auto red = f.Red();
  if (red.size() != f.ran.size() || Disconnected(f.run.machine) ||
      !All(red, [](const Ran& r) { return r.check->errorCode == kCouldNotResolveHost; })) {
    return std::nullopt;
  }
  const std::string& dns = f.run.machine.dnsServers;
  return Finding{"No name resolves: the DNS servers do not answer, or answer nothing.",
                 {"DNS servers: " + (dns.empty() ? std::string("not in the log") : dns),
                  CodeLine(red, kCouldNotResolveHost) + " (every check)"},
                 red};
}

// A DNS filter answers for names: red checks whose names resolved to 0.0.0.0 or ::, or one
// address that names of two owners or more resolved to, all red, while other checks pass. The
// sites of one owner often share an address, and a CDN's sites of many owners do while they
// work: neither is a filter. Through a proxy, libcurl tries the proxy's address, not the names'.
std::optional<Finding> DnsFilter(const Facts& f) {
  std::map<std::string, std::vector<const Ran*>> byAddress;
  for (const Ran* rp : f.ran) {
    const Ran& r = *rp;
    // A server that shows a certificate made for the name asked serves that name: an inspecting
    // proxy the names lead to, not a filter's address for them.
    const bool servesTheName = RefusedWithChain(*r.check) && !ForAnotherName(r);
    if (f.proxies.For(r.tls) == nullptr && !servesTheName) {
      for (const std::string& address : r.resolvedTo) {
        byAddress[address].push_back(&r);
      }
    }
  }
  const auto green = f.Where([](const Ran& r) { return r.green; });
  for (auto& [address, checks] : byAddress) {
    std::set<std::string> owners, hosts;
    for (const Ran* r : checks) {
      owners.insert(OwnerOf(r->host));
      hosts.insert(r->host);
    }
    const bool nowhere = Nowhere(address);
    const bool allRed =
        std::none_of(checks.begin(), checks.end(), [](const Ran* r) { return r->green; });
    if (!allRed || (!nowhere && (owners.size() < 2 || hosts.size() < 3 || green.empty()))) {
      continue;
    }
    const int code = checks.front()->check->errorCode;
    return Finding{
        "A DNS filter answers for " + std::to_string(hosts.size()) +
            (hosts.size() == 1 ? " name with " : " names with ") +
            (nowhere ? address + ", which leads nowhere: " : "one address, " + address + ": ") +
            Hosts(checks) + ".",
        {std::to_string(hosts.size()) +
             (hosts.size() == 1 ? " name resolves to " : " names resolve to ") + address +
             " (libcurl's \"Trying\" lines)",
         CodeLine(checks, code), std::to_string(green.size()) + " other checks green"},
        checks};
  }
  return std::nullopt;
}

// The maker's hosts alone red, each because the name servers answered that its name does not
// exist, while every other name resolves: the name servers' own answer, not a block.
std::optional<Finding> MakersNamesNotFound(const Facts& f) {
  const auto makers = f.Where([](const Ran& r) { return IsMakersHost(r.host); });
  const auto others = f.Where([](const Ran& r) { return !IsMakersHost(r.host); });
  if (makers.empty() || others.empty() ||
      !All(makers, [](const Ran& r) { return !r.green && r.ending == Ending::kNameNotFound; }) ||
      // Every other name resolves (a check red for another reason is its own), and some pass.
      !All(others,
           [](const Ran& r) {
             return r.green || (r.stage != Stage::kName && !r.addressesTried.empty());
           }) ||
      std::none_of(others.begin(), others.end(), [](const Ran* r) { return r->green; })) {
    return std::nullopt;
  }
  const std::string& dns = f.run.machine.dnsServers;
  return Finding{
      "The maker's host names are not found: the name servers answer that they do not "
      "exist, and every other name resolves: " +
          Hosts(makers) + ".",
      {"DNS servers: " + (dns.empty() ? std::string("not in the log") : dns),
       CodeLine(makers, kCouldNotResolveHost) + ": no such name",
       std::to_string(others.size()) + " other names resolve"},
      makers};
}

std::optional<Finding> SomeNamesDoNotResolve(const Facts& f) {
  const auto unresolved =
      f.Where([](const Ran& r) { return r.check->errorCode == kCouldNotResolveHost; });
  if (unresolved.empty() || unresolved.size() == f.ran.size()) {
    return std::nullopt;
  }
  const std::string& dns = f.run.machine.dnsServers;
  return Finding{"Some names do not resolve: " + Hosts(unresolved) + ".",
                 {"DNS servers: " + (dns.empty() ? std::string("not in the log") : dns),
                  CodeLine(unresolved, kCouldNotResolveHost)},
                 unresolved};
}

}  // namespace report::patterns
