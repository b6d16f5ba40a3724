#include "report/named_patterns.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "report/curl_codes.h"
#include "shared/text.h"

// What the named patterns share: their readings of a check, each in constant time, and their
// ways of naming hosts, codes, authorities and products.

namespace report::patterns {

using namespace curl_code;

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

namespace {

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

}  // namespace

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

bool Reached(const Ran& r) {
  const int code = r.check->errorCode;
  return r.green || (ConnectionStood(r) && code != kCouldNotResolveHost &&
                     code != kCouldNotResolveProxy && code != kCouldNotConnect);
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

bool RefusedByProxy(const Ran& r) {
  return r.tls && !r.green && r.ProxyRefusedConnect() && r.status >= 400 && r.status != 407;
}

}  // namespace report::patterns
