// What one check of a run came to, worked out once from its block in the log, for the diagnosis
// and the report's model alike: its number, scheme, host and port, TLS or not, a tile request or
// not, through a proxy or direct, and how far it got (the addresses its name resolved to, whether
// the connection stood and the handshake ended, whether a connection was refused, the HTTP status
// and who answered it, the hosts it was redirected to and the first foreign one, what the log says
// of the server certificate's names, the time of each phase), and the facts a cause may name: the
// stage it reached and how it ended there, why a certificate was refused and by whose issuer,
// each attempt's address and family, the route libcurl took (from its own account, never by
// matching no_proxy again), who answered, the page's size and digest, its host's owner.
// libcurl's words these rest on stand in curl_lines.h, and no rule or view reads libcurl's
// account itself: they read these facts. docs/report.md lists each fact with its log lines.
//
// The run's facts (RunFacts: every check's, and the run's own, such as the sign-in page's host and
// each scheme's proxy variable) are the one road's second step: the log reader, then FactsOf(run),
// then Diagnose(facts), then ViewOf, whose view every view formats. Which hosts belong together
// is owners.h's one rule.
//
// A caller may rely on: each check's facts cost one pass over its block and bounded memory
// beyond the addresses and redirects it names (at most kMaxRedirects redirects kept); nothing
// here throws but std::bad_alloc. The facts point into the run, which must outlive them.
// conncheck-report works each check's facts out once for each reading of a log (WorkDone counts
// it, and a test holds the program to it).
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/log_reader.h"

namespace report {

// libcurl follows 30 redirects at most (CURLOPT_MAXREDIRS' limit in the checker); more lines are
// not its own.
inline constexpr std::size_t kMaxRedirects = 30;

// What the log says of a refused server certificate's names: for the host asked for, for another
// name, or nothing (a log of a checker that logged the names of a chain that holds alone).
enum class CertificateNames { kNotLogged, kForTheHost, kForAnotherName };

// Who gave a check's HTTP status.
enum class Answerer {
  kNobody,          // no status: no connection, or the transfer ended before an answer
  kServer,          // the server, directly or through a proxy's tunnel
  kProxyToConnect,  // the proxy, refusing the tunnel an HTTPS check asked for with CONNECT
  // The proxy, to a plain-HTTP request sent through it: its own answer (a 407, a policy's 403) or
  // the server's that it passed on; the log cannot tell these apart.
  kProxyToRequest,
};

// How far a check got: the last stage it reached (its ending is at this stage). A check through a
// proxy meets the proxy at kTunnel, whatever its scheme: the proxy stands between it and its
// server alike.
enum class Stage { kName, kConnect, kTunnel, kHandshake, kAnswer };

// How a check ended at its stage (kAnswered: an answer came; its status says more).
enum class Ending {
  kAnswered,
  // the name
  kNameNotFound,       // the resolver answered at once that there is no such name
  kNameNoAnswer,       // the resolver gave no answer in time (or none reached it)
  kNameSinkhole,       // resolved to 0.0.0.0, ::, a loopback or other nowhere address
  kNameSharedAddress,  // resolved to one address that many of the run's unrelated names share
  // the connection
  kRefused,
  kUnreachable,
  kConnectTimedOut,
  kReset,
  // a proxy's tunnel
  kTunnelRefused,     // the proxy answered CONNECT with a status (CheckFacts::status)
  kProxyUnreachable,  // the proxy itself could not be resolved or reached
  // the handshake
  kHandshakeCut,
  kHandshakeStalled,
  kCertificateRefused,  // CheckFacts::certificate says why
  // after an answer began
  kAnswerStalled,  // connected, handshake done, no (complete) answer in time
  // An answer came, not refusing (below 400), from the host of another owner it was redirected
  // to (CheckFacts::foreignRedirect): a filter's block page or a sign-in page answered in its
  // server's place. A run fact: FactsOf(run) alone knows the run's hosts.
  kRedirected,
  kOther,  // none of these: libcurl's code and text say it
};

// Why a server certificate was refused.
enum class CertificateWhy { kNone, kIssuer, kName, kDates };
// Of a connection attempt: the family of the address libcurl tried.
enum class Family { kUnknown, kIPv4, kIPv6 };

// The route libcurl took, from its own account of the transfer (never by matching no_proxy
// again, which could disagree with libcurl).
struct Route {
  bool viaProxy = false;
  std::string proxy;     // "HOST:PORT" as libcurl names it; empty when direct
  std::string variable;  // the proxy variable that named it, or why direct ("no_proxy", "none set")
  bool operator==(const Route&) const = default;
};

// The time of each phase of a check, in milliseconds, from the figures libcurl gave (its connect,
// pre transfer, start transfer and total times).
struct Phases {
  double connectMs = 0;  // the name's resolution and the connection (to the proxy, through one)
  // Pre transfer less connect: the TLS handshake (and, through a proxy, its CONNECT); for plain
  // HTTP libcurl's own work.
  double tlsMs = 0;
  double waitMs = 0;       // start transfer less pre transfer: to 100 ms, as start transfer is
  double firstByteMs = 0;  // start transfer, from the transfer's start: to 100 ms
  double totalMs = 0;      // to 100 ms
  bool preTransferTimed = false;  // libcurl gave a pre transfer time: its handshake ended
  bool firstByteTimed = false;    // libcurl gave a start transfer time: a first byte came
  // The connection stood (libcurl's account) though libcurl gave 0 for its connect time: connect
  // and TLS are unknown, not 0, and so is the wait, which is counted from their end.
  bool unreported = false;
  // A time of the log's is no real figure (not finite, or more digits than any): connect, TLS
  // and wait are unknown; so is the total when its own time is (totalMs NaN).
  bool unknownFigure = false;
};

// What a filter answered for a green check instead of its server: a 403 or a 451, or a redirect
// to a host that is neither the check's own site nor one the run checks (its foreign redirect);
// none where the server answered. A value, compared as one.
struct FilterAnswer {
  int status = 0;          // 403 or 451; 0 for a redirect or none
  std::string redirectTo;  // the host redirected to; empty for a status or none
  bool None() const { return status == 0 && redirectTo.empty(); }
  bool operator==(const FilterAnswer&) const = default;
};

struct CheckFacts {
  const Check* check = nullptr;
  std::size_t number = 0;  // 1-based, as the table shows it
  std::string scheme;      // of its address, in lower case ("https" for a tile request); or empty
  std::string host;        // of its address; the tile service's for a tile request
  // TLS, the one answer the rules and the table give: its address (or its name, where it never
  // started) names the scheme https, in either case as libcurl reads it, or it is a tile request
  // (by the run's tile flag), which the tile service serves over HTTPS. Plain HTTP has no TLS
  // phase; its pre transfer time minus its connect time is libcurl's own work.
  bool tls = false;
  bool tile = false;  // a tile request, named by its place: all go to one host
  bool green = false;
  // It went through a proxy: libcurl's account names the proxy variable it used, or, in a run
  // whose accounts name none (a log written without them), the run sets one for its scheme
  // (FactsOf(run) alone knows the run's).
  bool viaProxy = false;
  std::set<std::string> resolvedTo;  // the addresses libcurl tried before any redirect
  bool connected = false;            // the connection stood (libcurl's figure or its account)
  bool connectedLine = false;        // libcurl's account says so ("Connected to ")
  bool handshakeEnded = false;       // its figure, or "SSL connection using "
  Answerer answerer = Answerer::kNobody;
  int status = 0;            // the HTTP status of whoever answered; 0 for nobody
  int port = 0;              // of its address: the one given, else its scheme's (443, 80)
  bool refusedLine = false;  // libcurl's account says the connection was refused
  std::vector<std::string> redirectHosts;  // in order, at most kMaxRedirects
  // The first host it was redirected to that is neither its own site nor a host the run checks:
  // where a filter or a sign-in page sent it. Empty when none; FactsOf(run) alone knows the run's
  // hosts.
  std::string foreignRedirect;
  FilterAnswer filterAnswer;  // FactsOf(run) alone knows it, from the foreign redirect
  CertificateNames names = CertificateNames::kNotLogged;
  Phases phases;
  std::size_t lastTry = 0;  // where its last connection attempt starts in its account, or 0

  // How far it got and how it ended there.
  Stage stage = Stage::kName;
  Ending ending = Ending::kOther;
  CertificateWhy certificate = CertificateWhy::kNone;  // for kCertificateRefused
  // The refused chain's top issuer as the log names it, "CN=... O=..."; empty where none.
  std::string issuer;
  Family family = Family::kUnknown;         // of its last connection attempt
  std::vector<Family> familiesTried;        // of each attempt, in order, before any redirect
  std::vector<std::string> addressesTried;  // each attempt's address, in order, before any redirect
  Route route;
  std::string owner;  // OwnerOf(host)
  // One address or one page answered for many owners' hosts (a run fact: FactsOf(run) alone
  // knows it).
  bool answererIsThirdHost = false;
  long long pageBytes = -1;  // the answer's body's size; -1 without an answer (or unknown)
  // The answer's body's SHA-256 as the log gives it; empty without an answer or such a line.
  std::string bodyDigest;
  std::string redirectTo;  // the host of its first redirect; empty when none

  // The proxy refused its tunnel with `status` (0: any status).
  bool ProxyRefusedConnect(int refusal = 0) const {
    return answerer == Answerer::kProxyToConnect && (refusal == 0 || status == refusal);
  }
};

// The facts of one check, numbered `number`, as its own block gives them (its foreign redirect
// and a proxy its account does not name need the run's).
CheckFacts FactsOf(const Check& check, std::size_t number, bool tile);

// How much work the report has done in this process: the runs the log reader read (and their
// checks), the checks whose facts were worked out, the runs diagnosed. For the tests that hold
// each check's facts and each run's diagnosis to once for each reading of a log.
struct WorkCounts {
  std::size_t runsRead = 0, checksRead = 0, checkFacts = 0, diagnoses = 0;
};
WorkCounts WorkDone();
void CountRead(const Run& run);  // the log reader's, for each run it reads
void CountDiagnosis();           // Diagnose's

// A count or size the log gave, or "unknown" where it gave none that is a figure (below 0).
std::string FigureText(long long value);

// The kinds of fact a cause may name, in the order a cause prefers them: how, before which.
enum class FactKind {
  kStage,
  kEnding,
  kRoute,
  kFamily,
  kAnswerer,
  kStatus,
  kCertificate,
  kIssuer,
  kOwner,
  kScheme,
  kHost,
  kKind,
};
inline constexpr std::size_t kFactKinds = 12;

// One fact of a check: its kind and a stable, comparable text of its value ("name-not-found",
// "proxy 10.0.0.1:3128", "403").
struct Fact {
  FactKind kind;
  std::string value;
  bool operator==(const Fact&) const = default;
};

// Every fact of a check, one per kind (value empty where the kind does not apply), in FactKind
// order: what causes group and contrast on.
std::vector<Fact> CauseFactsOf(const CheckFacts& facts);
std::string_view KindName(FactKind kind);  // "stage", "ending", ... as the docs and ids name them
// The stable texts of values, as CauseFactsOf gives them ("name", "name-not-found", "ipv6", ...).
std::string_view StageName(Stage stage);
std::string_view EndingName(Ending ending);
std::string_view CertificateWhyName(CertificateWhy why);
std::string_view FamilyName(Family family);

// Whether the machine line says there is a default route (for one address family).
enum class Known { kNotLogged, kYes, kNo, kUnknown };

// The proxy variable (name, value) the checks of each scheme go through, as libcurl picks it from
// those the run's machine line names (null when none): worked out once per run, in one pass over
// its variables, as a run may name any number of them.
struct RunProxies {
  const std::pair<std::string, std::string>* http = nullptr;
  const std::pair<std::string, std::string>* https = nullptr;
  const std::pair<std::string, std::string>* For(bool tls) const { return tls ? https : http; }
};
RunProxies ProxiesOf(const Machine& machine);

// A proxy variable as the machine's lines and the diagnosis's evidence both name it:
// "proxy variable NAME: VALUE".
std::string ProxyLine(const std::pair<std::string, std::string>& variable);

// How the user's own proxy settings (Windows) reach the web, as the machine's line names them:
// a proxy (HOST:PORT), a configuration script (its address, its query hidden) or automatic
// detection; all empty or false when they name none (or the log has no such line).
struct SystemSettingsProxy {
  std::string proxy, script;
  bool autoDetect = false;
};

// The facts of a run, the one reading of it the rules and every view share: each check's, worked
// out once with the run's tile flag, and what needs the whole run (each check's foreign
// redirect, and a proxy the run sets for a check's scheme).
struct RunFacts {
  const Run* run = nullptr;
  // Every check of the run, in run order; those that reached no verdict (a check cut short) are
  // the table's alone, and the run's facts above leave them out.
  std::vector<CheckFacts> checks;
  // The one host every plain-HTTP check (two or more) was redirected to, as a sign-in page does;
  // or empty.
  std::string portal;
  RunProxies proxies;            // the proxy variable of each scheme, as libcurl picks it
  SystemSettingsProxy settings;  // what the user's own proxy settings name
  // The checks green, and those failed, as the run's heading and the overview count them (a check
  // cut short is neither).
  int green = 0, red = 0;
  // Whether the machine has a default route for each address family, as its lines say.
  Known defaultRouteV4 = Known::kNotLogged, defaultRouteV6 = Known::kNotLogged;
  std::vector<std::string> dnsServers;  // as the machine line names them, in its order
  std::vector<std::string> adapters;    // each adapter as the network line names it
  int adaptersUp = -1;                  // up beyond loopback; -1 not logged
  // The hosts libcurl reaches directly, as the machine line gives no_proxy (NO_PROXY); empty
  // where neither is set. What explains a direct route: the route itself is libcurl's account.
  std::string noProxy;
  // The issuers of the refused chains (CheckFacts::issuer), each once, in the order first met.
  std::vector<std::string> refusedIssuers;
  // Whether the CA bundle this program ships holds a certificate whose subject is `issuer`
  // ("CN=... O=...", as CheckFacts::issuer names it): whether a fresh cacert.pem would help.
  bool ShippedBundleHolds(std::string_view issuer) const;
};

RunFacts FactsOf(const Run& run);

// The texts of libcurl's account that say why a check failed: those from its last connection
// attempt ("Trying ...") on, or its last ones when it made none; at most `limit`; never libcurl's
// closing of the connection, which ends every failed transfer alike.
std::vector<std::string> WhyItFailed(const CheckFacts& facts, std::size_t limit = 6);

// Check numbers as the diagnosis and the views name them: runs of three or more as a range
// ("#3, #5-#17").
std::string CheckNumbersText(const std::vector<std::size_t>& numbers);

}  // namespace report
