// What changed between two runs of one machine, before and after a change its IT made, the runs
// taken in the order they started, whichever order they were named in: the cause before and
// after, the checks that turned green or red (with why they were red, or are), the checks red in
// both that fail another way (both ways named), and, of the checks green in both, the phases that
// moved by more than twice and more than 50 ms (slower or faster): a red check that failed sooner
// is not "faster". A few lines say it all first (Comparison::summary). Checks are
// matched by name, the n-th check of a name with the n-th of the same name; a check one run
// lacks is not compared. A check that was never reached is neither green nor red: a run cut
// short turns nothing red. Every text is safe to show (ShownText). Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/check_facts.h"
#include "report/report_model.h"

namespace report {

struct ComparedRun {
  std::string file, start, system, causeId, sentence;
};

struct CheckChange {
  std::string check;   // its name, as the table's check column shows it
  std::string reason;  // why it was red (turned green) or is red now (turned red)
};

struct PhaseMove {
  std::string check;
  std::string phase;  // "connect", "TLS", "wait", "total", as the table's columns name them
  double beforeMs = 0, afterMs = 0;
};

// A check red in both runs that fails another way (a name that no longer resolves now reaches a
// proxy that refuses: 6, then 7), each way in the table's words.
struct WayChange {
  std::string check, before, after;
};

struct Comparison {
  ComparedRun before, after;  // before is the run that started first
  bool reordered = false;     // the later run was named first (its file given as the "before")
  std::vector<CheckChange> turnedGreen, turnedRed;
  std::vector<WayChange> redOtherWay;
  std::vector<PhaseMove> moved;  // in check order, of checks green in both runs
  // What changed in a few lines, which every view shows first, above the details: the order, if
  // the runs were named the other way; the cause; the counts of each kind of change.
  std::vector<std::string> summary;
};

// Moved: one is more than twice the other and they lie more than 50 ms apart.
bool PhaseMoved(double beforeMs, double afterMs);

// A run as the comparison reads it: the log it came from, its facts and its view, each made
// once for every view (ViewOfLog). The comparison reads the checks' facts, never their cells.
struct ComparedInput {
  const std::string& file;
  const RunFacts& facts;
  const RunView& view;
};

Comparison Compare(const ComparedInput& before, const ComparedInput& after);

// The "What changed" section in text, and on the page (the page's one style, kPageStyle in html.h,
// styles it).
std::string ComparisonsText(const std::vector<Comparison>& comparisons);
std::string ComparisonsHtml(const std::vector<Comparison>& comparisons);

}  // namespace report
