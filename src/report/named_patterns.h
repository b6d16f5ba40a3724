// The named patterns of the diagnosis, and what they share. A named pattern is a cell of the grid
// of causes (docs/report.md): a small function of the run's facts (check_facts.h) that, where it
// holds, says its cause in its own words, with the lines of the log it rests on and the checks it
// covers. The patterns stand in files by family (patterns_proxy.cpp, patterns_answers.cpp,
// patterns_certificates.cpp, patterns_connections.cpp, patterns_names.cpp); their rows, in the
// order they are tried, each with its id, advice and why it stands where it does, in
// diagnosis.cpp's one table. The helpers below read a check in constant time, so each pattern
// takes linear time in the log.
//
// A caller may rely on: pure functions of the facts, which must outlive a Facts; texts from the
// log are shown text already; any thread. For diagnosis.cpp and the patterns alone.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/cause_engine.h"
#include "report/check_facts.h"
#include "report/interception_products.h"
#include "report/log_reader.h"

namespace report::patterns {

// A check that ran: the patterns ask only its facts.
using Ran = CheckFacts;

// What a pattern says where it holds.
struct Finding {
  std::string sentence;
  std::vector<std::string> evidence;
  std::vector<const Ran*> covers;  // the checks it explains
  // The advice for what it said, named, where its pattern can say two things; else its row's.
  std::string_view advice = {};
  // The inspecting product it names, and advice written for that product's user, which stands
  // in place of the above where it is not empty.
  std::optional<InspectingProduct> product = {};
  std::string productAdvice = {};
};

// The run as the patterns read it.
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

using Pattern = std::optional<Finding> (*)(const Facts&);

// ---- What the patterns share (pattern_helpers.cpp) ----

// "N checks: MEANING (code CODE)", in the table's words, or libcurl's where the table has none.
std::string CodeLine(const std::vector<const Ran*>& checks, int code);
// The hosts of these checks, each once, as the engine names them (HostsText).
std::string Hosts(const std::vector<const Ran*>& checks);
// Refused during the handshake with the chain the server sent in the log.
bool RefusedWithChain(const Check& c);
// The authority at the top of a chain, as the log names it: "CN=… O=…"; as a person names it;
// and the product whose inspection authority it is, by the table of inspecting products.
std::string IssuerOf(const std::vector<PresentedCertificate>& chain);
std::string WhoIssued(const std::vector<PresentedCertificate>& chain);
std::optional<InspectingProduct> ProductOf(const std::vector<PresentedCertificate>& chain);
// The product as a sentence names it, with where it runs ("the company's Zscaler cloud gateway").
std::string WhoInspects(const InspectingProduct& product);
std::string Capitalised(std::string text);
// The evidence line that names the product from its issuer.
std::string ProductLine(const std::vector<PresentedCertificate>& chain,
                        const InspectingProduct& product);
// How many hosts the one authority at the top of the checks' chains issued for; 0 for several.
std::size_t HostsUnderOneIssuer(const std::vector<const Ran*>& checks);
bool All(const std::vector<const Ran*>& checks, const std::function<bool(const Ran&)>& holds);
// Seconds since 1970 of "YYYY-MM-DD HH:MM:SS", or nullopt.
std::optional<long long> Seconds(const std::string& stamp);
bool ConnectionStood(const Ran& r);
// Its server (or its proxy) was reached: it is green, or a connection stood and its code is none
// that says none did (the name or the proxy's name not resolved, no connection).
bool Reached(const Ran& r);
// An HTTPS check whose connection stood and whose handshake never ended, with no certificate.
bool StoppedInHandshake(const Ran& r, int code);
// Where a check that ran out of time stopped, as the evidence says it.
std::string TimedOutStage(const Ran& r);
// A certificate for another name than the host asked for, as the log's line of its names says.
bool ForAnotherName(const Ran& r);
// A refused certificate an inspecting product made for the host.
bool Inspected(const Facts& f, const Ran& r);
// A filter's answer as a sentence names it: "403", "451" or "a redirect to HOST".
std::string AnswerText(const FilterAnswer& answer);
// How the user's settings (Windows) reach the web; empty when they name no proxy.
std::string SettingsProxy(const SystemSettingsProxy& settings);
// Every check ran and none got a connection; `red` gets the red checks.
bool NothingConnected(const Facts& f, std::vector<const Ran*>* red);
// An address a resolver gives for a name it hides; a check whose name resolved only to such.
bool Nowhere(const std::string& address);
bool ResolvedNowhere(const Ran& r);
// The machine line says no adapter but loopback is up, or no route leads out.
bool Disconnected(const Machine& machine);
// An HTTPS check whose tunnel the proxy refused with a status (not 407).
bool RefusedByProxy(const Ran& r);

// ---- The patterns, by family ----

// patterns_proxy.cpp
std::optional<Finding> ProxyWantsSignIn(const Facts& f);
std::optional<Finding> ProxyRefusesPlainHttp(const Facts& f);
std::optional<Finding> ProxyCertificateRefused(const Facts& f);
std::optional<Finding> ProxyRefusesMakers(const Facts& f);
std::optional<Finding> ProxyRefusesOwner(const Facts& f);
std::optional<Finding> ProxyRefusesEveryHttps(const Facts& f);
std::optional<Finding> ProxyRefusesSome(const Facts& f);
std::optional<Finding> ProxyWrong(const Facts& f);
std::optional<Finding> DirectBlocked(const Facts& f);
// patterns_answers.cpp
std::optional<Finding> FilterAnswers(const Facts& f);
std::optional<Finding> AllPassed(const Facts& f);
std::optional<Finding> SignInPage(const Facts& f);
// patterns_certificates.cpp
std::optional<Finding> CaBundleMissing(const Facts& f);
std::optional<Finding> ClockWrong(const Facts& f);
std::optional<Finding> TlsInspection(const Facts& f);
std::optional<Finding> SomeHostsInspected(const Facts& f);
std::optional<Finding> BundleNotShipped(const Facts& f);
std::optional<Finding> IssuerUnknown(const Facts& f);
// patterns_connections.cpp
std::optional<Finding> NoNetwork(const Facts& f);
std::optional<Finding> NoConnection(const Facts& f);
std::optional<Finding> PortRefused(const Facts& f);
std::optional<Finding> PortBlocked(const Facts& f);
std::optional<Finding> HandshakesCut(const Facts& f);
std::optional<Finding> MakersBlocked(const Facts& f);
std::optional<Finding> TlsStalls(const Facts& f);
std::optional<Finding> TimedOut(const Facts& f);
// patterns_names.cpp
std::optional<Finding> NoNameResolves(const Facts& f);
std::optional<Finding> DnsFilter(const Facts& f);
std::optional<Finding> MakersNamesNotFound(const Facts& f);
std::optional<Finding> SomeNamesDoNotResolve(const Facts& f);

}  // namespace report::patterns
