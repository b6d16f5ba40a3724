// The cause engine: from the odd checks (odd_checks.h) to causes as data (cause.h). The odd checks
// no named pattern explains are grouped by how they ended (stage, ending, answerer, route); a
// group's cause is the smallest set of facts, three at most, that holds for every check of the
// group and for none of the normal checks, preferring how a check ended (its ending, status,
// route, address family, answerer) over which checks they are (owner, scheme, host, kind); groups
// that share such a set are one cause. A group no such set tells from the normal checks has no
// cause of its own: its checks stay unexplained. The slow checks get the slow line, grouped by
// what they share (one proxy, one address family) and, where they share nothing else, by the
// phase that is slow, which is then their fact (FactKind::kSlow): said of every check where every
// check that ran took it, with the name's resolution where that is what they all share.
//
// Every clause, scope and contrast a sentence says is first found true by the evaluator below,
// which reads each check's facts itself (not the engine's grouping of them).
//
// A caller may rely on: time linear in the run's checks (a fixed number of fact kinds and sets of
// at most three of them); pure; any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/cause.h"
#include "report/cause_phrases.h"
#include "report/check_facts.h"
#include "report/odd_checks.h"

namespace report {

// A run as the engine reads it: each check's facts (CauseFactsOf) and oddness, once.
struct CauseRun {
  const RunFacts* facts = nullptr;
  std::vector<std::vector<Fact>> values;  // for each of facts->checks, in FactKind order
  std::vector<CheckOddness> odd;          // the same
  std::vector<std::size_t> ran;           // the indices of the checks that reached a verdict
};
CauseRun CauseRunOf(const RunFacts& facts);

// A composed cause speaks of two checks at least: what happened to one check alone is that
// check's, and its line under the cause says it ("HOST: WHAT").
inline constexpr std::size_t kComposedChecksAtLeast = 2;

// Orders `items` by `count` of each, most first, those as many in the order they stand.
template <typename T, typename Count>
void MostChecksFirst(std::vector<T>* items, Count count) {
  std::stable_sort(items->begin(), items->end(),
                   [&](const T& a, const T& b) { return count(a) > count(b); });
}

// The composed causes of the odd checks at `open` (indices into the run's checks), most checks
// first; the checks no cause explains are left out of every cause.
std::vector<Cause> ComposedCauses(const CauseRun& run, const std::vector<std::size_t>& open);

// The smallest set of facts that the checks at `checks` share and no normal check holds, as
// a composed cause's (three at most, found true by the evaluator; empty where none tells them
// apart): what a named pattern's cause says as data. Among sets as small, the one whose facts its
// `sentence` names most; and beside it, what else the sentence names of them (an issuer by its
// common name, a status, a proxy by its address), three facts in all at most.
std::vector<Fact> SmallestFacts(const CauseRun& run, const std::vector<std::size_t>& checks,
                                std::string_view sentence = {});

// The scope of the checks at `checks`: the narrowest of ScopeKind's that is exactly them
// (`owner` is set for kOwner).
ScopeKind ScopeOf(const CauseRun& run, const std::vector<std::size_t>& checks, std::string* owner);

// The slow line of a run, "Slow: ...", as a cause; nullopt where no slow checks speak for the run.
std::optional<Cause> SlowCause(const CauseRun& run);

// The hosts of these checks, each once, as a sentence or advice names them: the first
// kHostsNamed, each cut at kHostWidth bytes, then how many more ("and 12 more").
inline constexpr std::size_t kHostsNamed = 10;
inline constexpr std::size_t kHostWidth = 100;
std::string HostsText(const std::vector<const CheckFacts*>& checks);

// The evaluator, apart from the grouping: whether a fact holds for one check, read from its
// facts; whether a scope is exactly these checks; whether a contrast holds for every check of the
// run outside them.
bool ClauseHolds(const Fact& fact, const CheckFacts& check);
bool ScopeHolds(ScopeKind scope, const std::string& owner, const CauseRun& run,
                const std::vector<std::size_t>& checks);
bool ContrastHolds(Contrast contrast, const CauseRun& run, const std::vector<std::size_t>& checks);

}  // namespace report
