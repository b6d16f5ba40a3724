/*
 * Turns the enum values and string values of a cause into English: facts, scopes, contrasts and
 * advice. The functions are pure lookups over constant tables and switches, so they share no
 * mutable state and need no order of calls. FactPhrase serves the facts: it picks a table or a
 * fixed prefix by the fact's kind, and a value the tables don't know comes out as it went in. The
 * scope, contrast and advice functions choose by enum value alone, save that advice for an
 * answered stage also looks at who answered.
 */
#include "report/cause_phrases.h"

#include <array>

namespace report {

namespace {

// One phrase for each ending, in the words a desk reads (never libcurl's).
struct EndingPhrase {
  Ending ending;
  std::string_view phrase;
};
// The size is written out by hand and must grow with the rows: a row too many does not compile,
// while a size too large adds a zeroed row with an empty phrase. Row order carries no meaning,
// since FactPhrase searches by name.
constexpr std::array<EndingPhrase, 17> kEndingPhrases = {{
    {Ending::kAnswered, "answered"},
    {Ending::kNameNotFound, "names not found: the name servers answer that no such name exists"},
    {Ending::kNameNoAnswer, "names not resolved: the name servers give no answer in time"},
    {Ending::kNameSinkhole, "names resolved to an address that leads nowhere"},
    {Ending::kNameSharedAddress, "names resolved to one address that many unrelated names share"},
    {Ending::kRefused, "the connection refused"},
    {Ending::kUnreachable, "the server unreachable: no route to it"},
    {Ending::kConnectTimedOut, "the connection timed out: nothing answered"},
    {Ending::kReset, "the connection reset"},
    {Ending::kTunnelRefused, "the proxy refuses the tunnel"},
    {Ending::kProxyUnreachable, "the proxy not reached"},
    {Ending::kHandshakeCut, "the TLS handshake cut after the connection stood"},
    {Ending::kHandshakeStalled, "the TLS handshake stalls after the connection stood"},
    {Ending::kCertificateRefused, "the certificate refused"},
    {Ending::kAnswerStalled, "connected, and the answer never came or stalled"},
    {Ending::kRedirected, "redirected to another owner's host, which answers in their place"},
    {Ending::kOther, "failed"},
}};

struct StagePhrase {
  Stage stage;
  std::string_view phrase;
};
// The kAnswer row alone names no stop: a check at that stage got past name, connection and
// handshake.
constexpr std::array<StagePhrase, 5> kStagePhrases = {{
    {Stage::kName, "stopped at the name"},
    {Stage::kConnect, "stopped at the connection"},
    {Stage::kTunnel, "stopped at the proxy"},
    {Stage::kHandshake, "stopped in the TLS handshake"},
    {Stage::kAnswer, "an answer came"},
}};

// Shared by the tables below, whose keys are the plain strings a Fact holds, not enum values.
struct ValuePhrase {
  std::string_view value, phrase;
};
// "proxy" here is the bare word; a value that goes on with a space and an address is caught in
// FactPhrase before this table is searched.
constexpr std::array<ValuePhrase, 4> kAnswererPhrases = {{
    {"nobody", "no answer from anyone"},
    {"server", "by their own server"},
    {"proxy", "by the proxy"},
    {"third-host", "by one page that answers for many owners' hosts"},
}};
// These phrases are fragments: FactPhrase puts "the certificate " before them, so "issuer" reads
// "the certificate refused for its issuer".
constexpr std::array<ValuePhrase, 3> kCertificatePhrases = {{
    {"issuer", "refused for its issuer"},
    {"name", "refused: made for another name"},
    {"dates", "refused for its dates"},
}};
constexpr std::array<ValuePhrase, 2> kFamilyPhrases = {{
    {"ipv4", "over IPv4"},
    {"ipv6", "over IPv6"},
}};
constexpr std::array<ValuePhrase, 2> kSchemePhrases = {{
    {"https", "over HTTPS"},
    {"http", "over plain HTTP"},
}};
constexpr std::array<ValuePhrase, 2> kKindPhrases = {{
    {"tile", "the application's tile requests"},
    {"page", "pages"},
}};

// Linear search by exact, case-sensitive match. It returns an owned copy, so the result doesn't
// depend on how long the caller's `value` lives.
template <std::size_t N>
std::string Lookup(const std::array<ValuePhrase, N>& table, std::string_view value) {
  for (const ValuePhrase& row : table) {
    if (row.value == value) {
      return std::string(row.phrase);
    }
  }
  // An unknown value is its own phrase: "ftp" looked up among the schemes gives "ftp".
  return std::string(value);
}

}  // namespace

// Gives a lower-case fragment for use inside a sentence, or an empty string for a fact with no
// value, so that no prefix such as "hosts of " is left dangling.
std::string FactPhrase(const Fact& fact) {
  if (fact.value.empty()) {
    return {};
  }
  switch (fact.kind) {
    case FactKind::kStage:
      for (const StagePhrase& row : kStagePhrases) {
        // The fact holds the stage as text, so each row's enum is turned into its name and
        // compared; a name that matches no row leaves the switch and is returned raw below.
        if (StageName(row.stage) == fact.value) {
          return std::string(row.phrase);
        }
      }
      break;
    case FactKind::kEnding:
      for (const EndingPhrase& row : kEndingPhrases) {
        if (EndingName(row.ending) == fact.value) {
          return std::string(row.phrase);
        }
      }
      break;
    case FactKind::kRoute:
      // The value brings its own word "proxy", so the prefix stops at "the": "proxy HOST:PORT"
      // becomes "through the proxy HOST:PORT".
      return fact.value == "direct" ? std::string("directly")
                                    : "through the " + fact.value;  // "proxy HOST:PORT"
    case FactKind::kFamily:
      return Lookup(kFamilyPhrases, fact.value);
    case FactKind::kAnswerer:
      // rfind with position 0 can match only at the start, which makes it a prefix test. The
      // trailing space matters: "proxy HOST:PORT" keeps its address, while bare "proxy" goes on to
      // the table.
      if (fact.value.rfind("proxy ", 0) == 0) {
        return "by the " + fact.value;  // "proxy HOST:PORT"
      }
      return Lookup(kAnswererPhrases, fact.value);
    case FactKind::kStatus:
      return "answered " + fact.value;
    case FactKind::kCertificate:
      return "the certificate " + Lookup(kCertificatePhrases, fact.value);
    case FactKind::kIssuer:
      return "certificates issued by " + fact.value;
    case FactKind::kOwner:
      return "hosts of " + fact.value;
    case FactKind::kScheme:
      return Lookup(kSchemePhrases, fact.value);
    case FactKind::kHost:
      return "at " + fact.value;
    case FactKind::kKind:
      return Lookup(kKindPhrases, fact.value);
  }
  // Reached by stage and ending names without a row, and by a kind without a case above, such as
  // kSlow, whose value must therefore already read as a phrase.
  return fact.value;
}

// The kRedirected phrase with the host set into it, for callers that know where the checks were
// sent. The two wordings are separate literals, so a change to one must be made in the other.
std::string RedirectedPhrase(std::string_view host) {
  return "redirected to another owner's host, " + std::string(host) +
         ", which answers in their place";
}

// Capitalised because it opens a sentence. `owner` is read only for kOwner and `count` only for
// kHosts, where 12 gives "12 hosts"; the other scopes ignore both.
std::string ScopePhrase(ScopeKind scope, std::string_view owner, std::size_t count) {
  switch (scope) {
    case ScopeKind::kEvery:
      return "Every check";
    case ScopeKind::kHttps:
      return "Every HTTPS check";
    case ScopeKind::kHttp:
      return "Every plain-HTTP check";
    case ScopeKind::kMakers:
      return "The maker's hosts";
    case ScopeKind::kOwner:
      return "The hosts of " + std::string(owner);
    case ScopeKind::kTiles:
      return "The application's tile requests";
    case ScopeKind::kOneHost:
      return "One host";
    case ScopeKind::kHosts:
      return std::to_string(count) + " hosts";
  }
  return {};
}

// A fixed lower-case word for the scope, without owner or count. The view points at a literal, so
// it stays valid for the whole program.
std::string_view ScopeWord(ScopeKind scope) {
  switch (scope) {
    case ScopeKind::kEvery:
      return "every";
    case ScopeKind::kHttps:
      return "https";
    case ScopeKind::kHttp:
      return "http";
    case ScopeKind::kMakers:
      return "makers";
    case ScopeKind::kOwner:
      return "owner";
    case ScopeKind::kTiles:
      return "tiles";
    case ScopeKind::kOneHost:
      return "one-host";
    case ScopeKind::kHosts:
      return "hosts";
  }
  return {};
}

// Empty for kNone, so a caller can tell by the text alone that there is no contrast to add.
std::string_view ContrastPhrase(Contrast contrast) {
  switch (contrast) {
    case Contrast::kNone:
      return "";
    case Contrast::kOtherNamesResolve:
      return "every other name resolves";
    case Contrast::kOtherNamesElsewhere:
      return "every other name leads elsewhere";
    case Contrast::kOthersConnect:
      return "every other check connects";
    case Contrast::kOthersPassTheProxy:
      return "the other checks go through the proxy";
    case Contrast::kOtherHandshakesEnd:
      return "every other TLS handshake ends";
    case Contrast::kSameHostAnswers200:
      return "the same host's page answers 200";
    case Contrast::kOthersAnswer2xx:
      return "every other check is answered 2xx";
  }
  return "";
}

// The text is returned with {hosts} still in it; filling it in is left to the caller. The stage
// decides first, and `answerer` counts only at kAnswer: a check stopped at the name gets the DNS
// advice whoever answered.
std::string_view ComposedAdvice(Stage stage, std::string_view answerer) {
  switch (stage) {
    case Stage::kName:
      return "This computer's name servers (DNS) give no working address for {hosts}: ask your "
             "IT department to check them, and whether a filter there hides these names.";
    case Stage::kConnect:
      return "Something on this network stops the connections to {hosts}: ask your IT "
             "department to allow these addresses in their firewall.";
    case Stage::kTunnel:
      return "The company's proxy does not pass the connections to {hosts}: ask your IT "
             "department to allow these addresses in the proxy's policy.";
    case Stage::kHandshake:
      return "The secure connections to {hosts} fail while they are set up: ask your IT "
             "department whether a filter or a security product stands in their way.";
    // An answer alone doesn't tell whom to ask, so this case leaves the switch for the choice by
    // answerer below.
    case Stage::kAnswer:
      break;
  }
  if (answerer == "proxy") {
    return "The company's proxy answers for {hosts} in their place: ask your IT department to "
           "allow these addresses in the proxy's policy.";
  }
  return "{hosts} answer, but refuse or send elsewhere what this program asks: ask your IT "
         "department whether a web filter answers for them, and if none does, send this log to "
         "the maker's support.";
}

}  // namespace report
