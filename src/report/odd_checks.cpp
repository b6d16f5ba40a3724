#include "report/odd_checks.h"

#include <algorithm>

namespace report {

std::string_view OddnessName(Oddness oddness) {
  switch (oddness) {
    case Oddness::kNormal:
      return "";
    case Oddness::kRed:
      return "red";
    case Oddness::kRefusingAnswer:
      return "refusing-answer";
    case Oddness::kDiverted:
      return "diverted";
    case Oddness::kOnePage:
      return "one-page";
    case Oddness::kSlow:
      return "slow";
  }
  return "";
}

namespace {

// The first phase past its threshold. A log whose program parsed the bundle once before its
// checks holds no load in its TLS phases; an older one's TLS phase holds one load each.
SlowPhase SlowPhaseOf(const CheckFacts& f, double bundleMs) {
  const Phases& p = f.phases;
  if (p.unknownFigure || p.unreported) {
    return SlowPhase::kNone;
  }
  if (p.connectMs >= kSlowThresholds.connectSeconds * 1000) {
    // More than one address tried: the first attempts failed and the connection waited for a
    // fallback; one address: the name's resolution or the connection itself waited.
    return f.resolvedTo.size() > 1 ? SlowPhase::kFallback : SlowPhase::kConnect;
  }
  if (f.tls && p.preTransferTimed && p.tlsMs - bundleMs >= kSlowThresholds.tlsSeconds * 1000) {
    return SlowPhase::kTls;
  }
  if (p.firstByteTimed && p.preTransferTimed && p.waitMs >= kSlowThresholds.waitSeconds * 1000) {
    return SlowPhase::kWait;
  }
  return SlowPhase::kNone;
}

}  // namespace

std::vector<CheckOddness> OddnessOf(const RunFacts& facts) {
  const Machine::CaBundle& bundle = facts.run->machine.caBundle;
  const double bundleMs = bundle.parsedOnce ? 0.0 : std::max(0.0, bundle.loadMs);
  std::vector<CheckOddness> odd(facts.checks.size());
  for (std::size_t i = 0; i < facts.checks.size(); ++i) {
    const CheckFacts& f = facts.checks[i];
    if (f.check->verdict == Verdict::kUnfinished) {
      continue;
    }
    CheckOddness& o = odd[i];
    o.slow = f.green ? SlowPhaseOf(f, bundleMs) : SlowPhase::kNone;
    o.why = !f.green                     ? Oddness::kRed
            : f.status >= 400            ? Oddness::kRefusingAnswer
            : !f.foreignRedirect.empty() ? Oddness::kDiverted
            : f.answererIsThirdHost      ? Oddness::kOnePage
            : o.slow != SlowPhase::kNone ? Oddness::kSlow
                                         : Oddness::kNormal;
  }
  return odd;
}

bool IsOdd(const CheckOddness& oddness) {
  return oddness.why != Oddness::kNormal;
}

}  // namespace report
