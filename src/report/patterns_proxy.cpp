// The named patterns of the proxy: its sign-in (407), its refusals of plain HTTP and of tunnels,
// its own certificate, a proxy wrong or down, and direct traffic blocked where the settings name a
// proxy this program does not use; their rows, in the order they are tried, stand in
// diagnosis.cpp's table.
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

// Before "All checks passed": a plain-HTTP check that a proxy answers with 407 is green.
std::optional<Finding> ProxyWantsSignIn(const Facts& f) {
  const auto refused = [](bool https) {
    return [https](const Ran& r) {
      return https ? r.ProxyRefusedConnect(407)
                   : r.answerer == Answerer::kProxyToRequest && r.status == 407;
    };
  };
  for (const bool https : {true, false}) {
    const auto* proxy = f.proxies.For(https);
    const auto through = f.Where([https](const Ran& r) { return r.tls == https; });
    if (proxy == nullptr || !All(through, refused(https))) {
      continue;
    }
    const std::string address = HostAndPortOf(proxy->second);
    // "No check" only where the other scheme's checks go to another proxy or none, or meet the
    // same 407: through one proxy for both, plain HTTP may pass where CONNECT is refused.
    const auto* other = f.proxies.For(!https);
    const bool none =
        other == nullptr || HostAndPortOf(other->second) != address ||
        All(f.Where([https](const Ran& r) { return r.tls != https; }), refused(!https));
    const std::string scope = none ? "no check" : https ? "no HTTPS check" : "no plain-HTTP check";
    // The other scheme's checks the same proxy answered 407 are its too.
    std::vector<const Ran*> covers = through;
    if (other != nullptr && HostAndPortOf(other->second) == address) {
      for (const Ran* r :
           f.Where([&](const Ran& r) { return r.tls != https && refused(!https)(r); })) {
        covers.push_back(r);
      }
      std::sort(covers.begin(), covers.end(),
                [](const Ran* a, const Ran* b) { return a->number < b->number; });
    }
    return Finding{
        "The proxy " + address + " wants a sign-in (407), which this program cannot give: " +
            scope + " gets through it.",
        {ProxyLine(*proxy), std::to_string(through.size()) + (https ? " HTTPS" : " HTTP") +
                                " checks: the proxy answered 407" +
                                (https ? " to CONNECT" : " (the rows stay green)")},
        covers};
  }
  return std::nullopt;
}

// Before "All checks passed": a proxy that answers every plain-HTTP request sent through it with
// one refusing status (any 4xx or 5xx but 407, which asks for a sign-in) while every HTTPS check
// is green, as a proxy's policy that allows only HTTPS does: an answer is no transfer error, so
// the rows stay green. Two hosts or more: one site's own refusal, passed on by the proxy, is that
// site's. With HTTPS checks red, their own cause speaks (a CONNECT-only proxy that refuses the
// maker's tunnels answers plain requests with 405 too), as the proxy's refusals to CONNECT do.
std::optional<Finding> ProxyRefusesPlainHttp(const Facts& f) {
  const auto* proxy = f.proxies.For(false);
  const auto plain = f.Where([](const Ran& r) { return !r.tls; });
  const auto https = f.Where([](const Ran& r) { return r.tls; });
  // Every HTTPS check got through the proxy's tunnel (one red after it, for a reason of its own,
  // is its own), and some passed.
  if (proxy == nullptr || !All(https, [](const Ran& r) { return r.stage != Stage::kTunnel; }) ||
      std::none_of(https.begin(), https.end(), [](const Ran* r) { return r->green; }) ||
      !All(plain, [&](const Ran& r) {
        return r.answerer == Answerer::kProxyToRequest && r.status >= 400 && r.status != 407 &&
               r.status == plain.front()->status;
      })) {
    return std::nullopt;
  }
  std::set<std::string> hosts;
  for (const Ran* r : plain) {
    hosts.insert(r->host);
  }
  if (hosts.size() < 2) {
    return std::nullopt;
  }
  const std::string status = std::to_string(plain.front()->status);
  return Finding{
      "The proxy " + HostAndPortOf(proxy->second) + " refuses every plain-HTTP request with " +
          status + ": " + Hosts(plain) +
          (All(https, [](const Ran& r) { return r.green; }) ? "; HTTPS passes."
                                                            : "; every HTTPS tunnel opens."),
      {ProxyLine(*proxy),
       std::to_string(plain.size()) + " HTTP checks: the proxy answered " + status +
           " to the request (the rows stay green)",
       std::to_string(
           std::count_if(https.begin(), https.end(), [](const Ran* r) { return r->green; })) +
           " HTTPS checks green"},
      plain};
}

// Before "TLS inspection": the proxy's own certificate is the company's, not a server's.
std::optional<Finding> ProxyCertificateRefused(const Facts& f) {
  const auto https = f.Where([](const Ran& r) { return r.tls; });
  if (!All(https, [](const Ran& r) {
        return r.check->verdict == Verdict::kFailed && !r.check->proxyChain.empty();
      })) {
    return std::nullopt;
  }
  const Check& first = *https.front()->check;
  const std::string issuer = IssuerOf(first.proxyChain);
  const auto* proxy = f.proxies.For(true);
  std::vector<std::string> evidence;
  if (proxy != nullptr) {
    evidence.push_back(ProxyLine(*proxy));
  }
  evidence.push_back(std::to_string(https.size()) +
                     " HTTPS checks: the proxy's certificate is issued by " + issuer);
  evidence.push_back("the proxy refused at depth " + std::to_string(first.proxyFailedDepth) + ": " +
                     first.proxyVerifyError);
  // The proxy named by its product too, where its authority is one the table knows.
  const std::optional<InspectingProduct> product = ProductOf(first.proxyChain);
  std::string productAdvice;
  if (product) {
    evidence.push_back(ProductLine(first.proxyChain, *product));
    if (product->audience == Audience::kCompany) {
      productAdvice = "Ask your IT department to add the certificate of " + WhoInspects(*product) +
                      " to this computer's certificate store, then run the program again.";
    }
  }
  // Appended, not `" " + text`, on which GCC 12 at -O2 warns falsely (-Wrestrict) here.
  std::string sentence = "The HTTPS proxy";
  if (proxy != nullptr) {
    sentence.append(" ").append(HostAndPortOf(proxy->second));
  }
  if (product) {
    sentence.append(", ").append(WhoInspects(*product)).append(",");
  }
  sentence.append(" is not trusted: its certificate is issued by ")
      .append(issuer)
      .append(", which this computer's certificate store does not hold.");
  return Finding{sentence, evidence, https, {}, product, productAdvice};
}

// Where a proxy's policy refuses hosts: the scope of the hosts it answered CONNECT with one
// refusing status (not 407, which asks for a sign-in), while every other check is green. Each scope
// is a cell of its own, with its own id: the maker's hosts, every HTTPS check of one other owner,
// every HTTPS check, or some hosts (one or more that are none of these).
enum class RefusedScope { kMakers, kOneOwner, kEveryHttps, kSome };

std::optional<Finding> ProxyRefuses(const Facts& f, RefusedScope scope) {
  const auto* proxy = f.proxies.For(true);
  const auto refused = f.Where(RefusedByProxy);
  const auto rest = f.Where([](const Ran& r) { return !RefusedByProxy(r); });
  if (proxy == nullptr || refused.empty() ||
      !All(refused, [&](const Ran& r) { return r.status == refused.front()->status; }) ||
      // No other tunnel refused or failed (a check red for a reason of its own after the tunnel
      // is its own), and some checks pass.
      std::any_of(rest.begin(), rest.end(),
                  [](const Ran* r) { return r->stage == Stage::kTunnel; }) ||
      (!rest.empty() &&
       std::none_of(rest.begin(), rest.end(), [](const Ran* r) { return r->green; }))) {
    return std::nullopt;
  }
  std::set<std::string> owners, hosts;
  for (const Ran* r : refused) {
    owners.insert(OwnerOf(r->host));
    hosts.insert(r->host);
  }
  // An owner's HTTPS hosts all refused: none of its HTTPS checks went through. Its plain-HTTP
  // checks ask the proxy no CONNECT; they may pass. Another owner's single host is one host.
  const bool wholeOwner =
      owners.size() == 1 && (*owners.begin() == "the maker" || hosts.size() >= 2) &&
      std::none_of(rest.begin(), rest.end(),
                   [&](const Ran* r) { return r->tls && OwnerOf(r->host) == *owners.begin(); });
  const bool everyHttps =
      std::none_of(rest.begin(), rest.end(), [](const Ran* r) { return r->tls; });
  const RefusedScope found = everyHttps                       ? RefusedScope::kEveryHttps
                             : !wholeOwner                    ? RefusedScope::kSome
                             : *owners.begin() == "the maker" ? RefusedScope::kMakers
                                                              : RefusedScope::kOneOwner;
  if (found != scope) {
    return std::nullopt;
  }
  const std::string status = std::to_string(refused.front()->status);
  const std::string whom =
      found == RefusedScope::kMakers     ? "the maker's hosts"
      : found == RefusedScope::kOneOwner ? "the HTTPS hosts of " + *owners.begin()
      : found == RefusedScope::kEveryHttps
          ? "every HTTPS host"
          : (hosts.size() == 1 ? std::string("one host") : std::to_string(hosts.size()) + " hosts");
  const bool restGreen =
      !rest.empty() && std::all_of(rest.begin(), rest.end(), [](const Ran* r) { return r->green; });
  const std::string others =
      found == RefusedScope::kEveryHttps ? "plain HTTP" : "every other check";
  // Where a check outside is red for a reason of its own, what holds of the others: their
  // tunnels open.
  const std::string tail = restGreen ? "; " + others + " passes."
                           : rest.empty() || found == RefusedScope::kEveryHttps
                               ? std::string(".")
                               : "; every other tunnel opens.";
  return Finding{
      "The proxy " + HostAndPortOf(proxy->second) + " refuses " + whom + " with " + status +
          " to CONNECT: " + Hosts(refused) + tail,
      {ProxyLine(*proxy),
       std::to_string(refused.size()) + (refused.size() == 1 ? " HTTPS check" : " HTTPS checks") +
           ": the proxy answered " + status + " to CONNECT",
       std::to_string(
           std::count_if(rest.begin(), rest.end(), [](const Ran* r) { return r->green; })) +
           " other checks green"},
      refused};
}

std::optional<Finding> ProxyRefusesMakers(const Facts& f) {
  return ProxyRefuses(f, RefusedScope::kMakers);
}

std::optional<Finding> ProxyRefusesOwner(const Facts& f) {
  return ProxyRefuses(f, RefusedScope::kOneOwner);
}

std::optional<Finding> ProxyRefusesEveryHttps(const Facts& f) {
  return ProxyRefuses(f, RefusedScope::kEveryHttps);
}

std::optional<Finding> ProxyRefusesSome(const Facts& f) {
  return ProxyRefuses(f, RefusedScope::kSome);
}

// Every check through one proxy fails to reach it (its name does not resolve, or it does not
// connect). Both schemes' variables naming the one proxy are one cause: every check through it
// counts, and both variables are quoted.
std::optional<Finding> ProxyWrong(const Facts& f) {
  const auto unreached = [](const Ran& r) {
    return r.check->errorCode == kCouldNotResolveProxy || r.check->errorCode == kCouldNotConnect;
  };
  for (const bool https : {true, false}) {
    const auto* proxy = f.proxies.For(https);
    if (proxy == nullptr ||
        !All(f.Where([https](const Ran& r) { return r.tls == https; }), unreached)) {
      continue;
    }
    const std::string address = HostAndPortOf(proxy->second);
    // The other scheme's checks too, where its variable names the same proxy and they fail alike.
    const auto* other = f.proxies.For(!https);
    const bool both = other != nullptr && HostAndPortOf(other->second) == address &&
                      All(f.Where([https](const Ran& r) { return r.tls != https; }), unreached);
    const auto through = f.Where([&](const Ran& r) { return both || r.tls == https; });
    std::vector<std::string> evidence;
    if (both && other != proxy) {
      evidence.push_back(ProxyLine(https ? *other : *proxy));
      evidence.push_back(ProxyLine(https ? *proxy : *other));
    } else {
      evidence.push_back(ProxyLine(*proxy));
    }
    // One line for each way they failed, in the order first met.
    std::vector<int> codes;
    for (const Ran* r : through) {
      if (std::find(codes.begin(), codes.end(), r->check->errorCode) == codes.end()) {
        codes.push_back(r->check->errorCode);
      }
    }
    for (const int code : codes) {
      evidence.push_back(CodeLine(f.Where([&](const Ran& r) {
                           return (both || r.tls == https) && r.check->errorCode == code;
                         }),
                                  code) +
                         (codes.size() == 1 ? " (every check through it)" : ""));
    }
    return Finding{"The proxy " + address + " is wrong or down" +
                       (both ? ": every check goes through it and none reaches it." : "."),
                   evidence, through};
  }
  return std::nullopt;
}

// Before "No connection": direct traffic refused where the settings name a proxy or a way to
// find one, none of which this program uses.
std::optional<Finding> DirectBlocked(const Facts& f) {
  const std::string how = SettingsProxy(f.settings);
  std::vector<const Ran*> red;
  if (how.empty() || !NothingConnected(f, &red)) {
    return std::nullopt;
  }
  return Finding{
      "Direct connections are blocked; this computer " + how + ", which this program does not use.",
      {"system proxy settings: " + f.run.machine.systemProxy,
       CodeLine(red, kCouldNotConnect) + " (every check)"},
      red};
}

}  // namespace report::patterns
