#include "report/diagnosis.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "report/cause_engine.h"
#include "report/check_facts.h"
#include "report/curl_codes.h"
#include "report/odd_checks.h"
#include "report/owners.h"
#include "shared/addresses.h"
#include "shared/proxy_variables.h"
#include "shared/text.h"

// The diagnosis: rules tried one after another over the facts of each check (check_facts.h),
// the first that holds the cause, later ones "also". The file reads in the order they are tried:
// where two rules hold, the more specific comes first, and each rule is followed by its row (its
// id, what a desk can send the customer, and why it stands where it does). Each check's facts are
// worked out once, so every rule reads a check in constant time and the diagnosis takes linear
// time in the log, whatever it holds.

namespace report {

namespace {

using namespace curl_code;

// A check that ran: the rules ask only its facts.
using Ran = CheckFacts;

struct Finding {
  std::string sentence;
  std::vector<std::string> evidence;
  std::vector<const Ran*> covers;  // the checks it explains
  // The advice for what it said, named, where its rule can say two things; else its row's.
  std::string_view advice = {};
  // The inspecting product it names, and advice written for that product's user, which stands
  // in place of the above where it is not empty.
  std::optional<InspectingProduct> product = {};
  std::string productAdvice = {};
};

struct Facts {
  const Run& run;
  std::vector<const Ran*> ran;          // the checks that reached a verdict, in run order
  const std::string& portal;            // RunFacts::portal
  const RunProxies& proxies;            // RunFacts::proxies
  const SystemSettingsProxy& settings;  // RunFacts::settings
  const RunFacts& runFacts;
  const CauseRun& engine;  // each check's facts and oddness, as the engine reads them
  std::vector<const Ran*> Where(const std::function<bool(const Ran&)>& holds) const {
    std::vector<const Ran*> found;
    for (const Ran* r : ran) {
      if (holds(*r)) {
        found.push_back(r);
      }
    }
    return found;
  }
  std::vector<const Ran*> Red() const {
    return Where([](const Ran& r) { return !r.green; });
  }
};

// A rule's row: where two rules hold, the one tried first is the cause. The advice is what a help
// desk can send the customer as it stands: for a person, not an engineer, so no error code and
// none of libcurl's words; "{hosts}" stands for the hosts the cause covers.
struct RuleRow {
  std::string_view id;  // Diagnosis::id: scripts key on it, so it never changes once shipped
  std::optional<Finding> (*rule)(const Facts&);
  bool alone;               // said only as the cause, never as "also"
  std::string_view advice;  // where the finding names none
};

// ---- What the rules share ----

// "N checks: MEANING (code CODE)", in the table's words, or libcurl's where the table has none:
// the count first and the code after its meaning, so that the code never reads as a count.
std::string CodeLine(const std::vector<const Ran*>& checks, int code) {
  std::string meaning(MeaningOf(code));
  if (meaning.empty() && !checks.empty()) {
    meaning = checks.front()->check->errorText;
  }
  return std::to_string(checks.size()) + (checks.size() == 1 ? " check: " : " checks: ") + meaning +
         " (code " + std::to_string(code) + ")";
}

// The hosts of these checks, each once, as the engine names them (cause_engine.h): a run of
// thousands of hosts, or of one thousands of characters wide, says its cause in a line.
std::string Hosts(const std::vector<const Ran*>& checks) {
  return HostsText(checks);
}

// Refused during the handshake with the chain the server sent in the log.
bool RefusedWithChain(const Check& c) {
  return (c.errorCode == kPeerFailedVerification || c.errorCode == kSslConnectError) &&
         !c.chain.empty();
}

// The authority at the top of a chain, as the log names it: "CN=… O=…".
std::string IssuerOf(const std::vector<PresentedCertificate>& chain) {
  return "CN=" + chain.back().issuerName + " O=" + chain.back().issuerOrganisation;
}

// The same as a person names it: its organisation, with its common name.
std::string WhoIssued(const std::vector<PresentedCertificate>& chain) {
  const PresentedCertificate& top = chain.back();
  return top.issuerOrganisation != "-" ? top.issuerOrganisation + " (" + top.issuerName + ")"
                                       : top.issuerName;
}

// The product whose inspection authority is at the top of a chain, by the table of inspecting
// products, or nullopt.
std::optional<InspectingProduct> ProductOf(const std::vector<PresentedCertificate>& chain) {
  return InspectingProductOf(chain.back().issuerName, chain.back().issuerOrganisation);
}

// A name's last word is the kind's ("Avast Antivirus", an antivirus): the name says it alone.
bool NameSaysKind(std::string_view name, std::string_view kind) {
  const auto last = [](std::string_view text) {
    std::string word(text.substr(text.rfind(' ') + 1));
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return word;
  };
  return last(name) == last(kind);
}

// The product as a sentence names it, with where it runs: "the antivirus Kaspersky Internet
// Security on this computer", "Avast Antivirus on this computer", "the company's Zscaler cloud
// gateway", "the web filter ContentKeeper on this network".
std::string WhoInspects(const InspectingProduct& product) {
  const std::string name(product.name);
  std::string_view noun = product.kind.substr(0, product.kind.find(" ("));
  const bool company = noun.rfind("company ", 0) == 0;
  if (company) {
    noun.remove_prefix(std::string_view("company ").size());
  }
  const std::string named = NameSaysKind(name, noun) ? name
                            : company                ? name + " " + std::string(noun)
                                                     : std::string(noun) + " " + name;
  if (company) {
    return "the company's " + named;
  }
  const std::string where =
      product.audience == Audience::kThisComputer ? " on this computer" : " on this network";
  return (NameSaysKind(name, noun) ? "" : "the ") + named + where;
}

std::string Capitalised(std::string text) {
  if (!text.empty()) {
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  }
  return text;
}

// The evidence line that names the product from its issuer.
std::string ProductLine(const std::vector<PresentedCertificate>& chain,
                        const InspectingProduct& product) {
  return IssuerOf(chain) + " is the inspection authority of " + std::string(product.name) + " (" +
         std::string(product.kind) + ")";
}

// How many hosts the one authority at the top of the checks' chains issued for; 0 when they
// name more than one. Public sites of different owners do not share one.
std::size_t HostsUnderOneIssuer(const std::vector<const Ran*>& checks) {
  std::map<std::string, std::set<std::string>> hostsByIssuer;
  for (const Ran* r : checks) {
    hostsByIssuer[IssuerOf(r->check->chain)].insert(r->host);
  }
  return hostsByIssuer.size() == 1 ? hostsByIssuer.begin()->second.size() : 0;
}

bool All(const std::vector<const Ran*>& checks, const std::function<bool(const Ran&)>& holds) {
  return !checks.empty() &&
         std::all_of(checks.begin(), checks.end(), [&](const Ran* r) { return holds(*r); });
}

// Seconds since 1970 of "YYYY-MM-DD HH:MM:SS" (local or UTC alike), or nullopt.
std::optional<long long> Seconds(const std::string& stamp) {
  long long seconds = 0;
  return SecondsOf(stamp, &seconds) ? std::optional<long long>(seconds) : std::nullopt;
}

bool ConnectionStood(const Ran& r) {
  return r.connected;
}

// An HTTPS check whose connection stood, as libcurl's account says, and whose handshake never
// ended, with no certificate seen: stopped before the server sent one, or by something between.
bool StoppedInHandshake(const Ran& r, int code) {
  const Check& c = *r.check;
  return c.errorCode == code && r.connectedLine && !r.handshakeEnded && c.chain.empty() &&
         c.proxyChain.empty();
}

// Where a check that ran out of time (28) stopped, for a desk that asks which limit ran out: the
// connection's (it never stood: a firewall that drops packets answers nothing, where one that
// refuses says so at once), the handshake's, or the silence's after a request (no first byte), or
// it stopped after the answer began.
std::string TimedOutStage(const Ran& r) {
  if (!ConnectionStood(r)) {
    return "the connection never stood: nothing answered";
  }
  if (r.tls && StoppedInHandshake(r, kOperationTimedOut)) {
    return "connected, the TLS handshake never finished";
  }
  if (!r.phases.firstByteTimed) {
    return "connected, the first byte never came";
  }
  return "connected, the answer began and then stalled or ran too long";
}

// A certificate made for another name than the host asked for, as a sign-in page shows its own:
// the log's line of its names says so. Never judged from the common name: inspecting products
// make a certificate for each host, some under one generic common name with the host among the
// alternative names alone.
bool ForAnotherName(const Ran& r) {
  return r.names == CertificateNames::kForAnotherName;
}

// A refused certificate an inspecting product made for the host: its names are for the host;
// or, in a log that does not say (written before the checker logged the names of a refused
// chain), any refused chain, unless every plain-HTTP check was sent to a sign-in page, whose own
// certificate HTTPS then met.
bool Inspected(const Facts& f, const Ran& r) {
  return RefusedWithChain(*r.check) &&
         (r.names == CertificateNames::kForTheHost ||
          (r.names == CertificateNames::kNotLogged && f.portal.empty()));
}

// A filter's answer as the sentence names it: "403", "451" or "a redirect to HOST".
std::string AnswerText(const FilterAnswer& answer) {
  return answer.status != 0 ? std::to_string(answer.status) : "a redirect to " + answer.redirectTo;
}

// How the user's settings (Windows) reach the web: "is set to use proxy HOST:PORT", "finds its
// proxy by a configuration script (ADDRESS)" or "... by automatic detection"; empty when they
// name none of these.
std::string SettingsProxy(const SystemSettingsProxy& settings) {
  if (!settings.proxy.empty()) {
    return "is set to use proxy " + settings.proxy;
  }
  if (!settings.script.empty()) {
    // Its query is already hidden in the log.
    return "finds its proxy by a configuration script (" + settings.script + ")";
  }
  return settings.autoDetect ? "finds its proxy by automatic detection" : "";
}

// Every check ran and none got a connection (refused, unreachable, or timed out before one).
bool NothingConnected(const Facts& f, std::vector<const Ran*>* red) {
  *red = f.Red();
  return red->size() == f.ran.size() && All(*red, [](const Ran& r) {
           return r.check->errorCode == kCouldNotConnect ||
                  (r.check->errorCode == kOperationTimedOut && !ConnectionStood(r));
         });
}

// An address a resolver gives for a name it hides: it leads nowhere.
bool Nowhere(const std::string& address) {
  return address == "0.0.0.0" || address == "::";
}

// Its name resolved, and only to addresses that lead nowhere: a DNS filter's answer, which its
// own rule names, whatever the connection did after.
bool ResolvedNowhere(const Ran& r) {
  return !r.resolvedTo.empty() && std::all_of(r.resolvedTo.begin(), r.resolvedTo.end(), Nowhere);
}

// The machine line says no adapter but loopback is up, or no route leads out.
bool Disconnected(const Machine& machine) {
  return machine.defaultRoute == "no" || machine.adaptersUp == 0;
}

// ---- The rules, in the order they are tried, each followed by its row ----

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
// Its place: first, before "All checks passed": its plain-HTTP rows can all be green.
constexpr RuleRow kProxyWantsSignInRow = {
    "proxy-wants-sign-in", ProxyWantsSignIn, false,
    "Ask your IT department to let this program through the proxy without a sign-in, or for a "
    "proxy user name and password to put in the proxy setting this program uses."};

constexpr std::string_view kFilterMakersAdvice =
    "A web filter on this network blocks the maker's sites: ask your IT department to allow "
    "{hosts}.";
constexpr std::string_view kFilterEverySiteAdvice =
    "A web filter on this network answers for every site: ask your IT department why this "
    "computer may not reach the web, and to allow the addresses this program checks.";

// A filter that answers for the sites itself: the maker's hosts all green with one refusal
// (403, 451, or a redirect to a host of its own) while others answer, or every check with one
// answer and one size. A single 403 is that site's: public services may refuse a request
// without a user agent.
std::optional<Finding> FilterAnswers(const Facts& f) {
  const auto oneAnswer = [](const std::vector<const Ran*>& checks, bool oneSize) {
    if (checks.empty() || checks.front()->filterAnswer.None()) {
      return false;
    }
    const Ran& first = *checks.front();
    return std::all_of(checks.begin(), checks.end(), [&](const Ran* r) {
      return r->filterAnswer == first.filterAnswer &&
             (!oneSize || r->check->bytes == first.check->bytes);
    });
  };
  const auto makers = f.Where([](const Ran& r) { return IsMakersHost(r.host); });
  const auto others = f.Where([](const Ran& r) { return !IsMakersHost(r.host); });
  const bool makersOnly =
      oneAnswer(makers, false) && !others.empty() &&
      std::all_of(others.begin(), others.end(), [](const Ran* r) {
        return r->green && r->check->httpStatus / 100 == 2 && r->filterAnswer.None();
      });
  const auto all = f.Where([](const Ran&) { return true; });
  if (!makersOnly && !oneAnswer(all, true)) {
    return std::nullopt;
  }
  const auto& answered = makersOnly ? makers : all;
  const Check& first = *answered.front()->check;
  const std::string answer = AnswerText(answered.front()->filterAnswer);
  const bool redirect = !answered.front()->filterAnswer.redirectTo.empty();
  return Finding{
      "A filter answers for " + std::string(makersOnly ? "the maker's hosts" : "every site") +
          " with " + answer + " instead of the servers: " + Hosts(answered) + ".",
      {std::to_string(answered.size()) + " checks green " +
           (redirect ? "after " + answer : "with HTTP " + answer) +
           " (an answer, so the rows stay green)",
       makersOnly ? std::to_string(others.size()) + " other checks answered 2xx"
                  : "one answer and one size: " + std::to_string(first.bytes) + " bytes"},
      answered,
      makersOnly ? kFilterMakersAdvice : kFilterEverySiteAdvice};
}
// Its place: before "All checks passed": its rows are all green.
constexpr RuleRow kFilterAnswersRow = {"filter-answers", FilterAnswers, false, kFilterMakersAdvice};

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
  if (proxy == nullptr || !All(https, [](const Ran& r) { return r.green; }) ||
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
  return Finding{"The proxy " + HostAndPortOf(proxy->second) +
                     " refuses every plain-HTTP request with " + status + ": " + Hosts(plain) +
                     "; HTTPS passes.",
                 {ProxyLine(*proxy),
                  std::to_string(plain.size()) + " HTTP checks: the proxy answered " + status +
                      " to the request (the rows stay green)",
                  std::to_string(https.size()) + " HTTPS checks green"},
                 plain};
}
// Its place: after the proxy's sign-in (407) and a filter that answers for the sites, each a
// closer reading of one answer for all; before "All checks passed", as its rows are green.
constexpr RuleRow kProxyRefusesPlainHttpRow = {
    "proxy-refuses-plain-http", ProxyRefusesPlainHttp, false,
    "The company's proxy refuses plain web traffic (HTTP): ask your IT department to allow plain "
    "web traffic through the proxy for {hosts}, or to let this program reach them directly."};

// Every check green, and none odd but for its speed: no answer refused or sent elsewhere (a slow
// run says why in the slow line under it).
std::optional<Finding> AllPassed(const Facts& f) {
  if (f.ran.empty() || !f.Red().empty() || f.ran.size() != f.run.checks.size() ||
      std::any_of(f.engine.odd.begin(), f.engine.odd.end(),
                  [](const CheckOddness& o) { return IsOdd(o) && o.why != Oddness::kSlow; })) {
    return std::nullopt;
  }
  return Finding{
      "All checks passed: nothing to fix.",
      {std::to_string(f.ran.size()) + " of " + std::to_string(f.ran.size()) + " checks green"},
      f.Where([](const Ran&) { return true; })};
}
// Its place: said alone, and only where no rule before it holds, as their rows can be green too.
constexpr RuleRow kAllPassedRow = {
    "all-passed", AllPassed, true,
    "This computer reaches the maker's services and the other sites: if the application still "
    "fails, the cause lies in the application itself, so send its own message to the maker's "
    "support."};

constexpr std::string_view kBundleMissingAdvice =
    "Start the program from the folder it was unpacked to, where the file cacert.pem lies beside "
    "it; if that file is missing there, unpack the program's download again.";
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
// Its place: before the proxy and certificate rules: without a bundle every HTTPS check ends with
// 77 and shows nothing else.
constexpr RuleRow kCaBundleMissingRow = {"ca-bundle-missing", CaBundleMissing, false,
                                         kBundleMissingAdvice};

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
  return Finding{"The HTTPS proxy" +
                     (proxy == nullptr ? std::string() : " " + HostAndPortOf(proxy->second)) +
                     (product ? ", " + WhoInspects(*product) + "," : std::string()) +
                     " is not trusted: its certificate is issued by " + issuer +
                     ", which this computer's certificate store does not hold.",
                 evidence,
                 https,
                 {},
                 product,
                 productAdvice};
}
// Its place: before any rule of the servers' certificates, which the proxy's own would read as.
constexpr RuleRow kProxyCertificateRefusedRow = {
    "proxy-certificate-refused", ProxyCertificateRefused, false,
    "Ask your IT department to add the company's own certificate for its proxy to this "
    "computer's certificate store, then run the program again."};

// Where a proxy's policy refuses hosts: the scope of the hosts it answered CONNECT with one
// refusing status (not 407, which asks for a sign-in), while every other check is green. Each scope
// is a cell of its own, with its own id: the maker's hosts, every HTTPS check of one other owner,
// every HTTPS check, or some hosts (one or more that are none of these).
enum class RefusedScope { kMakers, kOneOwner, kEveryHttps, kSome };

bool RefusedByProxy(const Ran& r) {
  return r.tls && !r.green && r.ProxyRefusedConnect() && r.status >= 400 && r.status != 407;
}

std::optional<Finding> ProxyRefuses(const Facts& f, RefusedScope scope) {
  const auto* proxy = f.proxies.For(true);
  const auto refused = f.Where(RefusedByProxy);
  const auto rest = f.Where([](const Ran& r) { return !RefusedByProxy(r); });
  if (proxy == nullptr || refused.empty() ||
      !All(refused, [&](const Ran& r) { return r.status == refused.front()->status; }) ||
      !std::all_of(rest.begin(), rest.end(), [](const Ran* r) { return r->green; })) {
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
  const bool restThrough = !rest.empty();
  const std::string others =
      found == RefusedScope::kEveryHttps ? "plain HTTP" : "every other check";
  return Finding{
      "The proxy " + HostAndPortOf(proxy->second) + " refuses " + whom + " with " + status +
          " to CONNECT: " + Hosts(refused) + (restThrough ? "; " + others + " passes." : "."),
      {ProxyLine(*proxy),
       std::to_string(refused.size()) + (refused.size() == 1 ? " HTTPS check" : " HTTPS checks") +
           ": the proxy answered " + status + " to CONNECT",
       std::to_string(rest.size()) + " other checks green"},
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
// Their place: after the proxy's sign-in and its certificate; before "blocked" and the rules of
// cut handshakes, which a refused tunnel would read as: the proxy answered, and said no.
constexpr RuleRow kProxyRefusesMakersRow = {
    "proxy-refuses-makers", ProxyRefusesMakers, false,
    "The company's proxy refuses the maker's sites: ask your IT department to allow {hosts} in "
    "the proxy's policy."};
constexpr RuleRow kProxyRefusesOwnerRow = {
    "proxy-refuses-owner", ProxyRefusesOwner, false,
    "The company's proxy refuses these sites: ask your IT department to allow {hosts} in the "
    "proxy's policy."};
constexpr RuleRow kProxyRefusesEveryHttpsRow = {
    "proxy-refuses-every-https", ProxyRefusesEveryHttps, false,
    "The company's proxy refuses every secure connection: ask your IT department to allow "
    "secure web traffic (HTTPS) through the proxy for {hosts}."};
constexpr RuleRow kProxyRefusesSomeRow = {
    "proxy-refuses-some-hosts", ProxyRefusesSome, false,
    "The company's proxy refuses some of the sites this program checks: ask your IT department to "
    "allow {hosts} in the proxy's policy."};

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
// Its place: before "Direct connections are blocked" and "No connection": every check through a
// proxy variable meets the proxy first.
constexpr RuleRow kProxyWrongRow = {
    "proxy-wrong", ProxyWrong, false,
    "The proxy set for this program does not answer: ask your IT department for the right proxy "
    "address, or remove the proxy setting if this network needs none."};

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
// Its place: before "No connection", which it explains.
constexpr RuleRow kDirectBlockedRow = {
    "direct-blocked", DirectBlocked, false,
    "This network lets web traffic out only through the company's proxy: ask your IT department "
    "to let this program connect directly, or to set that proxy for programs that do not read "
    "the Windows settings."};

constexpr std::string_view kNoAdapterAdvice =
    "Turn Wi-Fi on, plug the network cable in, or turn flight mode off, then run the program "
    "again.";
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
      m.adaptersUp == 0 ? kNoAdapterAdvice : kNoRouteAdvice};
}
// Its place: before "No connection" and "No name resolves", which a machine without a network shows
// too.
constexpr RuleRow kNoNetworkRow = {"no-network", NoNetwork, false, kNoAdapterAdvice};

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
// Its place: after the rules that say why nothing connects (a proxy, no network).
constexpr RuleRow kNoConnectionRow = {
    "no-connection", NoConnection, false,
    "If websites do not open in a browser on this computer either, connect it to the network "
    "first; if they do, ask your IT department to let this program through the firewall."};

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
// Its place: after "No network"; before the rules of some names, which it says of all.
constexpr RuleRow kNoNameResolvesRow = {
    "no-name-resolves", NoNameResolves, false,
    "Restart the computer and the network's router, then run the program again; if nothing "
    "changes, ask your IT department to check this computer's name server (DNS) settings."};

// Before the rules of the servers' certificates, which a portal's own would read as: a guest
// network's sign-in page answers every plain-HTTP check (a redirect to its own host, or one
// page for all), and HTTPS meets it too: refused, or shown a certificate for none of the hosts
// asked for.
std::optional<Finding> SignInPage(const Facts& f) {
  const auto http = f.Where([](const Ran& r) { return !r.tls; });
  const auto https = f.Where([](const Ran& r) { return r.tls; });
  if (http.size() < 2 || https.empty()) {
    return std::nullopt;
  }
  const std::string& portal = f.portal;
  const bool redirected = !portal.empty();
  const Check& page = *http.front()->check;
  const bool onePage = All(http, [&page](const Ran& r) {
    const Check& c = *r.check;
    return c.verdict == Verdict::kSuccess && c.httpStatus == page.httpStatus &&
           c.bytes == page.bytes;
  });
  // What HTTPS met: the portal's own certificate, for another name as its line says. Where the
  // log does not say (an older checker), the redirect of every plain-HTTP check to the portal
  // stands for it; one page alone does not, as an inspecting product's certificate would read so.
  std::string shown;
  const bool metPortal = std::all_of(https.begin(), https.end(), [&](const Ran* r) {
    const Check& c = *r->check;
    if (r->green) {
      return false;
    }
    if (c.chain.empty()) {
      return c.errorCode == kCouldNotConnect || c.errorCode == kOperationTimedOut ||
             c.errorCode == kSslConnectError;
    }
    if (r->names == CertificateNames::kForAnotherName) {
      shown = ", shown a certificate for other names: " + c.certificateNames;
    } else if (shown.empty()) {
      shown = ", shown a certificate of CN=" + c.chain.front().subjectName +
              " (its names were not logged)";
    }
    return (c.errorCode == kPeerFailedVerification || c.errorCode == kSslConnectError) &&
           (ForAnotherName(*r) || (r->names == CertificateNames::kNotLogged && redirected));
  });
  if ((!redirected && !onePage) || !metPortal) {
    return std::nullopt;
  }
  std::vector<std::string> evidence = {
      redirected
          ? std::to_string(http.size()) + " HTTP checks redirected to " + portal
          : std::to_string(http.size()) + " HTTP checks answered with one page: HTTP " +
                std::to_string(page.httpStatus) + ", " + std::to_string(page.bytes) + " bytes",
      std::to_string(https.size()) + " HTTPS checks red" +
          (shown.empty() ? std::string(" without a certificate") : shown)};
  // The strongest sign: every name leads to one address.
  std::set<std::string> addresses;
  for (const Ran* rp : f.ran) {
    const Ran& r = *rp;
    addresses.insert(r.resolvedTo.begin(), r.resolvedTo.end());
    if (addresses.size() > 1) {
      break;
    }
  }
  if (addresses.size() == 1) {
    evidence.push_back("every name resolves to " + *addresses.begin());
  }
  return Finding{"A sign-in page holds this network's traffic" +
                     (portal.empty() ? std::string() : " (" + portal + ")") +
                     ", as guest networks do until someone signs in: it answers for every site.",
                 evidence, f.Where([](const Ran& r) { return !r.green || !r.tls; })};
}
// Its place: before the certificate rules, which its certificate would read as.
constexpr RuleRow kSignInPageRow = {
    "sign-in-page", SignInPage, false,
    "Open a web browser, sign in to this network on the page it shows (or accept its terms), "
    "then run the program again."};

constexpr std::string_view kHttpsPortClosedAdvice =
    "This network's firewall lets only plain web traffic out: ask your IT department to open "
    "secure web traffic (HTTPS) for this computer, or for the address of the proxy to use.";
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
        tls ? kHttpsPortClosedAdvice : kHttpPortClosedAdvice};
  }
  return std::nullopt;
}

std::optional<Finding> PortRefused(const Facts& f) {
  return PortClosed(f, true);
}
std::optional<Finding> PortBlocked(const Facts& f) {
  return PortClosed(f, false);
}
// Their place: after "A sign-in page", which refuses HTTPS too while it answers plain HTTP with
// one page for all; before the rules of some hosts, which a closed port would read as.
constexpr RuleRow kPortRefusedRow = {"port-refused", PortRefused, false, kHttpsPortClosedAdvice};
constexpr RuleRow kPortBlockedRow = {"port-blocked", PortBlocked, false, kHttpsPortClosedAdvice};

constexpr std::string_view kClockBehindAdvice =
    "This computer's date and time are behind: set them correctly (or let the computer set them "
    "automatically), then run the program again.";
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
                   evidence, refused, behind ? kClockBehindAdvice : kClockAheadAdvice};
  }
  return std::nullopt;
}
// Its place: before the inspection rules: certificates refused for their dates, not their issuer.
constexpr RuleRow kClockWrongRow = {"clock-wrong", ClockWrong, false, kClockBehindAdvice};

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
// Its place: after the sign-in page and the clock, whose refused certificates it would read as its
// own; before "some hosts", which it says of all.
// An issuer the table of products does not know: an antivirus on this computer or a company's
// product alike.
constexpr RuleRow kTlsInspectionRow = {
    "tls-inspection", TlsInspection, false,
    "A security product on this computer or its network opens secure connections to inspect "
    "them, and this program does not trust it: if an antivirus on this computer scans secure "
    "(HTTPS) connections, turn that off in its settings or add {hosts} as exceptions there; on a "
    "company's network, ask your IT department to exempt these hosts from its TLS inspection."};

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
// Its place: before "blocked", which inspected hosts would read as.
constexpr RuleRow kSomeHostsInspectedRow = {
    "some-hosts-inspected", SomeHostsInspected, false,
    "A security product on this computer or its network opens the secure connections to some "
    "sites, and this program does not trust it: if an antivirus on this computer scans secure "
    "(HTTPS) connections, turn that off in its settings or add {hosts} as exceptions there; on a "
    "company's network, ask your IT department to exempt these hosts from its TLS inspection."};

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
// Their place: after the inspection rules, which a shared authority names.
constexpr RuleRow kBundleNotShippedRow = {
    "bundle-not-shipped", BundleNotShipped, false,
    "The file cacert.pem beside the program was changed or is out of date: unpack the program's "
    "download again into a new folder and start the program from there."};
constexpr RuleRow kIssuerUnknownRow = {
    "issuer-unknown", IssuerUnknown, false,
    "The site {hosts} shows a certificate from an authority this program does not know, and a "
    "fresh copy of the program would not know it either: ask your IT department whether "
    "something on this network replaces that site's certificate, and if nothing does, send this "
    "log to the maker's support."};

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
// Its place: before "blocked", which cut hosts would read as.
constexpr RuleRow kHandshakesCutRow = {
    "handshakes-cut", HandshakesCut, false,
    "A filter on this network cuts the secure connections to {hosts}: ask your IT department to "
    "allow these addresses in their web filter or firewall."};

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
// Its place: after the certificate rules (a host that shows a certificate for its name is served
// there, not filtered); before "blocked".
constexpr RuleRow kDnsFilterRow = {
    "dns-filter", DnsFilter, false,
    "A filter in this network's name servers (DNS) hides {hosts}: ask your IT department to "
    "allow these addresses there, or in the security product on this computer."};

// The maker's hosts alone red, each because the name servers answered that its name does not
// exist, while every other name resolves: the name servers' own answer, not a block.
std::optional<Finding> MakersNamesNotFound(const Facts& f) {
  const auto makers = f.Where([](const Ran& r) { return IsMakersHost(r.host); });
  const auto others = f.Where([](const Ran& r) { return !IsMakersHost(r.host); });
  if (makers.empty() || others.empty() ||
      !All(makers, [](const Ran& r) { return !r.green && r.ending == Ending::kNameNotFound; }) ||
      !All(others, [](const Ran& r) { return r.green; })) {
    return std::nullopt;
  }
  const std::string& dns = f.run.machine.dnsServers;
  return Finding{
      "The maker's host names are not found: the name servers answer that they do not "
      "exist, and every other name resolves: " +
          Hosts(makers) + ".",
      {"DNS servers: " + (dns.empty() ? std::string("not in the log") : dns),
       CodeLine(makers, kCouldNotResolveHost) + ": no such name",
       std::to_string(others.size()) + " other checks green"},
      makers};
}
// Its place: before "blocked", which the maker's unresolved names were read as, and before "some
// names do not resolve", which it says more closely.
constexpr RuleRow kMakersNamesNotFoundRow = {
    "makers-names-not-found", MakersNamesNotFound, false,
    "This computer's name servers (DNS) say the maker's sites do not exist, while they find every "
    "other site: ask your IT department whether a filter in them hides {hosts}."};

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
      !All(others, [](const Ran& r) { return r.check->verdict == Verdict::kSuccess; })) {
    return std::nullopt;
  }
  const std::string how = All(makers, [](const Ran& r) { return r.refusedLine; })
                              ? "their connections are refused"
                          : All(makers, [](const Ran& r) { return !r.refusedLine; })
                              ? "their connections get no answer"
                              : "their connections are refused or get no answer";
  return Finding{"The maker's own services are blocked: " + how +
                     ", while every other site is "
                     "reached.",
                 {"red: " + Hosts(makers), std::to_string(others.size()) + " other checks green"},
                 makers};
}
// Its place: after the inspection, cut-handshake and DNS-filter rules and the maker's names not
// found, each a closer reading of the maker's red hosts.
constexpr RuleRow kMakersBlockedRow = {
    "makers-blocked", MakersBlocked, false,
    "Something on this network blocks the maker's sites while the others work: ask your IT "
    "department to allow {hosts} in their firewall or web filter."};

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
// Its place: after "No name resolves" and the DNS filter, which say more.
constexpr RuleRow kSomeNamesDoNotResolveRow = {
    "some-names-do-not-resolve", SomeNamesDoNotResolve, false,
    "This computer's name servers (DNS) do not find {hosts}: ask your IT department to check "
    "them, and whether a filter hides these addresses."};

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
// Its place: before "Timed out", which it is not.
constexpr RuleRow kTlsStallsRow = {
    "tls-stalls", TlsStalls, false,
    "If a VPN is on, turn it off and run the program again; if the trouble stays, ask your IT "
    "department to check the packet size (MTU) of the VPN or router on the way to {hosts}."};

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
// Its place: last: a connection that stood and did not answer, which no rule before explains.
constexpr RuleRow kTimedOutRow = {
    "timed-out", TimedOut, false,
    "Run the program again later, as {hosts} answered too slowly; if it happens again, send this "
    "log to the maker's support."};

// The rows in the order of this file, which is the order the rules are tried in.
constexpr const RuleRow* kRules[] = {
    &kProxyWantsSignInRow,
    &kFilterAnswersRow,
    &kProxyRefusesPlainHttpRow,
    &kAllPassedRow,
    &kCaBundleMissingRow,
    &kProxyCertificateRefusedRow,
    &kProxyRefusesMakersRow,
    &kProxyRefusesOwnerRow,
    &kProxyRefusesEveryHttpsRow,
    &kProxyRefusesSomeRow,
    &kProxyWrongRow,
    &kDirectBlockedRow,
    &kNoNetworkRow,
    &kNoConnectionRow,
    &kNoNameResolvesRow,
    &kSignInPageRow,
    &kPortRefusedRow,
    &kPortBlockedRow,
    &kClockWrongRow,
    &kTlsInspectionRow,
    &kSomeHostsInspectedRow,
    &kBundleNotShippedRow,
    &kIssuerUnknownRow,
    &kHandshakesCutRow,
    &kDnsFilterRow,
    &kMakersNamesNotFoundRow,
    &kMakersBlockedRow,
    &kSomeNamesDoNotResolveRow,
    &kTlsStallsRow,
    &kTimedOutRow,
};

static_assert(std::all_of(std::begin(kRules), std::end(kRules),
                          [](const RuleRow* row) { return !row->advice.empty(); }),
              "every cause has advice");

constexpr bool IdsAreDistinct() {
  for (std::size_t i = 0; i < std::size(kRules); ++i) {
    for (std::size_t j = i + 1; j < std::size(kRules); ++j) {
      if (kRules[i]->id == kRules[j]->id || kRules[i]->id.empty()) {
        return false;
      }
    }
  }
  return true;
}
static_assert(IdsAreDistinct(), "a script tells causes apart by their ids alone");

// Where no rule holds: the log goes to those who read each check.
constexpr std::string_view kNoCauseAdvice =
    "No common cause shows in this log: send it to the maker's support, who will look at each "
    "failed check.";

// The advice with the cause's hosts in place.
std::string AdviceFor(std::string_view advice, const std::vector<const Ran*>& covers) {
  std::string text(advice);
  constexpr std::string_view kHosts = "{hosts}";
  const std::size_t at = text.find(kHosts);
  if (at != std::string::npos) {
    text.replace(at, kHosts.size(), Hosts(covers));
  }
  return text;
}

// What happened to a red check no cause covers, with its own reason where the log gives one: a
// refused certificate's verify error and dates (or its names, where it is for another name), an
// HTTP status, the resolver's answer; else the code's meaning in the table's words, else
// libcurl's own text.
std::string WhatHappened(const Facts& f, const Ran& r) {
  const Check& c = *r.check;
  if (ForAnotherName(r)) {
    return "certificate for other names: " + c.certificateNames;
  }
  if (RefusedWithChain(c) && !c.verifyError.empty()) {
    const PresentedCertificate& leaf = c.chain.front();
    return "certificate refused: " + c.verifyError + " (valid " + leaf.validFrom + " to " +
           leaf.validTo + ")";
  }
  if (c.errorCode == kCouldNotResolveHost && !f.run.machine.dnsServers.empty()) {
    return std::string(MeaningOf(c.errorCode)) + " (DNS servers: " + f.run.machine.dnsServers + ")";
  }
  if (c.errorCode == kOperationTimedOut) {
    return "timed out: " + TimedOutStage(r);
  }
  const std::string_view meaning = MeaningOf(c.errorCode);
  if (!meaning.empty()) {
    return std::string(meaning);
  }
  if (c.httpStatus > 0 && (c.errorCode <= 0 || c.httpStatus >= 400)) {
    return "HTTP " + std::to_string(c.httpStatus);
  }
  if (!c.errorText.empty()) {
    return c.errorText;
  }
  return "failed, the log gives no reason";
}

}  // namespace

std::vector<CauseAdvice> CausesAndAdvice() {
  std::vector<CauseAdvice> causes;
  for (const RuleRow* row : kRules) {
    causes.push_back({row->id, row->advice});
  }
  return causes;
}

namespace {

// A cause as it may be said: its data, and what the first one shows beside its sentence.
struct Said {
  Cause cause;
  std::vector<std::string> evidence;
  std::optional<InspectingProduct> product;
  std::vector<std::size_t> covers;  // every check it covers, odd or not, 1-based
};

// The indices (into the run's checks) of these checks.
std::vector<std::size_t> IndicesOf(const std::vector<const Ran*>& checks) {
  std::vector<std::size_t> indices;
  for (const Ran* r : checks) {
    indices.push_back(r->number - 1);
  }
  return indices;
}

// A named pattern's finding as a cause: its facts are those its odd checks all share (how they
// ended first), its scope theirs.
Said NamedCause(const Facts& f, const RuleRow& row, Finding finding) {
  // The odd checks it explains: a check odd for its speed alone is the slow line's.
  std::vector<const Ran*> odd;
  for (const Ran* r : finding.covers) {
    const CheckOddness& oddness = f.engine.odd[r->number - 1];
    if (IsOdd(oddness) && oddness.why != Oddness::kSlow) {
      odd.push_back(r);
    }
  }
  Said said;
  said.cause.id = std::string(row.id);
  said.cause.named = true;
  const std::vector<std::size_t> indices = IndicesOf(odd);
  said.cause.facts = SharedFacts(f.engine, indices);
  if (!indices.empty()) {
    std::string owner;
    std::set<std::string_view> hosts;
    for (const Ran* r : odd) {
      hosts.insert(r->host);
    }
    std::string scope = ScopePhrase(ScopeOf(f.engine, indices, &owner), owner, hosts.size());
    scope[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(scope[0])));
    said.cause.scope = scope;
  }
  for (const Ran* r : odd) {
    said.cause.checks.push_back(r->number);
  }
  said.cause.sentence = std::move(finding.sentence);
  said.cause.advice =
      AdviceFor(!finding.productAdvice.empty() ? std::string_view(finding.productAdvice)
                : finding.advice.empty()       ? row.advice
                                               : finding.advice,
                finding.covers);
  said.evidence = std::move(finding.evidence);
  said.product = finding.product;
  for (const Ran* r : finding.covers) {
    said.covers.push_back(r->number);
  }
  return said;
}

// What happened to an odd check no cause covers: a red one's reason (WhatHappened), or what a
// green one's answer or speed was.
std::string WhatWasOdd(const Facts& f, const Ran& r, const CheckOddness& odd) {
  switch (odd.why) {
    case Oddness::kRefusingAnswer:
      return "answered HTTP " + std::to_string(r.status);
    case Oddness::kDiverted:
      return "redirected to " + r.foreignRedirect;
    case Oddness::kOnePage:
      return "answered with one page that answers for many owners' hosts";
    case Oddness::kSlow:
      return odd.slow == SlowPhase::kTls    ? "slow: a second or more in the TLS handshake"
             : odd.slow == SlowPhase::kWait ? "slow: a second or more before the first byte"
                                            : "slow: a second or more to connect";
    default:
      return WhatHappened(f, r);
  }
}

}  // namespace

Diagnosis Diagnose(const RunFacts& runFacts) {
  CountDiagnosis();
  const CauseRun engine = CauseRunOf(runFacts);
  Facts facts{*runFacts.run,     {},       runFacts.portal, runFacts.proxies,
              runFacts.settings, runFacts, engine};
  for (const CheckFacts& checkFacts : runFacts.checks) {
    if (checkFacts.check->verdict != Verdict::kUnfinished) {
      facts.ran.push_back(&checkFacts);
    }
  }
  // The named patterns first, in their order; then the engine's causes of the odd checks none of
  // them covers (the slow ones have the slow line).
  std::vector<Said> said;
  std::set<std::size_t> covered;
  for (const RuleRow* row : kRules) {
    std::optional<Finding> finding = row->rule(facts);
    if (!finding || (row->alone && !said.empty())) {
      continue;
    }
    Said named = NamedCause(facts, *row, std::move(*finding));
    // An "also" line says something of odd checks no cause before it explains.
    if (!said.empty() && !named.cause.checks.empty() &&
        std::all_of(named.cause.checks.begin(), named.cause.checks.end(),
                    [&](std::size_t number) { return covered.count(number) != 0; })) {
      continue;
    }
    said.push_back(std::move(named));
    covered.insert(said.back().covers.begin(), said.back().covers.end());
  }
  std::vector<std::size_t> open;
  for (const Ran* r : facts.ran) {
    const CheckOddness& odd = engine.odd[r->number - 1];
    if (IsOdd(odd) && odd.why != Oddness::kSlow && covered.count(r->number) == 0) {
      open.push_back(r->number - 1);
    }
  }
  for (Cause& cause : ComposedCauses(engine, open)) {
    Said composed;
    composed.covers = cause.checks;
    std::vector<const Ran*> checks;
    for (const std::size_t number : cause.checks) {
      checks.push_back(&runFacts.checks[number - 1]);
    }
    cause.advice = AdviceFor(cause.advice, checks);
    // How they ended, in the table's words: a line for each code, or for each status.
    std::vector<int> codes, statuses;
    for (const Ran* r : checks) {
      std::vector<int>& seen = r->green ? statuses : codes;
      const int value = r->green ? r->status : r->check->errorCode;
      if (std::find(seen.begin(), seen.end(), value) == seen.end()) {
        seen.push_back(value);
      }
    }
    for (const int code : codes) {
      std::vector<const Ran*> same;
      std::copy_if(checks.begin(), checks.end(), std::back_inserter(same),
                   [code](const Ran* r) { return !r->green && r->check->errorCode == code; });
      composed.evidence.push_back(CodeLine(same, code));
    }
    for (const int status : statuses) {
      const auto same = std::count_if(checks.begin(), checks.end(), [status](const Ran* r) {
        return r->green && r->status == status;
      });
      composed.evidence.push_back(std::to_string(same) + (same == 1 ? " check" : " checks") +
                                  " green with HTTP " + std::to_string(status) +
                                  " (an answer, so the rows stay green)");
    }
    if (!cause.contrast.empty()) {
      composed.evidence.push_back(cause.contrast + " (" +
                                  std::to_string(facts.ran.size() - checks.size()) +
                                  " other checks)");
    }
    composed.cause = std::move(cause);
    covered.insert(composed.covers.begin(), composed.covers.end());
    said.push_back(std::move(composed));
  }
  // By how many odd checks each explains; where as many, in the order found.
  std::stable_sort(said.begin(), said.end(), [](const Said& a, const Said& b) {
    return a.cause.checks.size() > b.cause.checks.size();
  });

  Diagnosis diagnosis;
  for (std::size_t i = 0; i < said.size(); ++i) {
    if (i == 0) {
      diagnosis.id = said[i].cause.id;
      diagnosis.sentence = said[i].cause.sentence;
      diagnosis.evidence = said[i].evidence;
      diagnosis.advice = said[i].cause.advice;
      diagnosis.product = said[i].product;
    } else {
      diagnosis.also.push_back(said[i].cause.sentence);
      diagnosis.alsoIds.push_back(said[i].cause.id);
    }
    diagnosis.causes.push_back(std::move(said[i].cause));
  }
  diagnosis.slow = SlowCause(engine);
  // The odd checks a cause or the slow line explains; the rest get lines of their own.
  std::set<std::size_t> explained;
  for (const Cause& cause : diagnosis.causes) {
    explained.insert(cause.checks.begin(), cause.checks.end());
  }
  if (diagnosis.slow) {
    explained.insert(diagnosis.slow->checks.begin(), diagnosis.slow->checks.end());
    if (!diagnosis.sentence.empty()) {
      diagnosis.evidence.push_back(diagnosis.slow->sentence);
    }
  }
  diagnosis.covered.assign(covered.begin(), covered.end());
  const auto red = facts.Red();
  // Where no rule holds too: the sentence gives only numbers, and a desk reads hosts.
  for (const Ran* r : facts.ran) {
    const CheckOddness& odd = engine.odd[r->number - 1];
    if (!IsOdd(odd)) {
      continue;
    }
    diagnosis.odd.push_back(r->number);
    if (explained.count(r->number) == 0) {
      const std::string who = r->tile ? r->host + " (" + r->check->name + ")" : r->host;
      diagnosis.unexplained.push_back(who + ": " + WhatWasOdd(facts, *r, odd));
      diagnosis.unexplainedGreen = diagnosis.unexplainedGreen || r->green;
    }
  }
  if (diagnosis.sentence.empty()) {
    // The red checks, or where none is red, the odd ones no cause explains (a green run is
    // all-passed where none but slow ones are odd).
    std::vector<std::size_t> numbers;
    for (const Ran* r : facts.ran) {
      const CheckOddness& odd = engine.odd[r->number - 1];
      if (red.empty() ? IsOdd(odd) && odd.why != Oddness::kSlow : !r->green) {
        numbers.push_back(r->number);
      }
    }
    if (numbers.empty()) {
      diagnosis.id = "nothing-ran";
      return diagnosis;  // nothing to say
    }
    diagnosis.id = "no-single-cause";
    diagnosis.sentence = std::string("No single cause found: see the ") +
                         (red.empty() ? "odd" : "red") + " checks " + CheckNumbersText(numbers) +
                         ".";
    diagnosis.advice = kNoCauseAdvice;
  }
  return diagnosis;
}

}  // namespace report
