// The named patterns of the certificates: cacert.pem missing or damaged, a wrong clock, TLS
// inspection of every HTTPS host or some, and an issuer the bundle lacks; their rows, in the order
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

constexpr std::string_view kBundleDamagedAdvice =
    "The file cacert.pem beside the program is damaged: unpack the program's download again into "
    "a new folder and start the program from there.";

std::optional<Finding> CaBundleMissing(const Facts& f) {
  const auto https = f.Where([](const Ran& r) { return r.tls; });
  if (!All(https, [](const Ran& r) { return r.check->errorCode == kSslCaCertBadFile; })) {
    return std::nullopt;
  }
  // The machine line read the file where the transfers looked for it: OpenSSL refuses a whole
  // bundle for one block it cannot parse.
  const Machine::CaBundle& bundle = f.run.machine.caBundle;
  if (bundle.read) {
    return Finding{"cacert.pem is there but cannot be loaded: it is damaged or was edited.",
                   {"CA bundle " + bundle.file + ": " + FigureText(bundle.bytes) + " bytes, " +
                        FigureText(bundle.certificates) + " certificates, SHA-256 " + bundle.sha256,
                    CodeLine(https, kSslCaCertBadFile) + " (every HTTPS check)"},
                   https,
                   kBundleDamagedAdvice};
  }
  return Finding{"cacert.pem was not found: the checker was started outside its own folder.",
                 {CodeLine(https, kSslCaCertBadFile) + " (every HTTPS check)"},
                 https};
}

constexpr std::string_view kClockAheadAdvice =
    "This computer's date and time are ahead: set them correctly (or let the computer set them "
    "automatically), then run the program again.";

std::optional<Finding> ClockWrong(const Facts& f) {
  for (const bool behind : {true, false}) {
    const std::string reason = behind ? "not yet valid" : "expired";
    const auto refused = f.Where([&](const Ran& r) {
      return r.tls && r.check->verifyError.find(reason) != std::string::npos &&
             !r.check->chain.empty();
    });
    std::set<std::string> hosts;
    std::vector<std::string> evidence;
    const std::string stamp = refused.empty() ? std::string() : refused.front()->check->startStamp;
    const auto now = Seconds(stamp);
    bool outside = now.has_value();
    // Each host once, in run order, with the places of its tile requests.
    std::map<std::string, std::size_t> lineOf;
    std::vector<std::string> places;
    for (const Ran* r : refused) {
      const PresentedCertificate& leaf = r->check->chain.front();
      const auto edge = Seconds(behind ? leaf.validFrom : leaf.validTo);
      // The log's time is local: a day's margin covers any time zone.
      outside = outside && edge && (behind ? *now < *edge - 86400 : *now > *edge + 86400);
      if (hosts.insert(r->host).second) {
        lineOf[r->host] = evidence.size();
        evidence.push_back(": valid " + leaf.validFrom + " to " + leaf.validTo);
        places.emplace_back();
      }
      if (r->tile) {
        std::string& its = places[lineOf[r->host]];
        its += (its.empty() ? " (" : ", ") + r->check->name;
      }
    }
    if (hosts.size() < 2 || !outside) {
      continue;
    }
    for (const auto& [host, line] : lineOf) {
      evidence[line] = host + (places[line].empty() ? "" : places[line] + ")") + evidence[line];
    }
    evidence.insert(evidence.begin(), "the log's time: " + stamp);
    return Finding{std::string("This computer's clock is wrong: it is ") +
                       (behind ? "behind, so the servers' certificates are not yet valid."
                               : "ahead, so the servers' certificates have expired."),
                   evidence, refused, behind ? std::string_view() : kClockAheadAdvice};
  }
  return std::nullopt;
}

// What a named product does to the certificates, as the sentence says it.
std::string ItReplaces(const InspectingProduct& product) {
  return product.audience == Audience::kThisComputer ? "its HTTPS scanning replaces"
                                                     : "it replaces";
}

// The advice for the user of a named product, for the hosts it inspects ({hosts}): an antivirus
// its user can change in its settings (no menu path: each version names its own); a company's
// product its IT department changes; a web filter whoever runs the network's filter.
std::string InspectedByAdvice(const InspectingProduct& product) {
  const std::string name(product.name);
  if (product.audience == Audience::kThisComputer) {
    return name +
           " on this computer scans secure connections: a browser works because the system "
           "trusts " +
           name + ", and this program does not. In " + name +
           "'s settings, turn off the scanning of secure (HTTPS) connections, or add {hosts} as "
           "exceptions to it, then run the program again.";
  }
  const bool filter = product.kind.rfind("web filter", 0) == 0;
  return Capitalised(WhoInspects(product)) + " opens secure connections to inspect them: ask " +
         (filter ? "whoever runs this network's filter (your IT department, school or internet "
                   "provider)"
                 : "your IT department") +
         " to exempt {hosts} from the TLS inspection of " + name +
         ", so that they pass uninspected.";
}

std::optional<Finding> TlsInspection(const Facts& f) {
  const auto https = f.Where([](const Ran& r) { return r.tls; });
  const auto http = f.Where([](const Ran& r) { return !r.tls; });
  // Certificates for another name are a sign-in page's, which its own rule names.
  const auto inspected = [&f](const Ran* r) { return Inspected(f, *r); };
  if (https.empty() || !std::all_of(https.begin(), https.end(), inspected) ||
      std::none_of(http.begin(), http.end(), [](const Ran* r) { return r->green; })) {
    return std::nullopt;
  }
  const std::size_t hosts = HostsUnderOneIssuer(https);
  if (hosts < 2) {
    return std::nullopt;
  }
  const Check& first = *https.front()->check;
  const std::string who = WhoIssued(first.chain);
  std::vector<std::string> evidence = {
      std::to_string(hosts) + " HTTPS hosts sent certificates issued by " + IssuerOf(first.chain),
      https.front()->host + ": refused at depth " + std::to_string(first.failedDepth) + ": " +
          first.verifyError,
      "plain HTTP works: " +
          std::to_string(
              std::count_if(http.begin(), http.end(), [](const Ran* r) { return r->green; })) +
          " HTTP checks green"};
  const std::optional<InspectingProduct> product = ProductOf(first.chain);
  if (!product) {
    return Finding{
        "TLS inspection by " + who +
            ": something on this computer or network replaces the servers' certificates.",
        evidence, https};
  }
  evidence.insert(evidence.begin() + 1, ProductLine(first.chain, *product));
  return Finding{"TLS inspection by " + WhoInspects(*product) + ": " + ItReplaces(*product) +
                     " the servers' certificates.",
                 evidence,
                 https,
                 {},
                 product,
                 InspectedByAdvice(*product)};
}

// After "TLS inspection", which needs every HTTPS check refused: a proxy that decrypts some
// kinds of site and lets the others through. Before "blocked", which such hosts would read as.
std::optional<Finding> SomeHostsInspected(const Facts& f) {
  const auto refused = f.Where([&f](const Ran& r) { return r.tls && Inspected(f, r); });
  const auto verified = f.Where([](const Ran& r) { return r.tls && r.green; });
  // One authority for two hosts or more: one host with an authority of its own is that host's.
  const std::size_t hosts = HostsUnderOneIssuer(refused);
  if (verified.empty() || hosts < 2) {
    return std::nullopt;
  }
  const Check& first = *refused.front()->check;
  std::vector<std::string> evidence = {
      std::to_string(hosts) + " HTTPS hosts sent certificates issued by " + IssuerOf(first.chain),
      std::to_string(verified.size()) + " HTTPS checks verified"};
  const std::optional<InspectingProduct> product = ProductOf(first.chain);
  if (!product) {
    return Finding{"TLS inspection of some hosts by " + WhoIssued(first.chain) +
                       ": it replaces the certificates of " + Hosts(refused) +
                       "; other HTTPS hosts verify.",
                   evidence, refused};
  }
  evidence.insert(evidence.begin() + 1, ProductLine(first.chain, *product));
  return Finding{"TLS inspection of some hosts by " + WhoInspects(*product) + ": " +
                     ItReplaces(*product) + " the certificates of " + Hosts(refused) +
                     "; other HTTPS hosts verify.",
                 evidence,
                 refused,
                 {},
                 product,
                 InspectedByAdvice(*product)};
}

// After the inspection rules, which a shared authority at the top of the chains names: hosts
// refused for want of their issuer where cacert.pem is not the one the program came with. Two
// cells, by whether the bundle the program ships holds those issuers (RunFacts): where it does,
// a fresh copy helps; where it does not, a fresh copy would refuse them too, and the authority is
// one this program does not know.
std::optional<Finding> IssuerNotInBundle(const Facts& f, bool shippedHolds) {
  const Machine::CaBundle& bundle = f.run.machine.caBundle;
  const auto unknown = f.Where([](const Ran& r) {
    return r.tls && RefusedWithChain(*r.check) &&
           r.check->verifyError.find("unable to get local issuer certificate") != std::string::npos;
  });
  if (!bundle.read || bundle.shippedSha256.empty() || bundle.Shipped() || unknown.empty() ||
      HostsUnderOneIssuer(unknown) >= 2) {
    return std::nullopt;
  }
  const bool held = std::all_of(unknown.begin(), unknown.end(), [&](const Ran* r) {
    return f.runFacts.ShippedBundleHolds(IssuerOf(r->check->chain));
  });
  if (held != shippedHolds) {
    return std::nullopt;
  }
  const bool one = unknown.size() == 1;
  std::vector<std::string> evidence = {
      "CA bundle " + bundle.file + ": " + FigureText(bundle.certificates) +
          " certificates, newest valid from " + bundle.newestFrom + ", SHA-256 " + bundle.sha256,
      "the program came with SHA-256 " + bundle.shippedSha256,
      std::to_string(unknown.size()) + (one ? " HTTPS check" : " HTTPS checks") +
          ": unable to get local issuer certificate"};
  if (!shippedHolds) {
    std::set<std::string> issuers;
    for (const Ran* r : unknown) {
      issuers.insert(IssuerOf(r->check->chain));
    }
    std::string named;
    for (const std::string& issuer : issuers) {
      named += (named.empty() ? "" : ", ") + issuer;
    }
    evidence.push_back("the bundle this program ships does not hold " + named + " either");
    return Finding{(one ? "The certificate of " : "The certificates of ") + Hosts(unknown) +
                       (one ? " comes from an authority" : " come from authorities") +
                       " this program does not know: neither cacert.pem here nor the one it "
                       "came with holds " +
                       (one ? "it." : "them."),
                   evidence, unknown};
  }
  return Finding{
      "cacert.pem is not the one this program came with (old or edited): " + Hosts(unknown) +
          (one ? " fails because its issuer is" : " fail because their issuers are") +
          " not in it.",
      evidence, unknown};
}

std::optional<Finding> BundleNotShipped(const Facts& f) {
  return IssuerNotInBundle(f, true);
}

std::optional<Finding> IssuerUnknown(const Facts& f) {
  return IssuerNotInBundle(f, false);
}

}  // namespace report::patterns
