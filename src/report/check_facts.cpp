#include "report/check_facts.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <string_view>
#include <unordered_set>

#include "report/curl_codes.h"
#include "report/curl_lines.h"
#include "report/owners.h"
#include "report/shipped_bundle.h"
#include "shared/addresses.h"
#include "shared/proxy_variables.h"
#include "shared/text.h"

namespace report {

namespace {

struct Counters {
  std::atomic<std::size_t> runsRead{0}, checksRead{0}, checkFacts{0}, diagnoses{0};
};
Counters& Counted() {
  static Counters counters;
  return counters;
}

// The scheme of a check's address, in lower case: "https" for a tile request, which the tile
// service serves over HTTPS.
std::string SchemeOf(const Check& check, bool tile) {
  const std::string& address = check.url.empty() ? check.name : check.url;
  return tile ? std::string("https") : AsciiLowercase(PartsOf(address).scheme);
}

// The three digits of an HTTP status at `at`, or 0 where there are none.
int StatusAt(const std::string& line, std::size_t at) {
  int status = 0;
  for (std::size_t i = at; i < at + 3; ++i) {
    if (i >= line.size() || line[i] < '0' || line[i] > '9') {
      return 0;
    }
    status = status * 10 + (line[i] - '0');
  }
  return status;
}

// The port of an address: the one it names after its host (five digits at most), else its
// scheme's.
int PortOf(const std::string& address, bool tls) {
  const std::string_view port = PartsOf(address).port;
  if (port.empty() || port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return tls ? 443 : 80;
  }
  int value = 0;
  for (const char c : port) {
    value = value * 10 + (c - '0');
  }
  return value;
}

// The proxy the user's own settings name (Windows), or empty.
std::string SystemProxy(const Machine& machine) {
  const std::string& settings = machine.systemProxy;
  if (settings.rfind("proxy ", 0) != 0) {
    return {};
  }
  const std::string proxy = settings.substr(6, settings.find(';') - 6);
  return proxy == "none" ? std::string() : proxy;
}

// A part of the user's own proxy settings (Windows): what follows "; <name> " up to the next
// part, or empty.
std::string SettingsPart(const std::string& settings, const std::string& name) {
  const std::string key = "; " + name + " ";
  const std::size_t at = settings.find(key);
  if (at == std::string::npos) {
    return {};
  }
  const std::size_t start = at + key.size();
  return settings.substr(start, settings.find("; ", start) - start);
}

SystemSettingsProxy SettingsOf(const Machine& machine) {
  SystemSettingsProxy settings;
  settings.proxy = SystemProxy(machine);
  settings.script = SettingsPart(machine.systemProxy, "configuration script");
  if (settings.script == "none") {
    settings.script.clear();
  }
  settings.autoDetect = SettingsPart(machine.systemProxy, "automatic detection") == "on";
  return settings;
}

// The phases from the check's figures; `connectedLine`: libcurl's account says it connected.
Phases PhasesFrom(const Check& check, bool connectedLine) {
  Phases p;
  // The reader gives NaN for a time that is no figure.
  p.unknownFigure = std::isnan(check.connectSeconds) || std::isnan(check.preTransferSeconds) ||
                    std::isnan(check.startTransferSeconds);
  p.unreported = !p.unknownFigure && check.connectSeconds <= 0 && connectedLine;
  p.connectMs = std::max(0.0, check.connectSeconds * 1000);
  p.tlsMs = std::max(0.0, (check.preTransferSeconds - check.connectSeconds) * 1000);
  // Start transfer and total are known to 0.1 s only: so is what is computed from them.
  p.waitMs =
      std::max(0.0, std::round((check.startTransferSeconds - check.preTransferSeconds) * 10) * 100);
  p.firstByteMs = std::max(0.0, std::round(check.startTransferSeconds * 10) * 100);
  p.totalMs = std::isnan(check.totalSeconds)
                  ? check.totalSeconds
                  : std::max(0.0, std::round(check.totalSeconds * 10) * 100);
  p.preTransferTimed = check.preTransferSeconds > 0;
  p.firstByteTimed = check.startTransferSeconds > 0;
  return p;
}

// Who answered, and with what status, once the account is read: a refused tunnel is the proxy's
// answer to CONNECT; any other status is the server's, or through a proxy to a plain-HTTP request
// the proxy's (its own or passed on).
void SetAnswer(CheckFacts& f, int tunnelStatus) {
  const int status = f.check->httpStatus;
  if (tunnelStatus > 0) {
    f.answerer = Answerer::kProxyToConnect;
    f.status = tunnelStatus;
  } else if (status > 0) {
    f.answerer = f.viaProxy && !f.tls ? Answerer::kProxyToRequest : Answerer::kServer;
    f.status = status;
  } else {
    f.answerer = Answerer::kNobody;
    f.status = 0;
  }
}

// The address of a "  Trying ..." line: "192.0.2.7" of "192.0.2.7:443...", "2001:db8::7" of
// "[2001:db8::7]:443...".
std::string TriedAddress(std::string_view line) {
  std::string_view at = line.substr(curl_lines::kTrying.size());
  if (!at.empty() && at.front() == '[') {
    at = at.substr(1, at.find(']') - 1);
  } else {
    at = at.substr(0, at.rfind(':'));
  }
  return std::string(at);
}

Family FamilyOf(std::string_view address) {
  if (address.find(':') != std::string_view::npos) {
    return Family::kIPv6;
  }
  return !address.empty() && address.find_first_not_of("0123456789.") == std::string_view::npos
             ? Family::kIPv4
             : Family::kUnknown;
}

// An address a resolver gives for a name it hides: 0.0.0.0 or ::, or the machine's own loopback
// address, 127.0.0.1 or ::1, as a hosts file or a filter writes it. Not the rest of 127.0.0.0/8,
// where a local server may answer for a name as a network's own would.
bool Nowhere(std::string_view address) {
  return address == "0.0.0.0" || address == "::" || address == "127.0.0.1" || address == "::1";
}

bool HasAny(const std::vector<std::string>& info, std::string_view phrase, std::size_t from = 0) {
  return std::any_of(
      info.begin() + static_cast<std::ptrdiff_t>(std::min(from, info.size())), info.end(),
      [&](const std::string& line) { return line.find(phrase) != std::string::npos; });
}

bool StartsAny(const std::vector<std::string>& info, std::string_view phrase) {
  return std::any_of(info.begin(), info.end(),
                     [&](const std::string& line) { return line.rfind(phrase, 0) == 0; });
}

// The proxy a "Uses proxy env variable NAME == 'VALUE'" line names: the variable, and the
// proxy's HOST:PORT as libcurl reads the value (its port, else libcurl's default, 1080; 443 for
// an https:// proxy).
void ReadUsesProxy(std::string_view line, Route* route) {
  std::string_view rest = line.substr(curl_lines::kUsesProxy.size());
  const std::size_t equals = rest.find(" == ");
  route->viaProxy = true;
  route->variable = std::string(rest.substr(0, equals));
  if (equals == std::string_view::npos) {
    return;
  }
  std::string_view value = rest.substr(equals + 4);
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    value = value.substr(1, value.size() - 2);
  }
  const AddressParts parts = PartsOf(value);
  if (parts.host.empty()) {
    return;
  }
  const bool https = AsciiLowercase(parts.scheme) == "https";
  const std::string host = parts.host.find(':') != std::string_view::npos
                               ? "[" + std::string(parts.host) + "]"
                               : std::string(parts.host);
  route->proxy =
      host + ":" +
      (parts.port.empty() ? std::string(https ? "443" : "1080") : std::string(parts.port));
}

// A proxy variable's value as libcurl names the proxy: HOST:PORT (see ReadUsesProxy).
Route RouteOfVariable(const std::pair<std::string, std::string>& variable) {
  Route route;
  ReadUsesProxy(
      std::string(curl_lines::kUsesProxy) + variable.first + " == '" + variable.second + "'",
      &route);
  return route;
}

// Why a server certificate was refused: OpenSSL's reason, as the program logs it or libcurl
// quotes it ("SSL certificate problem: ..."), else libcurl's refusal of its names.
CertificateWhy WhyRefused(const Check& check) {
  std::string reason = check.verifyError;
  if (reason.empty()) {
    for (const std::string& line : check.info) {
      constexpr std::string_view kProblem = "SSL certificate problem: ";
      if (line.rfind(kProblem, 0) == 0) {
        reason = line.substr(kProblem.size());
      }
    }
  }
  if (reason.find("expired") != std::string::npos ||
      reason.find("not yet valid") != std::string::npos) {
    return CertificateWhy::kDates;
  }
  if (!reason.empty()) {
    return CertificateWhy::kIssuer;  // self-signed, an unknown issuer, a chain that ends short
  }
  if (!check.wrongNameHost.empty() || HasAny(check.info, curl_lines::kNoAlternativeName)) {
    return CertificateWhy::kName;
  }
  return CertificateWhy::kNone;
}

// The top issuer of the chain the server sent, as the log names it: "CN=... O=...".
std::string TopIssuer(const Check& check) {
  const PresentedCertificate* top = nullptr;
  for (const PresentedCertificate& c : check.chain) {
    if (top == nullptr || c.depth >= top->depth) {
      top = &c;
    }
  }
  return top == nullptr ? std::string() : "CN=" + top->issuerName + " O=" + top->issuerOrganisation;
}

constexpr double kResolverGaveUpSeconds = 4;

// The stage a check reached and how it ended there, from its code, its account and its figures
// alone (FactsOf(run) tells a name's answer that points at a shared address, and a resolver
// that answers no name at all).
void SetEnding(CheckFacts& f) {
  using namespace curl_code;
  const Check& c = *f.check;
  const auto at = [&](Stage stage, Ending ending) {
    f.stage = stage;
    f.ending = ending;
  };
  const bool started = !c.startStamp.empty();
  const bool viaProxy = f.route.viaProxy;
  const bool tunnelFailed = f.answerer == Answerer::kProxyToConnect;
  if (f.green) {
    return at(Stage::kAnswer, Ending::kAnswered);
  }
  if (!started) {
    return at(Stage::kName, Ending::kOther);  // never started: an address libcurl refused
  }
  if (c.errorCode == kCouldNotResolveProxy) {
    return at(Stage::kTunnel, Ending::kProxyUnreachable);
  }
  if (c.errorCode == kCouldNotResolveHost) {
    // A resolver that answers says "no such name" within milliseconds; one that gives up only
    // after its own time has run out gave no answer (glibc waits 5 s for a server before asking
    // again, Windows' client 1 s, then 2 s and 4 s).
    return at(Stage::kName, c.totalSeconds >= kResolverGaveUpSeconds ? Ending::kNameNoAnswer
                                                                     : Ending::kNameNotFound);
  }
  if (StartsAny(c.info, curl_lines::kResolvingTimedOut)) {
    return at(Stage::kName, Ending::kNameNoAnswer);
  }
  if (tunnelFailed) {
    return at(Stage::kTunnel, Ending::kTunnelRefused);
  }
  // Through a proxy the connection is the proxy's: one that never stood did not reach it.
  if (viaProxy && !f.connected &&
      (c.errorCode == kCouldNotConnect || c.errorCode == kOperationTimedOut)) {
    return at(Stage::kTunnel, Ending::kProxyUnreachable);
  }
  if (!f.connected) {
    const bool nowhere = !viaProxy && !f.addressesTried.empty() &&
                         std::all_of(f.addressesTried.begin(), f.addressesTried.end(),
                                     [](const std::string& a) { return Nowhere(a); });
    if (nowhere) {
      return at(Stage::kName, Ending::kNameSinkhole);
    }
    // How the last attempt ended: an earlier address's (IPv6's before IPv4's) is not the
    // check's ending.
    if (HasAny(c.info, curl_lines::kConnectionRefused, f.lastTry)) {
      return at(Stage::kConnect, Ending::kRefused);
    }
    for (const std::string_view words : curl_lines::kUnreachable) {
      if (HasAny(c.info, words, f.lastTry)) {
        return at(Stage::kConnect, Ending::kUnreachable);
      }
    }
    if (c.errorCode == kOperationTimedOut) {
      return at(Stage::kConnect, Ending::kConnectTimedOut);
    }
    if (HasAny(c.info, curl_lines::kConnectionReset, f.lastTry)) {
      return at(Stage::kConnect, Ending::kReset);
    }
    if (f.refusedLine) {
      return at(Stage::kConnect, Ending::kRefused);
    }
    return at(f.addressesTried.empty() ? Stage::kName : Stage::kConnect, Ending::kOther);
  }
  // Connected (to the server, or to the proxy whose tunnel stood).
  const bool refusedCertificate =
      c.errorCode == kPeerFailedVerification ||
      (c.errorCode == kSslConnectError && (!c.verifyError.empty() || c.failedDepth >= 0));
  if (f.tls && refusedCertificate) {
    f.certificate = WhyRefused(c);
    f.issuer = f.certificate == CertificateWhy::kName ? std::string() : TopIssuer(c);
    return at(Stage::kHandshake, Ending::kCertificateRefused);
  }
  // Through a proxy, HTTPS meets its server once the proxy's tunnel stands.
  if (viaProxy && f.tls && !f.handshakeEnded &&
      !StartsAny(c.info, curl_lines::kTunnelEstablished)) {
    return at(Stage::kTunnel, Ending::kOther);
  }
  if (f.tls && !f.handshakeEnded) {
    if (c.errorCode == kOperationTimedOut) {
      return at(Stage::kHandshake, Ending::kHandshakeStalled);
    }
    if (c.errorCode == kSslConnectError || c.errorCode == kReceiveError ||
        HasAny(c.info, curl_lines::kConnectionReset)) {
      return at(Stage::kHandshake, Ending::kHandshakeCut);
    }
    return at(Stage::kHandshake, Ending::kOther);
  }
  if (c.errorCode == kOperationTimedOut) {
    return at(Stage::kAnswer, Ending::kAnswerStalled);
  }
  if (HasAny(c.info, curl_lines::kConnectionReset)) {
    return at(Stage::kConnect, Ending::kReset);
  }
  return at(Stage::kAnswer, Ending::kOther);
}

// The hosts of two owners or more, three hosts or more, make "many" names: the sites of one
// owner often share an address and a page (its error page, its redirect), which no filter
// answers.
constexpr std::size_t kManyHosts = 3, kManyOwners = 2;

template <typename Key>
void MarkShared(std::vector<CheckFacts>& checks,
                const std::vector<std::pair<Key, std::size_t>>& keyed,
                const std::function<void(CheckFacts&)>& mark) {
  std::map<Key, std::vector<std::size_t>> byKey;
  for (const auto& [key, index] : keyed) {
    byKey[key].push_back(index);
  }
  for (const auto& [key, indices] : byKey) {
    std::set<std::string> hosts, owners;
    for (const std::size_t i : indices) {
      hosts.insert(checks[i].host);
      owners.insert(checks[i].owner);
    }
    if (hosts.size() >= kManyHosts && owners.size() >= kManyOwners) {
      for (const std::size_t i : indices) {
        mark(checks[i]);
      }
    }
  }
}

Known KnownOf(const std::string& text) {
  return text.empty()    ? Known::kNotLogged
         : text == "yes" ? Known::kYes
         : text == "no"  ? Known::kNo
                         : Known::kUnknown;
}

std::vector<std::string> Split(const std::string& text, std::string_view separator) {
  std::vector<std::string> parts;
  for (std::size_t start = 0; !text.empty() && start <= text.size();) {
    const std::size_t end = std::min(text.find(separator, start), text.size());
    parts.push_back(text.substr(start, end - start));
    start = end + separator.size();
  }
  return parts;
}

}  // namespace

CheckFacts FactsOf(const Check& check, std::size_t number, bool tile) {
  Counted().checkFacts.fetch_add(1, std::memory_order_relaxed);
  CheckFacts f;
  f.check = &check;
  f.number = number;
  const std::string& address = check.url.empty() ? check.name : check.url;
  f.scheme = SchemeOf(check, tile);
  f.host = tile ? std::string(kTileServiceHost) : HostOf(address);
  f.tls = f.scheme == "https";
  f.tile = tile;
  f.port = PortOf(address, f.tls);
  f.green = check.verdict == Verdict::kSuccess;
  bool redirected = false;
  int tunnelStatus = 0;
  for (std::size_t i = 0; i < check.info.size(); ++i) {
    const std::string& line = check.info[i];
    if (line.rfind(curl_lines::kTrying, 0) == 0) {
      f.lastTry = i;
    }
    if (line.rfind(curl_lines::kConnected, 0) == 0) {
      f.connectedLine = true;
    } else if (line.rfind(curl_lines::kHandshakeEnded, 0) == 0) {
      f.handshakeEnded = true;
    } else if (line.rfind(curl_lines::kUsesProxy, 0) == 0) {
      f.viaProxy = true;
      ReadUsesProxy(line, &f.route);
    } else if (const std::size_t tunnel = line.find(curl_lines::kTunnelFailed);
               tunnel != std::string::npos) {
      tunnelStatus = StatusAt(line, tunnel + curl_lines::kTunnelFailed.size());
    } else if (line.find(curl_lines::kConnectionRefused) != std::string::npos) {
      f.refusedLine = true;
    } else if (line.rfind(curl_lines::kRedirect, 0) == 0) {
      redirected = true;
      if (f.redirectHosts.size() < kMaxRedirects) {
        const std::size_t start = curl_lines::kRedirect.size();
        const std::size_t end = line.size() - (line.back() == '\'' ? 1 : 0);
        f.redirectHosts.push_back(HostOf(std::string_view(line).substr(start, end - start)));
      }
    } else if (line.rfind(curl_lines::kTrying, 0) == 0) {
      const std::string tried = TriedAddress(line);
      f.family = FamilyOf(tried);
      if (!redirected) {
        f.resolvedTo.insert(tried);
        f.familiesTried.push_back(f.family);
        f.addressesTried.push_back(tried);
      }
    }
  }
  // libcurl 7.88 logs 0 for the connect time of a transfer that failed during the TLS handshake,
  // though it had connected; pre transfer time is set once the handshake is done.
  f.connected = check.connectSeconds > 0 || f.connectedLine;
  f.handshakeEnded = f.handshakeEnded || check.preTransferSeconds > 0;
  f.phases = PhasesFrom(check, f.connectedLine);
  f.names = !check.wrongNameHost.empty() ? CertificateNames::kForAnotherName
            : !check.coveredHost.empty() ? CertificateNames::kForTheHost
                                         : CertificateNames::kNotLogged;
  SetAnswer(f, tunnelStatus);
  f.owner = OwnerOf(f.host);
  f.pageBytes = f.status > 0 && f.answerer != Answerer::kProxyToConnect ? check.bytes : -1;
  f.bodyDigest = f.pageBytes >= 0 ? check.bodyDigest : std::string();  // an answer's page only
  f.redirectTo = f.redirectHosts.empty() ? std::string() : f.redirectHosts.front();
  SetEnding(f);
  return f;
}

namespace {

// The facts only the whole run tells: a name's one address that many unrelated names share, a
// resolver that answers no name, one page answering many owners' hosts; and the run's own.
void SetRunEndings(RunFacts& facts) {
  const Machine& machine = facts.run->machine;
  facts.defaultRouteV4 = KnownOf(machine.defaultRouteV4);
  facts.defaultRouteV6 = KnownOf(machine.defaultRouteV6);
  facts.dnsServers = Split(machine.dnsServers, ", ");
  facts.adapters = Split(machine.adapters, "; ");
  facts.adaptersUp = machine.adaptersUp;
  for (const auto& [name, value] : machine.proxyVariables) {
    if ((name == "no_proxy" || name == "NO_PROXY") && facts.noProxy.empty()) {
      facts.noProxy = value;
    }
  }
  std::vector<CheckFacts>& checks = facts.checks;
  const auto reached = [](const CheckFacts& f) { return f.check->verdict != Verdict::kUnfinished; };
  // A name the resolver answered with one address, the same for every attempt: directly, as
  // through a proxy libcurl tries the proxy's.
  std::vector<std::pair<std::string, std::size_t>> byAddress;
  // An answer's page: its status and its digest, else its size (a page of some bytes).
  std::vector<std::pair<std::string, std::size_t>> byPage;
  bool anyResolved = false;
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const CheckFacts& f = checks[i];
    if (!reached(f)) {
      continue;
    }
    const bool oneAddress =
        !f.addressesTried.empty() &&
        std::all_of(f.addressesTried.begin(), f.addressesTried.end(),
                    [&](const std::string& a) { return a == f.addressesTried.front(); });
    if (!f.route.viaProxy && oneAddress) {
      byAddress.emplace_back(f.addressesTried.front(), i);
    }
    anyResolved = anyResolved || f.green || !f.addressesTried.empty();
    // A proxy's answer is the proxy's, named by the route: a third host is one no setting names.
    if (f.status > 0 && f.pageBytes > 0 && f.answerer == Answerer::kServer) {
      byPage.emplace_back(std::to_string(f.status) + " " +
                              (f.bodyDigest.empty() ? std::to_string(f.pageBytes) : f.bodyDigest),
                          i);
    }
  }
  MarkShared<std::string>(checks, byAddress, [](CheckFacts& f) {
    if (!f.green && f.stage == Stage::kConnect) {
      f.stage = Stage::kName;
      f.ending = Ending::kNameSharedAddress;
    }
  });
  MarkShared<std::string>(checks, byPage, [](CheckFacts& f) { f.answererIsThirdHost = true; });
  // No name of the run resolved: the resolver answered none (or none reached it), which the
  // log cannot tell from its answering at once that no name exists.
  for (CheckFacts& f : checks) {
    if (!anyResolved && reached(f) && f.ending == Ending::kNameNotFound) {
      f.ending = Ending::kNameNoAnswer;
    }
    if (reached(f) && !f.issuer.empty() &&
        std::find(facts.refusedIssuers.begin(), facts.refusedIssuers.end(), f.issuer) ==
            facts.refusedIssuers.end()) {
      facts.refusedIssuers.push_back(f.issuer);
    }
  }
}

}  // namespace

bool RunFacts::ShippedBundleHolds(std::string_view issuer) const {
  return ShippedBundleHoldsSubject(issuer);
}

RunFacts FactsOf(const Run& run) {
  RunFacts facts;
  facts.run = &run;
  facts.settings = SettingsOf(run.machine);
  facts.checks.reserve(run.checks.size());
  std::unordered_set<std::string> checked;  // the hosts of the checks that reached a verdict
  for (std::size_t i = 0; i < run.checks.size(); ++i) {
    const Check& check = run.checks[i];
    facts.checks.push_back(FactsOf(check, i + 1, run.tileTestReached && i >= run.firstTileCheck));
    if (check.verdict != Verdict::kUnfinished) {
      checked.insert(facts.checks.back().host);
    }
    facts.green += check.verdict == Verdict::kSuccess ? 1 : 0;
    facts.red += check.verdict == Verdict::kFailed ? 1 : 0;
  }
  const auto reached = [](const CheckFacts& f) { return f.check->verdict != Verdict::kUnfinished; };
  // libcurl names the proxy variable it used in each transfer's account: where no account of the
  // run names one (a log written without them), the run's variable for a check's scheme stands
  // for it. Where some do, a check whose account names none went directly (no_proxy).
  const bool accountsNameProxies =
      std::any_of(facts.checks.begin(), facts.checks.end(),
                  [&](const CheckFacts& f) { return reached(f) && f.viaProxy; });
  facts.proxies = ProxiesOf(run.machine);
  for (CheckFacts& f : facts.checks) {
    if (!reached(f)) {
      continue;
    }
    for (const std::string& to : f.redirectHosts) {
      if (OwnerOf(f.host) != OwnerOf(to) && checked.count(to) == 0) {
        f.foreignRedirect = to;
        break;
      }
    }
    if (!accountsNameProxies && facts.proxies.For(f.tls) != nullptr) {
      f.viaProxy = true;
      f.route = RouteOfVariable(*facts.proxies.For(f.tls));
      SetAnswer(f, f.answerer == Answerer::kProxyToConnect ? f.status : 0);
      SetEnding(f);
    } else if (!f.route.viaProxy) {
      // libcurl skips a variable of the check's scheme for a host no_proxy names, and for that
      // alone.
      f.route.variable = facts.proxies.For(f.tls) != nullptr ? "no_proxy" : "none set";
    }
    // How the answer ended, read once from the foreign redirect: it came from another owner's
    // host, which is what sets these checks apart from those their own servers answered.
    if (f.ending == Ending::kAnswered && !f.foreignRedirect.empty() && f.status < 400) {
      f.ending = Ending::kRedirected;
    }
    if (f.green && (f.status == 403 || f.status == 451)) {
      f.filterAnswer.status = f.status;
    } else if (f.green) {
      f.filterAnswer.redirectTo = f.foreignRedirect;
    }
  }
  // The portal every plain-HTTP check was sent to.
  std::size_t plain = 0;
  bool onePortal = true;
  for (const CheckFacts& f : facts.checks) {
    if (reached(f) && !f.tls) {
      onePortal = onePortal && !f.foreignRedirect.empty() &&
                  (plain == 0 || f.foreignRedirect == facts.portal);
      facts.portal = f.foreignRedirect;
      ++plain;
    }
  }
  if (!onePortal || plain < 2) {
    facts.portal.clear();
  }
  SetRunEndings(facts);
  return facts;
}

std::string_view KindName(FactKind kind) {
  switch (kind) {
    case FactKind::kStage:
      return "stage";
    case FactKind::kEnding:
      return "ending";
    case FactKind::kRoute:
      return "route";
    case FactKind::kFamily:
      return "family";
    case FactKind::kAnswerer:
      return "answerer";
    case FactKind::kStatus:
      return "status";
    case FactKind::kCertificate:
      return "certificate";
    case FactKind::kIssuer:
      return "issuer";
    case FactKind::kOwner:
      return "owner";
    case FactKind::kScheme:
      return "scheme";
    case FactKind::kHost:
      return "host";
    case FactKind::kKind:
      return "kind";
  }
  return "";
}

std::string_view StageName(Stage stage) {
  switch (stage) {
    case Stage::kName:
      return "name";
    case Stage::kConnect:
      return "connect";
    case Stage::kTunnel:
      return "tunnel";
    case Stage::kHandshake:
      return "handshake";
    case Stage::kAnswer:
      return "answer";
  }
  return "";
}

std::string_view EndingName(Ending ending) {
  switch (ending) {
    case Ending::kAnswered:
      return "answered";
    case Ending::kNameNotFound:
      return "name-not-found";
    case Ending::kNameNoAnswer:
      return "name-no-answer";
    case Ending::kNameSinkhole:
      return "name-sinkhole";
    case Ending::kNameSharedAddress:
      return "name-shared-address";
    case Ending::kRefused:
      return "refused";
    case Ending::kUnreachable:
      return "unreachable";
    case Ending::kConnectTimedOut:
      return "connect-timed-out";
    case Ending::kReset:
      return "reset";
    case Ending::kTunnelRefused:
      return "tunnel-refused";
    case Ending::kProxyUnreachable:
      return "proxy-unreachable";
    case Ending::kHandshakeCut:
      return "handshake-cut";
    case Ending::kHandshakeStalled:
      return "handshake-stalled";
    case Ending::kCertificateRefused:
      return "certificate-refused";
    case Ending::kAnswerStalled:
      return "answer-stalled";
    case Ending::kRedirected:
      return "redirected";
    case Ending::kOther:
      return "other";
  }
  return "";
}

std::string_view CertificateWhyName(CertificateWhy why) {
  switch (why) {
    case CertificateWhy::kNone:
      return "";
    case CertificateWhy::kIssuer:
      return "issuer";
    case CertificateWhy::kName:
      return "name";
    case CertificateWhy::kDates:
      return "dates";
  }
  return "";
}

std::string_view FamilyName(Family family) {
  switch (family) {
    case Family::kUnknown:
      return "";
    case Family::kIPv4:
      return "ipv4";
    case Family::kIPv6:
      return "ipv6";
  }
  return "";
}

namespace {

std::string_view AnswererName(const CheckFacts& facts) {
  if (facts.answererIsThirdHost) {
    return "third-host";
  }
  switch (facts.answerer) {
    case Answerer::kNobody:
      return "nobody";
    case Answerer::kServer:
      return "server";
    case Answerer::kProxyToConnect:
    case Answerer::kProxyToRequest:
      return "proxy";  // by its address: CauseFactsOf adds the route's proxy
  }
  return "";
}

}  // namespace

std::vector<Fact> CauseFactsOf(const CheckFacts& f) {
  const auto text = [](std::string_view view) { return std::string(view); };
  std::string route = f.route.viaProxy ? "proxy " + f.route.proxy : std::string("direct");
  std::vector<Fact> facts = {
      {FactKind::kStage, text(StageName(f.stage))},
      {FactKind::kEnding, text(EndingName(f.ending))},
      {FactKind::kRoute, route},
      {FactKind::kFamily, text(FamilyName(f.family))},
      {FactKind::kAnswerer, AnswererName(f) == "proxy" && !f.route.proxy.empty()
                                ? "proxy " + f.route.proxy
                                : text(AnswererName(f))},
      {FactKind::kStatus, f.status > 0 ? std::to_string(f.status) : std::string()},
      {FactKind::kCertificate, text(CertificateWhyName(f.certificate))},
      {FactKind::kIssuer, f.issuer},
      {FactKind::kOwner, f.owner},
      {FactKind::kScheme, f.scheme},
      {FactKind::kHost, f.host},
      {FactKind::kKind, f.tile ? std::string("tile") : std::string("page")},
  };
  return facts;
}

std::string ProxyLine(const std::pair<std::string, std::string>& variable) {
  return "proxy variable " + variable.first + ": " + variable.second;
}

WorkCounts WorkDone() {
  const Counters& c = Counted();
  return {c.runsRead.load(std::memory_order_relaxed), c.checksRead.load(std::memory_order_relaxed),
          c.checkFacts.load(std::memory_order_relaxed),
          c.diagnoses.load(std::memory_order_relaxed)};
}

void CountRead(const Run& run) {
  Counted().runsRead.fetch_add(1, std::memory_order_relaxed);
  Counted().checksRead.fetch_add(run.checks.size(), std::memory_order_relaxed);
}

void CountDiagnosis() {
  Counted().diagnoses.fetch_add(1, std::memory_order_relaxed);
}

std::string FigureText(long long value) {
  return value >= 0 ? std::to_string(value) : "unknown";
}

RunProxies ProxiesOf(const Machine& machine) {
  // One pass over the run's variables, each looked up in libcurl's short table: the first of a
  // name stands, as the environment holds one value per name.
  RunProxies proxies;
  std::size_t httpRank = kProxyVariables.size();
  std::size_t httpsRank = kProxyVariables.size();
  for (const auto& variable : machine.proxyVariables) {
    for (std::size_t rank = 0; rank < kProxyVariables.size(); ++rank) {
      const ProxyVariable& name = kProxyVariables[rank];
      if (variable.first != name.name) {
        continue;
      }
      if (name.http && rank < httpRank) {
        httpRank = rank;
        proxies.http = &variable;
      }
      if (name.https && rank < httpsRank) {
        httpsRank = rank;
        proxies.https = &variable;
      }
      break;
    }
  }
  return proxies;
}

std::vector<std::string> WhyItFailed(const CheckFacts& facts, std::size_t limit) {
  // The last `limit` lines from the last try on, less libcurl's closing of the connection, which
  // ends every failed transfer alike: shown, it would read as a reason all checks share.
  const std::vector<std::string>& info = facts.check->info;
  std::vector<std::string> why;
  for (std::size_t i = info.size(); i > facts.lastTry && why.size() < limit; --i) {
    if (info[i - 1].rfind(curl_lines::kClosingConnection, 0) != 0) {
      why.push_back(info[i - 1]);
    }
  }
  std::reverse(why.begin(), why.end());
  return why;
}

std::string CheckNumbersText(const std::vector<std::size_t>& numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t last = i;
    while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1) {
      ++last;
    }
    text += (text.empty() ? "#" : ", #") + std::to_string(numbers[i]);
    if (last >= i + 2) {
      text += "-#" + std::to_string(numbers[last]);
      i = last + 1;
    } else {
      ++i;
    }
  }
  return text;
}

}  // namespace report
