#include "report/cause_engine.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>
#include <tuple>

#include "report/owners.h"
#include "shared/addresses.h"
#include "shared/text.h"

namespace report {

namespace {

std::size_t At(FactKind kind) {
  return static_cast<std::size_t>(kind);
}

// The order a cause prefers the kinds of fact in: how a check ended (its ending before its
// stage, which the ending implies), then what answered and how it was reached, then which checks.
constexpr std::array<FactKind, kFactKinds> kPreferred = {
    FactKind::kEnding,   FactKind::kStatus,      FactKind::kRoute, FactKind::kFamily,
    FactKind::kAnswerer, FactKind::kCertificate, FactKind::kStage, FactKind::kIssuer,
    FactKind::kOwner,    FactKind::kScheme,      FactKind::kKind,  FactKind::kHost,
};

// Which of these say which checks, not how they ended: a set of them is tried last.
bool SaysWhich(FactKind kind) {
  // An issuer says which authority, as an owner says which site: not how a check ended.
  return kind == FactKind::kIssuer || kind == FactKind::kOwner || kind == FactKind::kScheme ||
         kind == FactKind::kKind || kind == FactKind::kHost;
}

// The sets of at most three kinds, in the order they are tried: fewer first, then fewer kinds
// that say which, then by kPreferred. Made once: 298 sets, in that order as they are made (no
// sort, whose temporary buffer comes from operator new's nothrow form).
std::vector<std::vector<FactKind>> SetsInOrder() {
  const std::size_t n = kPreferred.size();
  std::vector<std::vector<std::size_t>> combinations;  // indices into kPreferred, by size
  for (std::size_t a = 0; a < n; ++a) {
    combinations.push_back({a});
  }
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = a + 1; b < n; ++b) {
      combinations.push_back({a, b});
    }
  }
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = a + 1; b < n; ++b) {
      for (std::size_t c = b + 1; c < n; ++c) {
        combinations.push_back({a, b, c});
      }
    }
  }
  std::vector<std::vector<FactKind>> sets;
  for (std::size_t size = 1; size <= 3; ++size) {
    for (std::size_t which = 0; which <= size; ++which) {
      for (const std::vector<std::size_t>& at : combinations) {
        std::vector<FactKind> set;
        for (const std::size_t i : at) {
          set.push_back(kPreferred[i]);
        }
        if (set.size() == size &&
            static_cast<std::size_t>(std::count_if(set.begin(), set.end(), SaysWhich)) == which) {
          sets.push_back(std::move(set));
        }
      }
    }
  }
  return sets;
}

const std::vector<std::vector<FactKind>>& Sets() {
  static const std::vector<std::vector<FactKind>> sets = SetsInOrder();
  return sets;
}

// The kinds, as bits, in which a check's values equal `shared` (non-empty values only).
unsigned MatchMask(const std::vector<Fact>& values, const std::vector<Fact>& shared) {
  unsigned mask = 0;
  for (std::size_t k = 0; k < kFactKinds; ++k) {
    if (!shared[k].value.empty() && values[k].value == shared[k].value) {
      mask |= 1u << k;
    }
  }
  return mask;
}

unsigned MaskOf(const std::vector<FactKind>& set) {
  unsigned mask = 0;
  for (const FactKind kind : set) {
    mask |= 1u << At(kind);
  }
  return mask;
}

// The values every check at `checks` shares (an empty value where they differ or none applies).
std::vector<Fact> Shared(const CauseRun& run, const std::vector<std::size_t>& checks) {
  std::vector<Fact> shared = run.values[checks.front()];
  for (const std::size_t i : checks) {
    for (std::size_t k = 0; k < kFactKinds; ++k) {
      if (run.values[i][k].value != shared[k].value) {
        shared[k].value.clear();
      }
    }
  }
  return shared;
}

// How a sentence names a fact's value where it names it: an issuer by its common name, a proxy
// by its address, the rest as they stand ("403").
std::string NamedAs(const Fact& fact) {
  const std::string& value = fact.value;
  if (fact.kind == FactKind::kIssuer && value.rfind("CN=", 0) == 0) {
    return value.substr(3, value.find(" O=") - 3);
  }
  if (value.rfind("proxy ", 0) == 0) {
    return value.substr(std::string_view("proxy ").size());
  }
  return value;
}

// The smallest set of facts that the checks at `group` share and no normal check holds, or
// nullopt. Linear in the run: each normal check gives one mask of the kinds it shares with the
// group, and at most 2^12 masks are distinct.
std::optional<std::vector<Fact>> SmallestSet(const CauseRun& run,
                                             const std::vector<std::size_t>& group,
                                             std::string_view sentence = {}) {
  const std::vector<Fact> shared = Shared(run, group);
  unsigned sharedMask = 0;
  for (std::size_t k = 0; k < kFactKinds; ++k) {
    sharedMask |= shared[k].value.empty() ? 0u : 1u << k;
  }
  std::set<unsigned> normal;
  for (const std::size_t i : run.ran) {
    if (!IsOdd(run.odd[i])) {
      normal.insert(MatchMask(run.values[i], shared));
    }
  }
  // Each fact of a set does some of the work: it leaves out a normal check at least (a direct
  // route that every check took says nothing, even beside an owner). With no normal check at
  // all, one fact that says how is the set.
  unsigned working = 0;
  for (const unsigned held : normal) {
    working |= ~held;
  }
  if (normal.empty()) {
    working = ~0u;
  }
  sharedMask &= working;
  // A status that is no refusal says nothing odd.
  if (shared[At(FactKind::kStatus)].value.empty() ||
      std::stoi(shared[At(FactKind::kStatus)].value) < 400) {
    sharedMask &= ~(1u << At(FactKind::kStatus));
  }
  // An answer that came says nothing odd by itself, nor an ending none of the table's ("other"):
  // its status, route or answerer may.
  if (shared[At(FactKind::kEnding)].value == EndingName(Ending::kAnswered) ||
      shared[At(FactKind::kEnding)].value == EndingName(Ending::kOther)) {
    sharedMask &= ~((1u << At(FactKind::kEnding)) | (1u << At(FactKind::kStage)));
  }
  // The first set that holds, in the order tried; among those as small and as much of how, the
  // one whose facts the sentence names most (a named pattern's, which says its own words).
  const auto which = [](const std::vector<FactKind>& set) {
    return std::count_if(set.begin(), set.end(), SaysWhich);
  };
  const auto named = [&](const std::vector<FactKind>& set) {
    return std::count_if(set.begin(), set.end(), [&](FactKind kind) {
      return !sentence.empty() &&
             sentence.find(NamedAs(shared[At(kind)])) != std::string_view::npos;
    });
  };
  const std::vector<FactKind>* best = nullptr;
  for (const std::vector<FactKind>& set : Sets()) {
    if (best != nullptr && (set.size() != best->size() || which(set) != which(*best))) {
      break;
    }
    const unsigned mask = MaskOf(set);
    // A set says how at least once: no scope is said without a how.
    if ((mask & sharedMask) != mask || std::all_of(set.begin(), set.end(), SaysWhich) ||
        (normal.empty() && set.size() > 1)) {
      continue;
    }
    if (std::none_of(normal.begin(), normal.end(),
                     [mask](unsigned held) { return (held & mask) == mask; }) &&
        (best == nullptr || named(set) > named(*best))) {
      best = &set;
    }
  }
  if (best == nullptr) {
    return std::nullopt;
  }
  std::vector<Fact> facts;
  for (const FactKind kind : *best) {
    facts.push_back(shared[At(kind)]);
  }
  return facts;
}

std::vector<const CheckFacts*> Pointers(const CauseRun& run,
                                        const std::vector<std::size_t>& checks) {
  std::vector<const CheckFacts*> pointers;
  for (const std::size_t i : checks) {
    pointers.push_back(&run.facts->checks[i]);
  }
  return pointers;
}

std::vector<std::size_t> Numbers(const CauseRun& run, const std::vector<std::size_t>& checks) {
  std::vector<std::size_t> numbers;
  for (const std::size_t i : checks) {
    numbers.push_back(run.facts->checks[i].number);
  }
  return numbers;
}

bool AllHold(const Fact& fact, const CauseRun& run, const std::vector<std::size_t>& checks) {
  return std::all_of(checks.begin(), checks.end(),
                     [&](std::size_t i) { return ClauseHolds(fact, run.facts->checks[i]); });
}

// The indices of the checks that ran, outside `checks`.
std::vector<std::size_t> Others(const CauseRun& run, const std::vector<std::size_t>& checks) {
  const std::set<std::size_t> in(checks.begin(), checks.end());
  std::vector<std::size_t> others;
  for (const std::size_t i : run.ran) {
    if (in.count(i) == 0) {
      others.push_back(i);
    }
  }
  return others;
}

// The contrasts a cause may be said with, from the stage its checks stopped at, the closest
// first: the first the evaluator finds true is said.
std::vector<Contrast> ContrastsFor(const CheckFacts& first, const std::vector<Fact>& facts) {
  const bool status = std::any_of(facts.begin(), facts.end(),
                                  [](const Fact& f) { return f.kind == FactKind::kStatus; });
  switch (first.stage) {
    case Stage::kName:
      // A name that resolved, to nowhere or to one shared address, against names that lead
      // elsewhere; one not found, against names that resolve.
      if (first.ending == Ending::kNameSinkhole || first.ending == Ending::kNameSharedAddress) {
        return {Contrast::kOtherNamesElsewhere};
      }
      return {Contrast::kOtherNamesResolve};
    case Stage::kConnect:
      return {Contrast::kOthersConnect};
    case Stage::kTunnel:
      return {Contrast::kOthersPassTheProxy};
    case Stage::kHandshake:
      return {Contrast::kOtherHandshakesEnd};
    case Stage::kAnswer:
      if (status) {
        return {Contrast::kSameHostAnswers200, Contrast::kOthersAnswer2xx};
      }
      return {Contrast::kOthersAnswer2xx};
  }
  return {};
}

// The clauses as the sentence says them, from the phrase tables: a refused certificate with its
// why, and a refused tunnel with its status, in one phrase each; a redirect with the one host
// every check was sent to (`target`, empty where they were sent to several).
std::string ClausesText(const std::vector<Fact>& facts, const std::string& target) {
  const auto has = [&](FactKind kind) {
    return std::any_of(facts.begin(), facts.end(),
                       [kind](const Fact& f) { return f.kind == kind; });
  };
  std::string text;
  for (const Fact& f : facts) {
    std::string phrase = FactPhrase(f);
    if (f.kind == FactKind::kEnding && f.value == EndingName(Ending::kRedirected) &&
        !target.empty()) {
      phrase = RedirectedPhrase(target);
    }
    if (f.kind == FactKind::kEnding && f.value == EndingName(Ending::kCertificateRefused) &&
        has(FactKind::kCertificate)) {
      continue;  // the certificate's phrase says it
    }
    if (f.kind == FactKind::kStatus && has(FactKind::kEnding) &&
        std::any_of(facts.begin(), facts.end(), [](const Fact& e) {
          return e.kind == FactKind::kEnding && e.value == EndingName(Ending::kTunnelRefused);
        })) {
      phrase = "with " + f.value;
    }
    // "with 407", "by the proxy ...": said after the phrase before, as one clause.
    const bool joins = phrase.rfind("with ", 0) == 0 || phrase.rfind("by ", 0) == 0;
    if (!phrase.empty()) {
      text += (text.empty() ? "" : joins ? " " : ", ") + phrase;
    }
  }
  return text;
}

// The id part for how the checks ended: the ending's name, or for an answer what it said.
std::string EndingWord(const CheckFacts& first, const CheckOddness& odd) {
  // A redirect's id part stays what the grammar names a diverted answer: "redirect".
  if (first.ending != Ending::kAnswered && first.ending != Ending::kRedirected) {
    return std::string(EndingName(first.ending));
  }
  switch (odd.why) {
    case Oddness::kRefusingAnswer:
      return "status-" + std::to_string(first.status);
    case Oddness::kDiverted:
      return "redirect";
    case Oddness::kOnePage:
      return "one-page";
    default:
      return "answered";
  }
}

// The cause of the checks at `checks`, whose facts are `facts`, as data and sentence.
Cause Compose(const CauseRun& run, const std::vector<std::size_t>& checks,
              std::vector<Fact> facts) {
  const CheckFacts& first = run.facts->checks[checks.front()];
  // The sentence says the set and no more: what else they share of how they ended (a status,
  // a proxy) stands in the evidence.
  // Each clause only where the evaluator finds it true of every check.
  facts.erase(std::remove_if(facts.begin(), facts.end(),
                             [&](const Fact& f) { return !AllHold(f, run, checks); }),
              facts.end());
  Cause cause;
  cause.named = false;
  cause.facts = facts;
  cause.checks = Numbers(run, checks);
  std::string owner;
  const ScopeKind scope = ScopeOf(run, checks, &owner);
  const std::vector<const CheckFacts*> pointers = Pointers(run, checks);
  std::set<std::string_view> hosts;
  for (const CheckFacts* f : pointers) {
    hosts.insert(f->host);
  }
  cause.scope = ScopePhrase(scope, owner, hosts.size());
  cause.scope[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(cause.scope[0])));
  for (const Contrast contrast : ContrastsFor(first, facts)) {
    if (ContrastHolds(contrast, run, checks)) {
      cause.contrast = std::string(ContrastPhrase(contrast));
      break;
    }
  }
  // The host they were all sent to, where it is one: each check's own foreign redirect says it.
  std::string target = first.foreignRedirect;
  if (!std::all_of(checks.begin(), checks.end(),
                   [&](std::size_t i) { return run.facts->checks[i].foreignRedirect == target; })) {
    target.clear();
  }
  const std::string clauses =
      ClausesText(facts, target.size() > kHostWidth ? ShownText(target, kHostWidth) : target);
  const bool namesHosts =
      scope != ScopeKind::kEvery && scope != ScopeKind::kHttps && scope != ScopeKind::kHttp;
  cause.sentence = ScopePhrase(scope, owner, hosts.size()) +
                   (namesHosts ? " (" + HostsText(pointers) + ")" : std::string()) + ": " +
                   clauses + (cause.contrast.empty() ? "" : "; " + cause.contrast) + ".";
  // Who answered, by kind: "proxy" for a proxy at any address.
  const std::string& answererValue = run.values[checks.front()][At(FactKind::kAnswerer)].value;
  const std::string answerer = answererValue.substr(0, answererValue.find(' '));
  cause.id = std::string(StageName(first.stage)) + "." +
             EndingWord(first, run.odd[checks.front()]) + "." + answerer + "." +
             std::string(ScopeWord(scope));
  cause.advice = std::string(ComposedAdvice(first.stage, answerer));
  return cause;
}

}  // namespace

CauseRun CauseRunOf(const RunFacts& facts) {
  CauseRun run;
  run.facts = &facts;
  run.odd = OddnessOf(facts);
  run.values.reserve(facts.checks.size());
  for (std::size_t i = 0; i < facts.checks.size(); ++i) {
    run.values.push_back(CauseFactsOf(facts.checks[i]));
    if (facts.checks[i].check->verdict != Verdict::kUnfinished) {
      run.ran.push_back(i);
    }
  }
  return run;
}

std::vector<Cause> ComposedCauses(const CauseRun& run, const std::vector<std::size_t>& open) {
  // The groups by how they ended, in the order of their first check.
  using Key = std::array<std::string, 4>;
  std::map<Key, std::vector<std::size_t>> byHow;
  std::vector<Key> order;
  for (const std::size_t i : open) {
    const std::vector<Fact>& v = run.values[i];
    // Who answered and the route by their kind ("proxy", not which proxy): the groups are as
    // few as the stages, endings and kinds, whatever a log names, and a proxy they share is a
    // fact their set may still name.
    const auto kindOf = [](const std::string& value) { return value.substr(0, value.find(' ')); };
    const Key key = {
        v[At(FactKind::kStage)].value,
        v[At(FactKind::kEnding)].value + "/" + std::string(OddnessName(run.odd[i].why)),
        kindOf(v[At(FactKind::kAnswerer)].value), kindOf(v[At(FactKind::kRoute)].value)};
    std::vector<std::size_t>& group = byHow[key];
    if (group.empty()) {
      order.push_back(key);
    }
    group.push_back(i);
  }
  // Each group's smallest set; groups that share one are one cause.
  std::vector<std::pair<std::vector<Fact>, std::vector<std::size_t>>> merged;
  for (const Key& key : order) {
    const std::vector<std::size_t>& group = byHow[key];
    std::optional<std::vector<Fact>> set = SmallestSet(run, group);
    if (!set) {
      continue;
    }
    const auto same =
        std::find_if(merged.begin(), merged.end(), [&](const auto& m) { return m.first == *set; });
    if (same == merged.end()) {
      merged.emplace_back(std::move(*set), group);
    } else {
      same->second.insert(same->second.end(), group.begin(), group.end());
      std::sort(same->second.begin(), same->second.end());
    }
  }
  std::vector<Cause> causes;
  for (auto& [facts, checks] : merged) {
    // One check is no cause of its own: its line under the cause says what happened to it.
    if (checks.size() >= kComposedChecksAtLeast) {
      causes.push_back(Compose(run, checks, facts));
    }
  }
  MostChecksFirst(&causes, [](const Cause& c) { return c.checks.size(); });
  return causes;
}

std::vector<Fact> SmallestFacts(const CauseRun& run, const std::vector<std::size_t>& checks,
                                std::string_view sentence) {
  if (checks.empty()) {
    return {};
  }
  std::vector<Fact> facts = SmallestSet(run, checks, sentence).value_or(std::vector<Fact>());
  // And what the sentence names of them beside the set (an issuer, a status, a proxy), three
  // facts at most: a named pattern's words say them.
  const std::vector<Fact> shared = Shared(run, checks);
  for (const FactKind kind : kPreferred) {
    const Fact& fact = shared[At(kind)];
    if (facts.size() < 3 && !fact.value.empty() && kind != FactKind::kStage &&
        kind != FactKind::kEnding && kind != FactKind::kFamily && !sentence.empty() &&
        sentence.find(NamedAs(fact)) != std::string_view::npos &&
        std::find(facts.begin(), facts.end(), fact) == facts.end()) {
      facts.push_back(fact);
    }
  }
  facts.erase(std::remove_if(facts.begin(), facts.end(),
                             [&](const Fact& f) { return !AllHold(f, run, checks); }),
              facts.end());
  return facts;
}

ScopeKind ScopeOf(const CauseRun& run, const std::vector<std::size_t>& checks, std::string* owner) {
  std::set<std::string> owners, hosts;
  for (const std::size_t i : checks) {
    owners.insert(OwnerOf(run.facts->checks[i].host));
    hosts.insert(run.facts->checks[i].host);
  }
  *owner = owners.size() == 1 ? *owners.begin() : std::string();
  // One host's checks are "one host", though they be all its owner's.
  constexpr ScopeKind kTried[] = {ScopeKind::kEvery,  ScopeKind::kHttps, ScopeKind::kHttp,
                                  ScopeKind::kMakers, ScopeKind::kTiles, ScopeKind::kOwner};
  for (const ScopeKind scope : kTried) {
    if ((scope != ScopeKind::kOwner || (!owner->empty() && hosts.size() > 1)) &&
        ScopeHolds(scope, *owner, run, checks)) {
      return scope;
    }
  }
  return hosts.size() == 1 ? ScopeKind::kOneHost : ScopeKind::kHosts;
}

std::string HostsText(const std::vector<const CheckFacts*>& checks) {
  std::set<std::string_view> seen;
  std::string text;
  for (const CheckFacts* r : checks) {
    if (seen.insert(r->host).second && seen.size() <= kHostsNamed) {
      text += (text.empty() ? "" : ", ") +
              (r->host.size() > kHostWidth ? ShownText(r->host, kHostWidth) : r->host);
    }
  }
  if (seen.size() > kHostsNamed) {
    text += " and " + std::to_string(seen.size() - kHostsNamed) + " more";
  }
  return text;
}

// ---- The evaluator: each reads the check's own facts, never the engine's values ----

bool ClauseHolds(const Fact& fact, const CheckFacts& c) {
  switch (fact.kind) {
    case FactKind::kStage:
      return StageName(c.stage) == fact.value;
    case FactKind::kEnding:
      return EndingName(c.ending) == fact.value;
    case FactKind::kRoute:
      return c.route.viaProxy ? fact.value == "proxy " + c.route.proxy : fact.value == "direct";
    case FactKind::kFamily:
      return !fact.value.empty() && FamilyName(c.family) == fact.value;
    case FactKind::kAnswerer:
      // A proxy by its address, where the route names it.
      return fact.value == (c.answererIsThirdHost             ? std::string("third-host")
                            : c.answerer == Answerer::kNobody ? std::string("nobody")
                            : c.answerer == Answerer::kServer ? std::string("server")
                            : c.route.proxy.empty()           ? std::string("proxy")
                                                              : "proxy " + c.route.proxy);
    case FactKind::kStatus:
      return c.status > 0 && std::to_string(c.status) == fact.value;
    case FactKind::kCertificate:
      return c.ending == Ending::kCertificateRefused &&
             CertificateWhyName(c.certificate) == fact.value;
    case FactKind::kIssuer:
      return !c.issuer.empty() && c.issuer == fact.value;
    case FactKind::kOwner:
      return OwnerOf(c.host) == fact.value;
    case FactKind::kScheme:
      return c.scheme == fact.value;
    case FactKind::kHost:
      return c.host == fact.value;
    case FactKind::kKind:
      return fact.value == (c.tile ? "tile" : "page");
  }
  return false;
}

bool ScopeHolds(ScopeKind scope, const std::string& owner, const CauseRun& run,
                const std::vector<std::size_t>& checks) {
  const std::set<std::size_t> in(checks.begin(), checks.end());
  const auto inScope = [&](const CheckFacts& c) {
    switch (scope) {
      case ScopeKind::kEvery:
        return true;
      case ScopeKind::kHttps:
        return c.tls;
      case ScopeKind::kHttp:
        return !c.tls;
      case ScopeKind::kMakers:
        return IsMakersHost(c.host);
      case ScopeKind::kOwner:
        return OwnerOf(c.host) == owner;
      case ScopeKind::kTiles:
        return c.tile;
      case ScopeKind::kOneHost:
        return c.host == run.facts->checks[checks.front()].host;
      case ScopeKind::kHosts:
        return true;
    }
    return false;
  };
  if (scope == ScopeKind::kHosts) {
    return !checks.empty();
  }
  if (scope == ScopeKind::kOneHost) {
    return std::all_of(checks.begin(), checks.end(),
                       [&](std::size_t i) { return inScope(run.facts->checks[i]); });
  }
  // Exactly the checks of the scope, among those that ran.
  return std::all_of(run.ran.begin(), run.ran.end(), [&](std::size_t i) {
    return inScope(run.facts->checks[i]) == (in.count(i) != 0);
  });
}

bool ContrastHolds(Contrast contrast, const CauseRun& run, const std::vector<std::size_t>& checks) {
  const std::vector<std::size_t> others = Others(run, checks);
  if (others.empty() || contrast == Contrast::kNone) {
    return false;
  }
  const auto every = [&](auto&& holds) {
    return std::all_of(others.begin(), others.end(),
                       [&](std::size_t i) { return holds(run.facts->checks[i]); });
  };
  switch (contrast) {
    case Contrast::kNone:
      return false;
    case Contrast::kOtherNamesResolve:
      return every([](const CheckFacts& c) { return c.stage != Stage::kName; });
    case Contrast::kOtherNamesElsewhere: {
      std::set<std::string> addresses;
      for (const std::size_t i : checks) {
        const std::vector<std::string>& tried = run.facts->checks[i].addressesTried;
        addresses.insert(tried.begin(), tried.end());
      }
      return every([&](const CheckFacts& c) {
        return c.stage != Stage::kName &&
               std::none_of(c.addressesTried.begin(), c.addressesTried.end(),
                            [&](const std::string& a) { return addresses.count(a) != 0; });
      });
    }
    case Contrast::kOthersConnect:
      return every([](const CheckFacts& c) {
        return c.stage != Stage::kName && c.stage != Stage::kConnect;
      });
    case Contrast::kOthersPassTheProxy:
      return every([](const CheckFacts& c) {
        return c.route.viaProxy && c.stage != Stage::kName && c.stage != Stage::kConnect &&
               c.stage != Stage::kTunnel;
      });
    case Contrast::kOtherHandshakesEnd:
      return every([](const CheckFacts& c) { return !c.tls || c.stage == Stage::kAnswer; }) &&
             std::any_of(others.begin(), others.end(),
                         [&](std::size_t i) { return run.facts->checks[i].tls; });
    case Contrast::kSameHostAnswers200: {
      std::set<std::string_view> answering;  // the hosts another check of answered 200
      for (const std::size_t o : others) {
        if (run.facts->checks[o].status == 200) {
          answering.insert(run.facts->checks[o].host);
        }
      }
      return std::all_of(checks.begin(), checks.end(), [&](std::size_t i) {
        return answering.count(run.facts->checks[i].host) != 0;
      });
    }
    case Contrast::kOthersAnswer2xx:
      return every([](const CheckFacts& c) { return c.status / 100 == 2; });
  }
  return false;
}

// ---- The slow line ----

namespace {

struct SlowPart {
  std::vector<std::size_t> checks;
  std::optional<Fact> shared;          // the proxy or the family they share; none: the phase alone
  SlowPhase phase = SlowPhase::kNone;  // the phase they share, or kNone where phases differ
};

// What a slow phase took, as the line says it.
std::string PhaseText(SlowPhase phase) {
  switch (phase) {
    case SlowPhase::kNone:
      return "were each slow by a second or more before their answer began";
    case SlowPhase::kConnect:
      return "took a second or more to resolve their names and connect";
    case SlowPhase::kFallback:
      return "connected after a second or more, trying another address after the first failed";
    case SlowPhase::kTls:
      return "spent a second or more in the TLS handshake beyond the CA bundle's load";
    case SlowPhase::kWait:
      return "waited a second or more for the first byte";
  }
  return {};
}

// Whether a check that ran could have been slow in this phase: it has the phase.
bool HasPhase(const CheckFacts& c, SlowPhase phase) {
  switch (phase) {
    case SlowPhase::kTls:
      return c.tls && c.phases.preTransferTimed;
    case SlowPhase::kWait:
      return c.phases.firstByteTimed && c.phases.preTransferTimed;
    default:
      return true;
  }
}

}  // namespace

std::optional<Cause> SlowCause(const CauseRun& run) {
  std::vector<std::size_t> slow, fast;
  std::set<std::string> families;
  for (const std::size_t i : run.ran) {
    const CheckFacts& c = run.facts->checks[i];
    if (c.green) {
      (run.odd[i].slow != SlowPhase::kNone ? slow : fast).push_back(i);
    }
    if (c.family != Family::kUnknown) {
      families.insert(std::string(FamilyName(c.family)));
    }
  }
  if (slow.empty()) {
    return std::nullopt;
  }
  // By phase first, in the order the line names them.
  constexpr SlowPhase kPhases[] = {SlowPhase::kFallback, SlowPhase::kConnect, SlowPhase::kTls,
                                   SlowPhase::kWait};
  std::vector<SlowPart> parts;
  for (const SlowPhase phase : kPhases) {
    SlowPart part;
    part.phase = phase;
    for (const std::size_t i : slow) {
      if (run.odd[i].slow == phase) {
        part.checks.push_back(i);
      }
    }
    if (part.checks.empty()) {
      continue;
    }
    // What they share that no fast check does: one proxy; one family where the run used two.
    for (const FactKind kind : {FactKind::kRoute, FactKind::kFamily}) {
      const Fact& fact = run.values[part.checks.front()][At(kind)];
      const bool candidate =
          kind == FactKind::kRoute ? fact.value.rfind("proxy ", 0) == 0 : families.size() > 1;
      if (candidate && !fact.value.empty() && AllHold(fact, run, part.checks) &&
          std::none_of(fast.begin(), fast.end(),
                       [&](std::size_t i) { return ClauseHolds(fact, run.facts->checks[i]); })) {
        part.shared = fact;
        break;
      }
    }
    // Parts that share one proxy or family are one.
    const auto same = std::find_if(parts.begin(), parts.end(), [&](const SlowPart& p) {
      return part.shared && p.shared && *p.shared == *part.shared;
    });
    if (same == parts.end()) {
      parts.push_back(part);
    } else {
      same->checks.insert(same->checks.end(), part.checks.begin(), part.checks.end());
      std::sort(same->checks.begin(), same->checks.end());
      same->phase = SlowPhase::kNone;
    }
  }
  Cause cause;
  cause.id = "slow";
  cause.named = true;
  std::string line;
  for (const SlowPart& part : parts) {
    // Of how many checks that could be: those with the phase, or sharing the proxy or family.
    std::size_t of = 0;
    for (const std::size_t i : run.ran) {
      const CheckFacts& c = run.facts->checks[i];
      of += part.shared ? ClauseHolds(*part.shared, c) : HasPhase(c, part.phase);
    }
    if (part.checks.size() < kSlowThresholds.checksAtLeast ||
        static_cast<double>(part.checks.size()) <
            kSlowThresholds.shareOfChecks * static_cast<double>(of)) {
      continue;
    }
    std::string text = std::to_string(part.checks.size()) + " of " + std::to_string(of) + " checks";
    if (part.shared && part.shared->kind == FactKind::kRoute) {
      const std::string proxy = part.shared->value.substr(std::string_view("proxy ").size());
      text += part.phase == SlowPhase::kConnect
                  ? " took a second or more to connect to the proxy " + proxy
                  : " through the proxy " + proxy + " " + PhaseText(part.phase);
    } else if (part.shared) {
      text += " " + FactPhrase(*part.shared) + " " + PhaseText(part.phase);
    } else {
      text += " " + PhaseText(part.phase);
      if (part.phase == SlowPhase::kFallback) {
        text += " (" + HostsText(Pointers(run, part.checks)) + ")";
      }
    }
    line += (line.empty() ? "Slow: " : "; ") + text;
    if (part.shared && cause.facts.size() < 3) {
      cause.facts.push_back(*part.shared);
    }
    const std::vector<std::size_t> numbers = Numbers(run, part.checks);
    cause.checks.insert(cause.checks.end(), numbers.begin(), numbers.end());
  }
  if (line.empty()) {
    return std::nullopt;
  }
  std::sort(cause.checks.begin(), cause.checks.end());
  cause.scope = std::to_string(cause.checks.size()) + " slow checks";
  cause.sentence = line;
  return cause;
}

}  // namespace report
