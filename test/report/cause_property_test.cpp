// The cause engine against an oracle of its own: thousands of runs, each generated from a cause
// the generator chose (cause_runs.h: a named pattern or an ending and a scope, with unrelated
// noise), written as the checker logs them and read by the log reader, FactsOf and Diagnose as
// conncheck-report reads a log. For each run the test holds, by an evaluator of its own over the
// checks' facts (each kind's value worked out here from CheckFacts' fields, never by the engine's
// CauseFactsOf or evaluator):
// - the facts say what the generator wrote, kind by kind, check by check;
// - the odd checks are the cause's and the noise's, and only those;
// - every clause of every cause (the slow line's too) holds for every check the cause names; a
//   cause names at most three, that no normal check holds all of; none says a scope without a
//   how, or a scope cut short, or names in its sentence an issuer or a status that no clause of
//   it says; no odd check is explained by two causes, and each is covered or listed as
//   unexplained; a second cause beside the first is a cause that covers exactly its checks;
// - the diagnosis names the chosen cause (where it speaks of two checks or more: one check alone
//   is no common cause): a cause covers exactly its checks, the first of the causes (or the slow
//   line's, for slow checks), a named pattern by its id; a composed cause says among its facts
//   the fewest that tell its checks from the normal ones, how before which where how alone can
//   (beside them it may say what its checks share of how they ended, held as every clause is).
// A fault names its seed, its pattern and its noise: CONNCHECK_CAUSE_SEED=N runs that seed alone
// and prints its log, its plan and the diagnosis (CONNCHECK_CAUSE_PATTERN, CONNCHECK_CAUSE_SCOPE
// and CONNCHECK_CAUSE_NOISE ask for a cause by name, as TheFaultsFoundStayFound does). The tally of
// runs, causes and clauses checked is printed once.
#include "cause_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "report/check_facts.h"
#include "report/diagnosis.h"
#include "report/log_reader.h"

namespace {

using cause_runs::End;
using cause_runs::GeneratedRun;
using cause_runs::Plan;
using cause_runs::Role;
using report::CheckFacts;
using report::Fact;
using report::FactKind;

// Under a sanitizer each run costs several times as much (AddressSanitizer about three,
// ThreadSanitizer about seven): fewer of them keep the test to seconds.
#if defined(__SANITIZE_THREAD__)
constexpr std::uint64_t kRuns = 600;
#elif defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kRuns = 1000;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr std::uint64_t kRuns = 600;
#elif __has_feature(address_sanitizer)
constexpr std::uint64_t kRuns = 1000;
#else
constexpr std::uint64_t kRuns = 5000;
#endif
#else
constexpr std::uint64_t kRuns = 5000;
#endif
constexpr std::uint64_t kFirstSeed = 4700;

constexpr FactKind kKinds[] = {FactKind::kStage,       FactKind::kEnding,   FactKind::kRoute,
                               FactKind::kFamily,      FactKind::kAnswerer, FactKind::kStatus,
                               FactKind::kCertificate, FactKind::kIssuer,   FactKind::kOwner,
                               FactKind::kScheme,      FactKind::kHost,     FactKind::kKind};

// The kinds that say how a check ended, as against which check it was (its issuer, owner,
// scheme, host, kind): a status says how its answer ended, a certificate's reason how its
// handshake did. An issuer says which authority, as an owner says which hosts.
bool IsHow(FactKind kind) {
  return kind == FactKind::kStage || kind == FactKind::kEnding || kind == FactKind::kRoute ||
         kind == FactKind::kFamily || kind == FactKind::kAnswerer || kind == FactKind::kStatus ||
         kind == FactKind::kCertificate;
}

std::string KindText(FactKind kind) {
  static const char* const kNames[] = {"stage",    "ending", "route",       "family",
                                       "answerer", "status", "certificate", "issuer",
                                       "owner",    "scheme", "host",        "kind"};
  return kNames[static_cast<int>(kind)];
}

// ---- The oracle's evaluator: each kind's value from a check's facts, worked out here ----

std::string StageText(report::Stage stage) {
  switch (stage) {
    case report::Stage::kName:
      return "name";
    case report::Stage::kConnect:
      return "connect";
    case report::Stage::kTunnel:
      return "tunnel";
    case report::Stage::kHandshake:
      return "handshake";
    case report::Stage::kAnswer:
      return "answer";
  }
  return "?";
}

std::string EndingText(report::Ending ending) {
  using report::Ending;
  static const std::map<Ending, std::string> kTexts = {
      {Ending::kAnswered, "answered"},
      {Ending::kNameNotFound, "name-not-found"},
      {Ending::kNameNoAnswer, "name-no-answer"},
      {Ending::kNameSinkhole, "name-sinkhole"},
      {Ending::kNameSharedAddress, "name-shared-address"},
      {Ending::kRefused, "refused"},
      {Ending::kUnreachable, "unreachable"},
      {Ending::kConnectTimedOut, "connect-timed-out"},
      {Ending::kReset, "reset"},
      {Ending::kTunnelRefused, "tunnel-refused"},
      {Ending::kProxyUnreachable, "proxy-unreachable"},
      {Ending::kHandshakeCut, "handshake-cut"},
      {Ending::kHandshakeStalled, "handshake-stalled"},
      {Ending::kCertificateRefused, "certificate-refused"},
      {Ending::kAnswerStalled, "answer-stalled"},
      {Ending::kOther, "other"},
  };
  return kTexts.at(ending);
}

std::string ValueOf(FactKind kind, const CheckFacts& f) {
  switch (kind) {
    case FactKind::kStage:
      return StageText(f.stage);
    case FactKind::kEnding:
      return EndingText(f.ending);
    case FactKind::kRoute:
      return f.route.viaProxy ? "proxy " + f.route.proxy : "direct";
    case FactKind::kFamily:
      return f.family == report::Family::kIPv4   ? "ipv4"
             : f.family == report::Family::kIPv6 ? "ipv6"
                                                 : "";
    case FactKind::kAnswerer:
      if (f.answererIsThirdHost) {
        return "third-host";
      }
      // A proxy, by its address as the route names it.
      return f.answerer == report::Answerer::kNobody   ? "nobody"
             : f.answerer == report::Answerer::kServer ? "server"
             : f.route.proxy.empty()                   ? "proxy"
                                                       : "proxy " + f.route.proxy;
    case FactKind::kStatus:
      return f.status > 0 ? std::to_string(f.status) : "";
    case FactKind::kCertificate:
      return f.certificate == report::CertificateWhy::kIssuer  ? "issuer"
             : f.certificate == report::CertificateWhy::kName  ? "name"
             : f.certificate == report::CertificateWhy::kDates ? "dates"
                                                               : "";
    case FactKind::kIssuer:
      return f.issuer;
    case FactKind::kOwner:
      return f.owner;
    case FactKind::kScheme:
      return f.scheme;
    case FactKind::kHost:
      return f.host;
    case FactKind::kKind:
      return f.tile ? "tile" : "page";
  }
  return "?";
}

// ---- What the generator wrote, in the same texts ----

std::optional<std::string> PlannedValue(FactKind kind, const Plan& p) {
  const bool nameEnded = p.end == End::kNameNotFound || p.end == End::kNameNoAnswer;
  switch (kind) {
    case FactKind::kStage:
      switch (p.end) {
        case End::kNameNotFound:
        case End::kNameNoAnswer:
        case End::kSinkhole:
        case End::kSharedAddress:
          return "name";
        case End::kRefused:
        case End::kUnreachable:
        case End::kConnectTimedOut:
          return "connect";
        case End::kReset:
          return std::nullopt;  // connect or answer: the facts' reading of a reset after a request
        case End::kTunnelRefused:
        case End::kProxyUnreachable:
          return "tunnel";
        case End::kHandshakeCut:
        case End::kHandshakeStalled:
        case End::kCertificateRefused:
          return "handshake";
        case End::kAnswered:
        case End::kAnswerStalled:
          return "answer";
        case End::kOther:
          return std::nullopt;
      }
      return std::nullopt;
    case FactKind::kEnding:
      switch (p.end) {
        case End::kAnswered:
          return "answered";
        case End::kNameNotFound:
          return "name-not-found";
        case End::kNameNoAnswer:
          return "name-no-answer";
        case End::kSinkhole:
          return "name-sinkhole";
        case End::kSharedAddress:
          return "name-shared-address";
        case End::kRefused:
          return "refused";
        case End::kUnreachable:
          return "unreachable";
        case End::kConnectTimedOut:
          return "connect-timed-out";
        case End::kReset:
          return "reset";
        case End::kTunnelRefused:
          return "tunnel-refused";
        case End::kProxyUnreachable:
          return "proxy-unreachable";
        case End::kHandshakeCut:
          return "handshake-cut";
        case End::kHandshakeStalled:
          return "handshake-stalled";
        case End::kCertificateRefused:
          return "certificate-refused";
        case End::kAnswerStalled:
          return "answer-stalled";
        case End::kOther:
          return "other";
      }
      return std::nullopt;
    case FactKind::kRoute:
      return p.viaProxy ? "proxy " + p.proxy : "direct";
    case FactKind::kFamily:
      if (nameEnded || p.end == End::kProxyUnreachable) {
        return "";
      }
      return p.ipv6 ? "ipv6" : "ipv4";
    case FactKind::kAnswerer:
      return p.status == 0     ? "nobody"
             : p.onePage       ? "third-host"
             : p.proxyAnswered ? "proxy " + p.proxy
                               : "server";
    case FactKind::kStatus:
      return p.status > 0 ? std::to_string(p.status) : "";
    case FactKind::kCertificate:
      return p.certificate == cause_runs::Certificate::kIssuer  ? "issuer"
             : p.certificate == cause_runs::Certificate::kName  ? "name"
             : p.certificate == cause_runs::Certificate::kDates ? "dates"
                                                                : "";
    case FactKind::kIssuer:
      // A certificate for another name was not refused for its issuer: the facts name none.
      return p.end == End::kCertificateRefused && p.certificate != cause_runs::Certificate::kName
                 ? p.issuer
                 : "";
    case FactKind::kOwner:
      return p.owner;
    case FactKind::kScheme:
      return p.https ? "https" : "http";
    case FactKind::kHost:
      return p.host;
    case FactKind::kKind:
      return p.tile ? "tile" : "page";
  }
  return std::nullopt;
}

// ---- The properties ----

struct Tally {
  std::uint64_t runs = 0, causes = 0, clauses = 0, clauseChecks = 0, factsCompared = 0;
  std::map<std::string, std::uint64_t> patterns;  // runs per pattern
  // For each property, the runs it failed in, and the patterns of those runs.
  std::map<std::string, std::uint64_t> failedRuns;
  std::map<std::string, std::uint64_t> clausesByKind;
  std::map<std::string, std::set<std::string>> failedPatterns;
};

std::string Numbers(const std::vector<std::size_t>& numbers) {
  std::string text;
  for (const std::size_t n : numbers) {
    text += (text.empty() ? "#" : ", #") + std::to_string(n);
  }
  return text.empty() ? "none" : text;
}

std::string FactsText(const std::vector<Fact>& facts) {
  std::string text;
  for (const Fact& f : facts) {
    text += (text.empty() ? "" : ", ") + KindText(f.kind) + "=" + f.value;
  }
  return "{" + text + "}";
}

std::string CauseText(const report::Cause& c) {
  return "cause " + c.id + (c.named ? " (named)" : " (composed)") + " facts " + FactsText(c.facts) +
         " scope \"" + c.scope + "\" checks " + Numbers(c.checks) + ": \"" + c.sentence + "\"";
}

// The fewest facts (at most three) common to every check of `group` that no check of `normal`
// holds all of; 0 where there is no normal check (any set then holds for none of them), 4 where
// no three facts tell the group apart. `howAlone` is set where some such set of the fewest facts
// is all how.
std::size_t Fewest(const std::vector<std::vector<std::string>>& values,
                   const std::vector<std::size_t>& group, const std::vector<std::size_t>& normal,
                   bool* howAlone) {
  *howAlone = false;
  if (normal.empty()) {
    return 0;
  }
  std::vector<std::size_t> common;  // kinds whose value is one, and not empty, across the group
  for (std::size_t k = 0; k < std::size(kKinds); ++k) {
    const std::string& first = values[group.front() - 1][k];
    if (!first.empty() && std::all_of(group.begin(), group.end(),
                                      [&](std::size_t n) { return values[n - 1][k] == first; })) {
      common.push_back(k);
    }
  }
  const auto tellsApart = [&](const std::vector<std::size_t>& kinds) {
    return std::all_of(normal.begin(), normal.end(), [&](std::size_t n) {
      return std::any_of(kinds.begin(), kinds.end(), [&](std::size_t k) {
        return values[n - 1][k] != values[group.front() - 1][k];
      });
    });
  };
  for (std::size_t size = 1; size <= 3; ++size) {
    bool found = false;
    // Every subset of `size` of the common kinds: at most C(12, 3) = 220.
    std::vector<std::size_t> at(size);
    const std::function<void(std::size_t, std::size_t)> choose = [&](std::size_t from,
                                                                     std::size_t depth) {
      if (depth == size) {
        std::vector<std::size_t> kinds;
        for (const std::size_t i : at) {
          kinds.push_back(common[i]);
        }
        if (tellsApart(kinds)) {
          found = true;
          *howAlone = *howAlone || std::all_of(kinds.begin(), kinds.end(),
                                               [](std::size_t k) { return IsHow(kKinds[k]); });
        }
        return;
      }
      for (std::size_t i = from; i < common.size(); ++i) {
        at[depth] = i;
        choose(i + 1, depth + 1);
      }
    };
    choose(0, 0);
    if (found) {
      return size;
    }
  }
  return 4;
}

// The noise of a run, as a fault's line names it: "; noise slow #7, red #15".
std::string NoiseText(const GeneratedRun& g) {
  std::string text;
  for (const Plan& p : g.checks) {
    if (p.role == Role::kSlowNoise || p.role == Role::kRedNoise || p.role == Role::kSecondCause) {
      text += (text.empty() ? "; noise " : ", ") +
              std::string(p.role == Role::kSlowNoise  ? "slow #"
                          : p.role == Role::kRedNoise ? "red #"
                                                      : "second cause #") +
              std::to_string(p.number);
    }
  }
  return text;
}

// A property a run fails, and a line naming the seed and what was said.
struct Fault {
  std::string property, text;
};

// Every property of one run.
std::vector<Fault> FaultsOf(const GeneratedRun& g, Tally* tally) {
  std::vector<Fault> faults;
  std::set<std::string> failed;  // the properties this run fails
  const std::string pattern = g.pattern.substr(0, g.pattern.find(" / "));
  std::string property = "the log is read";
  const auto fault = [&](const std::string& what) {
    if (failed.insert(property).second) {
      ++tally->failedRuns[property];
      tally->failedPatterns[property].insert(pattern);
    }
    faults.push_back({property, "seed " + std::to_string(g.seed) + " (" + g.pattern + NoiseText(g) +
                                    "): " + what});
  };
  if (g.log.empty()) {
    fault("the generator found no run");
    return faults;
  }
  const report::LogFile file = report::ReadLog(g.log);
  if (!file.error.empty() || file.runs.size() != 1 ||
      file.runs[0].checks.size() != g.checks.size()) {
    fault("the log reader did not read the run: " + file.error);
    return faults;
  }
  const report::RunFacts facts = report::FactsOf(file.runs[0]);
  const report::Diagnosis d = report::Diagnose(facts);
  ++tally->runs;
  ++tally->patterns[pattern];

  // The facts say what the generator wrote.
  property = "the facts say what the log says";
  std::vector<std::vector<std::string>> values(g.checks.size());
  for (std::size_t i = 0; i < g.checks.size(); ++i) {
    for (const FactKind kind : kKinds) {
      values[i].push_back(ValueOf(kind, facts.checks[i]));
      const std::optional<std::string> planned = PlannedValue(kind, g.checks[i]);
      ++tally->factsCompared;
      if (planned && *planned != values[i].back()) {
        fault("check #" + std::to_string(i + 1) + " " + g.checks[i].host + ": its " +
              KindText(kind) + " is \"" + values[i].back() + "\", the log says \"" + *planned +
              "\"");
      }
    }
    // The route's reason, which no kind's value holds: the variable, or why it went directly.
    if (facts.checks[i].route.variable != g.checks[i].variable) {
      fault("check #" + std::to_string(i + 1) + " " + g.checks[i].host +
            ": its route's variable is \"" + facts.checks[i].route.variable +
            "\", the log says \"" + g.checks[i].variable + "\"");
    }
    if (facts.checks[i].green != g.checks[i].green) {
      fault("check #" + std::to_string(i + 1) + ": its verdict was not read as written");
    }
  }

  // The odd checks are the cause's and the noise's.
  const std::vector<std::size_t> odd = g.OddChecks();
  const std::vector<std::size_t> group = g.CauseChecks();
  std::vector<std::size_t> normal;
  for (const Plan& p : g.checks) {
    if (p.role == Role::kNormal) {
      normal.push_back(p.number);
    }
  }
  property = "the odd checks are the cause's and the noise's";
  if (d.odd != odd) {
    fault("the odd checks are " + Numbers(d.odd) + ", the generator's " + Numbers(odd));
  }

  // Every clause of every cause holds for every check it names; no scope without a how.
  std::vector<const report::Cause*> causes;
  for (const report::Cause& c : d.causes) {
    causes.push_back(&c);
  }
  if (d.slow) {
    causes.push_back(&*d.slow);
  }
  std::set<std::size_t> explained(d.covered.begin(), d.covered.end());
  // Each odd check is one group's: two causes that explain one check tell two stories of it.
  property = "no check is explained by two causes";
  std::map<std::size_t, const report::Cause*> explainedBy;
  for (const report::Cause& c : d.causes) {
    for (const std::size_t n : c.checks) {
      const auto [at, first] = explainedBy.emplace(n, &c);
      if (!first) {
        fault("#" + std::to_string(n) + " is explained by " + CauseText(*at->second) + " and by " +
              CauseText(c));
      }
    }
  }
  for (const report::Cause* c : causes) {
    ++tally->causes;
    property = "at most three facts";
    if (c->facts.size() > 3) {
      fault("more than three facts: " + CauseText(*c));
    }
    property = "no scope without a how";
    if (!c->scope.empty() && std::none_of(c->facts.begin(), c->facts.end(),
                                          [](const Fact& f) { return IsHow(f.kind); })) {
      fault("a scope without a how: " + CauseText(*c));
    }
    property = "a scope reads whole";
    if (!c->scope.empty() && (c->scope.back() == ' ' || c->scope.ends_with(" of"))) {
      fault("a scope cut short: " + CauseText(*c));
    }
    // What the sentence names of its checks, it says as a clause, which the evaluator holds:
    // the issuer of their certificates (its common name) and the status of their answers.
    property = "what the sentence names is a clause";
    if (!c->checks.empty() && c->checks.front() <= values.size()) {
      const std::vector<std::string>& first = values[c->checks.front() - 1];
      const auto one = [&](FactKind kind) {
        const std::size_t k = static_cast<std::size_t>(kind);
        return std::all_of(c->checks.begin(), c->checks.end(),
                           [&](std::size_t n) {
                             return n <= values.size() && values[n - 1][k] == first[k];
                           })
                   ? first[k]
                   : std::string();
      };
      const auto said = [&](FactKind kind) {
        return std::any_of(c->facts.begin(), c->facts.end(),
                           [&](const Fact& f) { return f.kind == kind; });
      };
      const std::string issuer = one(FactKind::kIssuer);
      const std::string commonName =
          issuer.rfind("CN=", 0) == 0 ? issuer.substr(3, issuer.find(" O=") - 3) : std::string();
      if (!commonName.empty() && c->sentence.find(commonName) != std::string::npos &&
          !said(FactKind::kIssuer)) {
        fault("the sentence names the issuer " + commonName +
              ", no clause says it: " + CauseText(*c));
      }
      const std::string status = one(FactKind::kStatus);
      if (!status.empty() && status != "200" &&
          c->sentence.find(" " + status) != std::string::npos && !said(FactKind::kStatus)) {
        fault("the sentence names the status " + status + ", no clause says it: " + CauseText(*c));
      }
    }
    // A cause's facts tell its checks from the normal ones: no normal check holds them all.
    property = "its facts hold for no normal check";
    for (const std::size_t n : normal) {
      if (!c->checks.empty() && std::all_of(c->facts.begin(), c->facts.end(), [&](const Fact& f) {
            return values[n - 1][static_cast<std::size_t>(f.kind)] == f.value;
          })) {
        fault("its facts hold for the normal check #" + std::to_string(n) +
              " too: " + CauseText(*c));
        break;
      }
    }
    property = "every clause holds for every check it names";
    for (const Fact& f : c->facts) {
      ++tally->clauses;
      ++tally->clausesByKind[KindText(f.kind)];
      for (const std::size_t n : c->checks) {
        ++tally->clauseChecks;
        if (n == 0 || n > values.size()) {
          fault("a check the run does not have: " + CauseText(*c));
          continue;
        }
        const std::string holds = values[n - 1][static_cast<std::size_t>(f.kind)];
        if (holds != f.value) {
          fault("the clause " + KindText(f.kind) + "=" + f.value + " does not hold for #" +
                std::to_string(n) + " (its " + KindText(f.kind) + " is \"" + holds +
                "\"): " + CauseText(*c));
        }
      }
    }
    explained.insert(c->checks.begin(), c->checks.end());
  }

  // Every odd check is covered or listed as unexplained.
  property = "every odd check is covered or unexplained";
  for (const std::size_t n : odd) {
    const Plan& p = g.checks[n - 1];
    const std::string who = p.tile ? p.host + " (" + p.name + "): " : p.host + ": ";
    const bool listed =
        std::any_of(d.unexplained.begin(), d.unexplained.end(),
                    [&](const std::string& line) { return line.rfind(who, 0) == 0; });
    if (explained.count(n) == 0 && !listed) {
      fault("the odd check #" + std::to_string(n) + " " + p.host +
            " is neither covered nor listed as unexplained");
    }
  }

  // The diagnosis names the chosen cause.
  property = "a cause covers exactly the chosen cause's checks";
  if (g.id == "all-passed") {
    if (d.id != "all-passed") {
      fault("the diagnosis is " + d.id + ": \"" + d.sentence + "\", not all-passed");
    }
    return faults;
  }
  // The second cause is one of its own (after the cause, which explains more: held below).
  const std::vector<std::size_t> second = g.SecondChecks();
  if (!second.empty()) {
    property = "a cause covers exactly the second cause's checks";
    const auto at = std::find_if(d.causes.begin(), d.causes.end(),
                                 [&](const report::Cause& c) { return c.checks == second; });
    if (at == d.causes.end()) {
      std::string said;
      for (const report::Cause& c : d.causes) {
        said += "\n    " + CauseText(c);
      }
      fault("no cause covers exactly the second cause's checks " + Numbers(second) +
            "; the causes:" + (said.empty() ? " none" : said));
    }
  }
  // One check alone is no common cause: it is covered, or listed as unexplained, as held above.
  if (group.size() < 2) {
    return faults;
  }
  property = "a cause covers exactly the chosen cause's checks";
  // Slow checks are the slow line's cause; any other, one of the causes.
  const bool slow = g.checks[group.front() - 1].slow != cause_runs::Slow::kNone;
  const report::Cause* chosen = nullptr;
  if (slow && d.slow && d.slow->checks == group) {
    chosen = &*d.slow;
  }
  for (const report::Cause& c : d.causes) {
    if (!slow && c.checks == group) {
      chosen = &c;
      break;
    }
  }
  if (chosen == nullptr) {
    std::string said;
    for (const report::Cause& c : d.causes) {
      said += "\n    " + CauseText(c);
    }
    if (d.slow) {
      said += "\n    the slow line's: " + CauseText(*d.slow);
    }
    fault("no cause covers exactly the cause's checks " + Numbers(group) +
          "; the causes:" + (said.empty() ? " none, \"" + d.sentence + "\"" : said));
    return faults;
  }
  property = "the chosen cause is the first";
  if (!slow && chosen != &d.causes.front()) {
    fault("the cause is not the first, though it explains the most odd checks: " +
          CauseText(*chosen) + "; the first: " + CauseText(d.causes.front()));
  }
  property = "a named pattern is named by its id";
  if (!g.id.empty() && (chosen->id != g.id || !chosen->named)) {
    fault("the cause is not the named pattern " + g.id + ": " + CauseText(*chosen));
  }
  bool howAlone = false;
  const std::size_t fewest = Fewest(values, group, normal, &howAlone);
  // A named pattern says its cell's facts; a composed cause the fewest that tell its checks
  // apart, how before which.
  if (chosen->named) {
    return faults;
  }
  // Its facts are the clauses its sentence says: the fewest that tell its checks apart, and
  // beside them what the checks share of how they ended, each held above.
  const auto tellsApart = [&](const std::vector<const Fact*>& set) {
    return std::all_of(normal.begin(), normal.end(), [&](std::size_t n) {
      return std::any_of(set.begin(), set.end(), [&](const Fact* f) {
        return values[n - 1][static_cast<std::size_t>(f->kind)] != f->value;
      });
    });
  };
  bool fewestSaid = false, howSaid = false;
  const std::size_t said = chosen->facts.size();
  for (std::uint32_t mask = 1; fewest >= 1 && fewest <= 3 && said <= 3 && mask < (1u << said);
       ++mask) {
    std::vector<const Fact*> set;
    for (std::size_t i = 0; i < said; ++i) {
      if ((mask >> i) & 1u) {
        set.push_back(&chosen->facts[i]);
      }
    }
    if (set.size() == fewest && tellsApart(set)) {
      fewestSaid = true;
      howSaid = howSaid ||
                std::all_of(set.begin(), set.end(), [](const Fact* f) { return IsHow(f->kind); });
    }
  }
  property = "a composed cause names the fewest facts";
  if (fewest >= 1 && fewest <= 3 && !fewestSaid) {
    fault(std::to_string(fewest) + " facts tell its checks apart, no " + std::to_string(fewest) +
          " of its facts do: " + CauseText(*chosen));
  }
  property = "a composed cause names how before which";
  if (howAlone && fewestSaid && !howSaid) {
    fault("how alone tells its checks apart, its facts that do say which: " + CauseText(*chosen));
  }
  return faults;
}

// Runs the seeds, prints the tally once, and fails with the first faults found.
void RunSeeds(const std::vector<std::uint64_t>& seeds, bool printTally) {
  Tally tally;
  std::vector<std::string> faults;
  std::size_t failedRuns = 0;
  for (const std::uint64_t seed : seeds) {
    const std::vector<Fault> found = FaultsOf(cause_runs::Generate(seed), &tally);
    failedRuns += found.empty() ? 0 : 1;
    for (const Fault& f : found) {
      if (faults.size() < 4000) {
        faults.push_back(f.text);
      }
    }
  }
  if (printTally) {
    std::cout << "cause property test: " << tally.runs << " runs of " << tally.patterns.size()
              << " patterns, " << tally.causes << " causes, " << tally.clauses << " clauses checked"
              << " against " << tally.clauseChecks << " checks, " << tally.factsCompared
              << " facts compared with the generator's; runs failing: " << failedRuns << "\n";
    std::cout << "clauses by kind:";
    for (const auto& [kind, count] : tally.clausesByKind) {
      std::cout << " " << kind << " " << count;
    }
    std::cout << "\n";
  }
  std::string text;
  for (const auto& [property, runs] : tally.failedRuns) {
    std::string patterns;
    for (const std::string& p : tally.failedPatterns[property]) {
      patterns += (patterns.empty() ? "" : ", ") + p;
    }
    text += "  " + property + ": fails in " + std::to_string(runs) + " runs (" + patterns + ")\n";
  }
  text += "the first faults:\n";
  for (const std::string& f : faults) {
    text += f + "\n";
  }
  EXPECT_EQ(0u, failedRuns) << failedRuns << " of " << seeds.size()
                            << " runs fail (CONNCHECK_CAUSE_SEED=N runs one and prints its "
                               "log); by property:\n"
                            << text;
}

TEST(CausePropertyTest, EveryGeneratedCauseIsNamedAndEveryClauseHolds) {
  if (const char* one = std::getenv("CONNCHECK_CAUSE_SEED"); one != nullptr && *one != '\0') {
    const std::uint64_t seed = std::strtoull(one, nullptr, 10);
    const char* pattern = std::getenv("CONNCHECK_CAUSE_PATTERN");
    const char* scope = std::getenv("CONNCHECK_CAUSE_SCOPE");
    const char* noise = std::getenv("CONNCHECK_CAUSE_NOISE");
    const GeneratedRun g = cause_runs::Generate(
        seed, {pattern == nullptr ? "" : pattern, scope == nullptr ? "" : scope,
               noise == nullptr ? -1 : std::atoi(noise)});
    std::cout << g.log << g.pattern << ", scope " << g.scope << "\n";
    for (const Plan& p : g.checks) {
      if (p.role != Role::kNormal) {
        std::cout << "  #" << p.number << " " << p.host << ": "
                  << (p.role == Role::kCause       ? "the cause's"
                      : p.role == Role::kSlowNoise ? "noise, slow"
                      : p.role == Role::kRedNoise  ? "noise, red"
                                                   : "noise, the second cause's")
                  << "\n";
      }
    }
    const report::LogFile file = report::ReadLog(g.log);
    if (file.runs.size() == 1) {
      const report::RunFacts facts = report::FactsOf(file.runs[0]);
      const report::Diagnosis d = report::Diagnose(facts);
      std::cout << "diagnosis " << d.id << ": " << d.sentence << "\n";
      for (const report::Cause& c : d.causes) {
        std::cout << "  " << CauseText(c) << "\n";
      }
      if (d.slow) {
        std::cout << "  slow: " << CauseText(*d.slow) << "\n";
      }
      for (const std::string& line : d.unexplained) {
        std::cout << "  unexplained: " << line << "\n";
      }
    }
    Tally tally;
    for (const Fault& f : FaultsOf(g, &tally)) {
      ADD_FAILURE() << f.property << ": " << f.text;
    }
    return;
  }
  std::vector<std::uint64_t> seeds;
  for (std::uint64_t i = 0; i < kRuns; ++i) {
    seeds.push_back(kFirstSeed + i);
  }
  RunSeeds(seeds, true);
}

// Every pattern comes up in the seeds the test runs, and each seed gives the same log again.
TEST(CausePropertyTest, TheSeedsCoverEveryPatternAndRepeat) {
  std::set<std::string> seen;
  for (std::uint64_t i = 0; i < kRuns; ++i) {
    const GeneratedRun g = cause_runs::Generate(kFirstSeed + i);
    seen.insert(g.pattern.substr(0, g.pattern.find(" / ")));
  }
  for (const std::string& name : cause_runs::PatternNames()) {
    EXPECT_EQ(1u, seen.count(name)) << name << " never chosen in " << kRuns << " runs";
  }
  EXPECT_EQ(cause_runs::Generate(kFirstSeed + 17).log, cause_runs::Generate(kFirstSeed + 17).log);
}

// The faults the property test found, each kept as the run it was found in: the cause asked for
// by name, the seed that laid the run out, and the property the engine broke there.
TEST(CausePropertyTest, TheFaultsFoundStayFound) {
  struct Case {
    std::string fault;
    cause_runs::Chosen chosen;
    std::uint64_t seed;
    std::string property;
  };
  // Each found on the engine's commit named, "mended" or "fixed" where a later one mended it, kept
  // so that it stays mended; on a081c3c the first two still fail.
  const Case kCases[] = {
      // Found on 8f71a55 (2f297ce with the facts): nothing-ran, no sentence; on a15306e and
      // 9b1bbeb "No single cause found": no fact kind says a redirect, and the facts that tell
      // these checks apart say which alone.
      {"green odd checks alone (three hosts of three owners diverted to one block page, one slow) "
       "get no cause",
       {"composed redirected to a block page", "some hosts", 1},
       1,
       "a cause covers exactly the chosen cause's checks"},
      // Found on b1c2041 (merged in bbea2bc).
      {"every check slow to connect directly (one resolver that every name waits for): the slow "
       "line's cause says \"21 slow checks\" with no clause at all; no fact kind says the phase "
       "or the resolver they share",
       {"composed a resolver slow for every name", "", 0},
       1,
       "no scope without a how"},
      // Found on 8f71a55 (2f297ce with the facts): "Every plain-HTTP check: over plain HTTP.";
      // fixed in 3e5233a (a how is named, though no fact kind says the redirect).
      {"checks diverted to a block page are said with a which alone",
       {"composed redirected to a block page", "plain-HTTP checks", 1},
       1,
       "no scope without a how"},
      // Found on 8f71a55 (2f297ce with the facts): ending=answered, status=200, route=direct;
      // on a15306e: no fact at all; mended by 9b1bbeb.
      {"filter-answers for the maker's hosts redirected to a block page names no fact that "
       "tells them from the normal checks",
       {"composed redirected to a block page", "the maker's hosts", 1},
       16,
       "its facts hold for no normal check"},
      // Found on 8f71a55 (2f297ce with the facts); fixed in 3e5233a.
      {"proxy-wants-sign-in covers the 17 HTTPS checks alone (\"no check gets through it\"); the "
       "4 plain-HTTP checks the proxy answered 407 get a cause that does not say 407",
       {"cell proxy-wants-sign-in", "", 0},
       1,
       "a cause covers exactly the chosen cause's checks"},
      // Found on 8f71a55 (2f297ce with the facts), and on a15306e: the proxy-refuses cells,
      // filter-answers and makers-names-not-found alike; mended by 9b1bbeb.
      {"one unrelated red check takes makers-blocked's id: the maker's refused hosts read as a "
       "composed cause",
       {"cell makers-blocked", "", 2},
       1,
       "a named pattern is named by its id"},
      // Found on 00b9e75, and on a15306e; mended by 9b1bbeb.
      {"one unrelated check refused for an expired certificate (its name resolved) takes "
       "makers-names-not-found's id, though its contrast (every other name resolves) holds: the "
       "maker's names read as some-names-do-not-resolve",
       {"cell makers-names-not-found", "", 2},
       1,
       "a named pattern is named by its id"},
      // Found on 8f71a55 (2f297ce with the facts), of www.google.com alone; on 00b9e75 of
      // openstreetmap.org's hosts (dns-filter, timed-out); fixed in a15306e.
      {"a named cause of hosts of one owner other than the maker says its scope as \"the hosts "
       "of \"",
       {"composed answers stalled", "openstreetmap.org's hosts", 0},
       1,
       "a scope reads whole"},
      // Found on 5b4b5ae (it fails on 8f71a55 too); fixed in 00b9e75.
      {"tls-inspection names the inspecting authority in its sentence (\"TLS inspection by "
       "Corpnet Security (Corpnet Inspection CA)\") with no issuer clause to hold it",
       {"cell tls-inspection", "", 0},
       1,
       "what the sentence names is a clause"},
      // Found on 8f71a55 (2f297ce with the facts); fixed in 3e5233a.
      {"certificates refused for their dates alone (expired) are read as TLS inspection too: "
       "clock-wrong and some-hosts-inspected explain the same checks",
       {"composed certificates expired", "some hosts", 0},
       1,
       "no check is explained by two causes"},
      // Found on 8f71a55 (2f297ce with the facts); fixed in 3e5233a.
      {"names resolved to 0.0.0.0 are read as a closed port too: port-refused and dns-filter "
       "explain the same checks",
       {"composed names resolved to nowhere", "HTTPS checks", 0},
       1,
       "no check is explained by two causes"},
      // Found on 8f71a55 (2f297ce with the facts); fixed in 3e5233a.
      {"the maker's names not found are said twice: makers-names-not-found and "
       "some-names-do-not-resolve explain the same checks",
       {"composed names not found", "the maker's hosts", 0},
       1,
       "no check is explained by two causes"},
  };
  for (const Case& c : kCases) {
    Tally tally;
    const GeneratedRun g = cause_runs::Generate(c.seed, c.chosen);
    std::string said;
    for (const Fault& f : FaultsOf(g, &tally)) {
      if (f.property == c.property) {
        said += "\n  " + f.text;
      }
    }
    EXPECT_EQ("", said) << c.fault << " (" << c.property << ")";
  }
}

}  // namespace
