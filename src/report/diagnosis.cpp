#include "report/diagnosis.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string_view>

#include "report/cause_engine.h"
#include "report/check_facts.h"
#include "report/curl_codes.h"
#include "report/named_patterns.h"
#include "report/odd_checks.h"

// The diagnosis: the named patterns first, in the order of the table below, each over the facts
// of each check (check_facts.h); then the cause engine (cause_engine.h) over the odd checks none
// of them covers; the causes of both said by how many odd checks each explains. The table is the
// patterns' one ordered list: where two hold, the more specific comes first, and each row is whole
// (its id, its pattern, what a desk can send the customer, and why it stands where it does). The
// patterns themselves stand in files by family (named_patterns.h). Each check's facts are worked
// out once, so every pattern reads a check in constant time and the diagnosis takes linear time in
// the log, whatever it holds.

namespace report {

namespace {

using namespace curl_code;
using patterns::Finding;
using patterns::Ran;

// A pattern's row: where two patterns hold, the one tried first speaks first among equals. The
// advice is what a help desk can send the customer as it stands: for a person, not an engineer,
// so no error code and none of libcurl's words; "{hosts}" stands for the hosts the cause covers.
struct RuleRow {
  std::string_view id;  // Diagnosis::id: scripts key on it, so it never changes once shipped
  patterns::Pattern rule;
  bool alone;               // said only as the cause, never as "also"
  std::string_view advice;  // where the finding names none
  std::string_view why;     // why it stands where it does
};

// The named patterns, in the order they are tried.
constexpr RuleRow kRules[] = {
    {"proxy-wants-sign-in", patterns::ProxyWantsSignIn, false,
     "Ask your IT department to let this program through the proxy without a sign-in, or for a "
     "proxy user name and password to put in the proxy setting this program uses.",
     "first, before \"All checks passed\": its plain-HTTP rows can all be green"},
    {"filter-answers", patterns::FilterAnswers, false,
     "A web filter on this network blocks the maker's sites: ask your IT department to allow "
     "{hosts}.",
     "before \"All checks passed\": its rows are all green"},
    {"proxy-refuses-plain-http", patterns::ProxyRefusesPlainHttp, false,
     "The company's proxy refuses plain web traffic (HTTP): ask your IT department to allow "
     "plain web traffic through the proxy for {hosts}, or to let this program reach them "
     "directly.",
     "after the proxy's sign-in (407) and a filter that answers for the sites, each a closer "
     "reading of one answer for all; before \"All checks passed\", as its rows are green"},
    {"all-passed", patterns::AllPassed, true,
     "This computer reaches the maker's services and the other sites: if the application still "
     "fails, the cause lies in the application itself, so send its own message to the maker's "
     "support.",
     "said alone, and only where no pattern before it holds, as their rows can be green too"},
    {"ca-bundle-missing", patterns::CaBundleMissing, false,
     "Start the program from the folder it was unpacked to, where the file cacert.pem lies "
     "beside it; if that file is missing there, unpack the program's download again.",
     "before the proxy and certificate patterns: without a bundle every HTTPS check ends with 77 "
     "and shows nothing else"},
    {"proxy-certificate-refused", patterns::ProxyCertificateRefused, false,
     "Ask your IT department to add the company's own certificate for its proxy to this "
     "computer's certificate store, then run the program again.",
     "before any pattern of the servers' certificates, which the proxy's own would read as"},
    {"proxy-refuses-makers", patterns::ProxyRefusesMakers, false,
     "The company's proxy refuses the maker's sites: ask your IT department to allow {hosts} in "
     "the proxy's policy.",
     "after the proxy's sign-in and its certificate; before \"blocked\" and the cut handshakes, "
     "which a refused tunnel would read as: the proxy answered, and said no"},
    {"proxy-refuses-owner", patterns::ProxyRefusesOwner, false,
     "The company's proxy refuses these sites: ask your IT department to allow {hosts} in the "
     "proxy's policy.",
     "the same, for one other owner's HTTPS hosts"},
    {"proxy-refuses-every-https", patterns::ProxyRefusesEveryHttps, false,
     "The company's proxy refuses every secure connection: ask your IT department to allow "
     "secure web traffic (HTTPS) through the proxy for {hosts}.",
     "the same, for every HTTPS host"},
    {"proxy-refuses-some-hosts", patterns::ProxyRefusesSome, false,
     "The company's proxy refuses some of the sites this program checks: ask your IT department "
     "to allow {hosts} in the proxy's policy.",
     "the same, for hosts none of the scopes above names"},
    {"proxy-wrong", patterns::ProxyWrong, false,
     "The proxy set for this program does not answer: ask your IT department for the right proxy "
     "address, or remove the proxy setting if this network needs none.",
     "before \"Direct connections are blocked\" and \"No connection\": every check through a "
     "proxy variable meets the proxy first"},
    {"direct-blocked", patterns::DirectBlocked, false,
     "This network lets web traffic out only through the company's proxy: ask your IT department "
     "to let this program connect directly, or to set that proxy for programs that do not read "
     "the Windows settings.",
     "before \"No connection\", which it explains"},
    {"no-network", patterns::NoNetwork, false,
     "Turn Wi-Fi on, plug the network cable in, or turn flight mode off, then run the program "
     "again.",
     "before \"No connection\" and \"No name resolves\", which a machine without a network shows "
     "too"},
    {"no-connection", patterns::NoConnection, false,
     "If websites do not open in a browser on this computer either, connect it to the network "
     "first; if they do, ask your IT department to let this program through the firewall.",
     "after the patterns that say why nothing connects (a proxy, no network)"},
    {"no-name-resolves", patterns::NoNameResolves, false,
     "Restart the computer and the network's router, then run the program again; if nothing "
     "changes, ask your IT department to check this computer's name server (DNS) settings.",
     "after \"No network\"; before the patterns of some names, which it says of all"},
    {"sign-in-page", patterns::SignInPage, false,
     "Open a web browser, sign in to this network on the page it shows (or accept its terms), "
     "then run the program again.",
     "before the certificate patterns, which its certificate would read as"},
    {"port-refused", patterns::PortRefused, false,
     "This network's firewall lets only plain web traffic out: ask your IT department to open "
     "secure web traffic (HTTPS) for this computer, or for the address of the proxy to use.",
     "after \"A sign-in page\", which refuses HTTPS too while it answers plain HTTP with one page "
     "for all; before the patterns of some hosts, which a closed port would read as"},
    {"port-blocked", patterns::PortBlocked, false,
     "This network's firewall lets only plain web traffic out: ask your IT department to open "
     "secure web traffic (HTTPS) for this computer, or for the address of the proxy to use.",
     "the same, where the log does not say refused"},
    {"clock-wrong", patterns::ClockWrong, false,
     "This computer's date and time are behind: set them correctly (or let the computer set them "
     "automatically), then run the program again.",
     "before the inspection patterns: certificates refused for their dates, not their issuer"},
    {"tls-inspection", patterns::TlsInspection, false,
     "A security product on this computer or its network opens secure connections to inspect "
     "them, and this program does not trust it: if an antivirus on this computer scans secure "
     "(HTTPS) connections, turn that off in its settings or add {hosts} as exceptions there; on "
     "a company's network, ask your IT department to exempt these hosts from its TLS "
     "inspection.",
     "after the sign-in page and the clock, whose refused certificates it would read as its own; "
     "before \"some hosts\", which it says of all (the advice: for an issuer the table of "
     "products does not know, an antivirus on this computer or a company's product alike)"},
    {"some-hosts-inspected", patterns::SomeHostsInspected, false,
     "A security product on this computer or its network opens the secure connections to some "
     "sites, and this program does not trust it: if an antivirus on this computer scans secure "
     "(HTTPS) connections, turn that off in its settings or add {hosts} as exceptions there; on "
     "a company's network, ask your IT department to exempt these hosts from its TLS "
     "inspection.",
     "before \"blocked\", which inspected hosts would read as"},
    {"bundle-not-shipped", patterns::BundleNotShipped, false,
     "The file cacert.pem beside the program was changed or is out of date: unpack the "
     "program's download again into a new folder and start the program from there.",
     "after the inspection patterns, which a shared authority names"},
    {"issuer-unknown", patterns::IssuerUnknown, false,
     "The site {hosts} shows a certificate from an authority this program does not know, and a "
     "fresh copy of the program would not know it either: ask your IT department whether "
     "something on this network replaces that site's certificate, and if nothing does, send "
     "this log to the maker's support.",
     "beside \"cacert.pem is not the one\": the same refusals, where the shipped bundle lacks an "
     "issuer too, so that no advice proposes a fresh bundle"},
    {"handshakes-cut", patterns::HandshakesCut, false,
     "A filter on this network cuts the secure connections to {hosts}: ask your IT department to "
     "allow these addresses in their web filter or firewall.",
     "before \"blocked\", which cut hosts would read as"},
    {"dns-filter", patterns::DnsFilter, false,
     "A filter in this network's name servers (DNS) hides {hosts}: ask your IT department to "
     "allow these addresses there, or in the security product on this computer.",
     "after the certificate patterns (a host that shows a certificate for its name is served "
     "there, not filtered); before \"blocked\""},
    {"makers-names-not-found", patterns::MakersNamesNotFound, false,
     "This computer's name servers (DNS) say the maker's sites do not exist, while they find "
     "every other site: ask your IT department whether a filter in them hides {hosts}.",
     "before \"blocked\", which the maker's unresolved names were read as, and before \"some "
     "names do not resolve\", which it says more closely"},
    {"makers-blocked", patterns::MakersBlocked, false,
     "Something on this network blocks the maker's sites while the others work: ask your IT "
     "department to allow {hosts} in their firewall or web filter.",
     "after the inspection, cut-handshake and DNS-filter patterns and the maker's names not "
     "found, each a closer reading of the maker's red hosts"},
    {"some-names-do-not-resolve", patterns::SomeNamesDoNotResolve, false,
     "This computer's name servers (DNS) do not find {hosts}: ask your IT department to check "
     "them, and whether a filter hides these addresses.",
     "after \"No name resolves\", the DNS filter and the maker's names, which say more"},
    {"tls-stalls", patterns::TlsStalls, false,
     "If a VPN is on, turn it off and run the program again; if the trouble stays, ask your IT "
     "department to check the packet size (MTU) of the VPN or router on the way to {hosts}.",
     "before \"Timed out\", which it is not"},
    {"timed-out", patterns::TimedOut, false,
     "Run the program again later, as {hosts} answered too slowly; if it happens again, send "
     "this log to the maker's support.",
     "last: a connection that stood and did not answer, which no pattern before explains"},
};

static_assert(std::all_of(std::begin(kRules), std::end(kRules),
                          [](const RuleRow& row) {
                            return !row.advice.empty() && !row.why.empty();
                          }),
              "every cause has advice, and a reason for its place");

constexpr bool IdsAreDistinct() {
  for (std::size_t i = 0; i < std::size(kRules); ++i) {
    for (std::size_t j = i + 1; j < std::size(kRules); ++j) {
      if (kRules[i].id == kRules[j].id || kRules[i].id.empty()) {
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
    text.replace(at, kHosts.size(), patterns::Hosts(covers));
  }
  return text;
}

// What happened to a red check no cause covers, with its own reason where the log gives one: a
// refused certificate's verify error and dates (or its names, where it is for another name), an
// HTTP status, the resolver's answer; else the code's meaning in the table's words, else
// libcurl's own text.
std::string WhatHappened(const patterns::Facts& f, const Ran& r) {
  const Check& c = *r.check;
  if (patterns::ForAnotherName(r)) {
    return "certificate for other names: " + c.certificateNames;
  }
  if (patterns::RefusedWithChain(c) && !c.verifyError.empty()) {
    const PresentedCertificate& leaf = c.chain.front();
    return "certificate refused: " + c.verifyError + " (valid " + leaf.validFrom + " to " +
           leaf.validTo + ")";
  }
  if (c.errorCode == kCouldNotResolveHost && !f.run.machine.dnsServers.empty()) {
    return std::string(MeaningOf(c.errorCode)) + " (DNS servers: " + f.run.machine.dnsServers + ")";
  }
  if (c.errorCode == kOperationTimedOut) {
    return "timed out: " + patterns::TimedOutStage(r);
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
  for (const RuleRow& row : kRules) {
    causes.push_back({row.id, row.advice});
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
Said NamedCause(const patterns::Facts& f, const RuleRow& row, Finding finding) {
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
  said.cause.facts = SmallestFacts(f.engine, indices, finding.sentence);
  if (!indices.empty()) {
    std::string owner;
    std::set<std::string_view> hosts;
    for (const Ran* r : odd) {
      hosts.insert(r->host);
    }
    const ScopeKind kind = ScopeOf(f.engine, indices, &owner);  // sets the owner first
    std::string scope = ScopePhrase(kind, owner, hosts.size());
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
std::string WhatWasOdd(const patterns::Facts& f, const Ran& r, const CheckOddness& odd) {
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
  patterns::Facts facts{*runFacts.run,     {},       runFacts.portal, runFacts.proxies,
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
  for (const RuleRow& row : kRules) {
    std::optional<Finding> finding = row.rule(facts);
    if (!finding || (row.alone && !said.empty())) {
      continue;
    }
    Said named = NamedCause(facts, row, std::move(*finding));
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
      // A time limit's line says where they stopped, as the named time-outs' do (one group
      // ended one way, so at one stage).
      composed.evidence.push_back(
          patterns::CodeLine(same, code) +
          (code == kOperationTimedOut ? ": " + patterns::TimedOutStage(*same.front()) : ""));
    }
    // Who gave a green check's answer, and the proxy a tunnel was refused by: what the
    // sentence's set need not say.
    const auto from = [](const Ran& r) {
      return r.answerer == Answerer::kServer ? std::string(" from their own servers")
             : r.route.viaProxy              ? " from the proxy " + r.route.proxy
                                             : std::string(" from the proxy");
    };
    for (const int status : statuses) {
      const auto same = std::count_if(checks.begin(), checks.end(), [status](const Ran* r) {
        return r->green && r->status == status;
      });
      const Ran& first = **std::find_if(checks.begin(), checks.end(), [status](const Ran* r) {
        return r->green && r->status == status;
      });
      composed.evidence.push_back(std::to_string(same) + (same == 1 ? " check" : " checks") +
                                  " green with HTTP " + std::to_string(status) + from(first) +
                                  " (an answer, so the rows stay green)");
    }
    std::set<std::string> proxies;
    for (const Ran* r : checks) {
      proxies.insert(r->route.viaProxy ? r->route.proxy : std::string());
    }
    if (proxies.size() == 1 && !proxies.begin()->empty()) {
      const bool refused = std::all_of(checks.begin(), checks.end(), [&](const Ran* r) {
        return r->ProxyRefusedConnect() && r->status == checks.front()->status;
      });
      composed.evidence.push_back(
          std::to_string(checks.size()) + " checks through the proxy " + *proxies.begin() +
          (refused ? ", which answered " + std::to_string(checks.front()->status) + " to CONNECT"
                   : std::string()));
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
  MostChecksFirst(&said, [](const Said& s) { return s.cause.checks.size(); });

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
