// Which checks of a run are odd: the ones the diagnosis explains, and only those. A check is odd
// where it is red; where it is green but its answer refuses or diverts (a 4xx or 5xx status, a
// redirect to another owner's host, one page answering for many owners' hosts); or where it is
// slow (a phase past its threshold). A green check that is none of these is normal, and is never
// called odd. The thresholds stand here, in one place, each with its reason.
//
// A caller may rely on: one pass over the run's facts; the answer for each check is a pure
// function of the run's facts; any thread.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "report/check_facts.h"

namespace report {

// When a phase is slow, and when slow checks speak for the run.
struct SlowThresholds {
  // A connection (with its name's resolution, which libcurl counts in it) of a second or more: a
  // lost SYN is sent again after one second, and a resolver that does not answer is asked again
  // after as long; a connection on a working network takes tens of milliseconds.
  double connectSeconds = 1.0;
  // A TLS handshake, less the CA bundle's load, of a second or more: a handshake is two round
  // trips and some milliseconds of work; more is a slow path or something between that works on
  // each connection (a proxy that holds each CONNECT, too).
  double tlsSeconds = 1.0;
  // A first byte a second or more after the request: the pages this program asks for are small,
  // and a loaded server answers them in a few hundred milliseconds; a second is what a proxy that
  // holds each request adds.
  double waitSeconds = 1.0;
  // Slow "across the run": in half the checks that could be (those with the phase, or through the
  // one proxy), and two of them at least; one slow site is that site's.
  double shareOfChecks = 0.5;
  std::size_t checksAtLeast = 2;
};
inline constexpr SlowThresholds kSlowThresholds;

// Why a check is odd, the first that holds in this order; kNormal where none does.
enum class Oddness {
  kNormal,
  kRed,
  kRefusingAnswer,  // a 4xx or 5xx status, whoever gave it (the row stays green)
  kDiverted,        // redirected to a host of another owner that the run does not check
  kOnePage,         // one page answering for many owners' hosts (CheckFacts::answererIsThirdHost)
  kSlow,            // a phase past its threshold
};
std::string_view OddnessName(Oddness oddness);  // "red", "refusing-answer", ... ("" for normal)

// The phase of a green check that is past its threshold, the first in the transfer's order.
enum class SlowPhase { kNone, kConnect, kFallback, kTls, kWait };

struct CheckOddness {
  Oddness why = Oddness::kNormal;
  SlowPhase slow = SlowPhase::kNone;  // set for any green check with a slow phase, odd or not
};

// For each check of facts.checks, in its order; a check that reached no verdict is normal.
std::vector<CheckOddness> OddnessOf(const RunFacts& facts);

// Whether one check is odd, as OddnessOf says it.
bool IsOdd(const CheckOddness& oddness);

}  // namespace report
