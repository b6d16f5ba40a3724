/*
 * Matches the checks of two runs and tells what changed between them: checks that turned green or
 * red, checks red in both that fail another way, and phases of checks green in both that took much
 * longer or shorter. Compare first puts the runs in order of their start, then looks up each check
 * of the newer run among the keyed checks of the older, and writes the summary last, from the
 * filled lists. The text and HTML writers only format the finished comparisons, sharing their line
 * helpers so that both say the same. Facts and view rows are read by one index, so each run's rows
 * must stand in the order of its checks.
 */
#include "report/compare.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "report/html.h"
#include "report/report_model.h"
#include "shared/text.h"

namespace report {

namespace {

bool IsGreen(const Check& check) {
  return check.verdict == Verdict::kSuccess;
}

// An unfinished check counts as red, so one that was unfinished and then succeeds is listed as
// turned green.
bool IsRed(const Check& check) {
  return check.verdict == Verdict::kFailed || check.verdict == Verdict::kUnfinished;
}

// Why a check is red, in the table's words: libcurl's code and its meaning, or the HTTP status
// where libcurl saw no error (a 407 is a transfer that worked).
std::string ReasonOf(const CheckFacts& facts, const RowView& row) {
  const Check& check = *facts.check;
  if (check.verdict == Verdict::kUnfinished) {
    return "unfinished";
  }
  // A code below 0 counts as no error only while no error text came with it. So code 0 with status
  // 407 gives "HTTP 407", while code 28 falls through to the table's own code cell.
  const bool noError = check.errorCode == 0 || (check.errorCode < 0 && check.errorText.empty());
  if (noError && check.reported && check.httpStatus >= 0) {
    return "HTTP " + std::to_string(check.httpStatus);
  }
  return row.cells[kCodeColumn];
}

ComparedRun ComparedOf(const ComparedInput& run) {
  return {ShownText(run.file), run.facts.run->startStamp, run.facts.run->machine.system,
          run.view.diagnosis.id, run.view.diagnosis.sentence};
}

// What matches a check across runs: its name and address as the log gives them, and which of
// that name it is.
using CheckKey = std::tuple<std::string, std::string, int>;

// The checks a run reached, each keyed, with its row.
std::map<CheckKey, std::size_t> Keyed(const RunFacts& facts) {
  // The value is the check's index in its run, which serves for its facts and its row alike.
  std::map<CheckKey, std::size_t> keyed;
  std::map<std::pair<std::string, std::string>, int> seen;
  for (std::size_t i = 0; i < facts.checks.size(); ++i) {
    const Check& check = *facts.checks[i].check;
    const auto name = std::pair(check.name, check.url);
    // The count starts at 0 and goes up after use: two checks of the same name and address get 0
    // and 1, so the second is compared with the other run's second and not with its first.
    keyed.emplace(CheckKey(check.name, check.url, seen[name]++), i);
  }
  return keyed;
}

std::string Ms(double ms) {
  return Fixed(ms, ms < 10 ? 1 : 0) + " ms";
}

std::string RunLine(const std::string& when, const ComparedRun& run) {
  return when + run.file + ", run started " + run.start + ": " + run.causeId + ": " + run.sentence;
}

// How a red check failed, from its facts: libcurl's code, the HTTP status where libcurl saw no
// error, or unfinished.
std::tuple<bool, int, int> WayOf(const Check& check) {
  // The status counts only where libcurl gave no error code above 0. A 407 that becomes a 403
  // under code 0 is another way, but two failures with code 28 both give (false, 28, 0), whatever
  // their statuses.
  return {check.verdict == Verdict::kUnfinished, check.errorCode,
          check.errorCode <= 0 ? check.httpStatus : 0};
}

std::string Counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The few lines said first.
std::vector<std::string> SummaryOf(const Comparison& c, const std::string& differ) {
  // Reads the lists and the reordered flag as they stand, so it must run after both are set.
  std::vector<std::string> lines;
  if (c.reordered) {
    lines.push_back("Compared in the order they ran: " + c.before.file + " (started " +
                    c.before.start + ") ran before " + c.after.file + " (started " + c.after.start +
                    "), though named after it.");
  }
  lines.push_back(c.before.causeId == c.after.causeId
                      ? "The cause is the same: " + c.after.causeId + "."
                      : "The cause changed: " + c.before.causeId + " -> " + c.after.causeId + ".");
  // The figures in this sentence and in kMovedHeading repeat PhaseMoved's limits; change them
  // together.
  if (c.turnedGreen.empty() && c.turnedRed.empty() && c.redOtherWay.empty() && c.moved.empty()) {
    lines.push_back(
        "No check turned green or red or fails another way, and no phase of a check green in both "
        "moved by more than twice and 50 ms.");
  } else {
    lines.push_back(Counted(c.turnedGreen.size(), "check", "checks") + " turned green, " +
                    std::to_string(c.turnedRed.size()) + " turned red, " +
                    std::to_string(c.redOtherWay.size()) + " red in both fail another way; " +
                    Counted(c.moved.size(), "phase", "phases") + " of checks green in both moved.");
  }
  if (!differ.empty()) {
    lines.push_back(differ);
  }
  return lines;
}

// Equal times would read as faster, but PhaseMoved lets none through.
std::string MoveText(const PhaseMove& move) {
  return move.check + ": " + move.phase + " " + Ms(move.beforeMs) + " -> " + Ms(move.afterMs) +
         (move.afterMs > move.beforeMs ? " (slower)" : " (faster)");
}

// Empty when either run names no system, so that a missing name is not told as a difference.
std::string Headline(const Comparison& c) {
  return c.before.system == c.after.system || c.before.system.empty() || c.after.system.empty()
             ? std::string()
             : "The runs' systems differ: " + c.before.system + " before, " + c.after.system +
                   " after.";
}

constexpr const char* kRedOtherWayHeading = "Red in both, failing another way";
constexpr const char* kMovedHeading =
    "Phases that moved (checks green in both; more than twice, and 50 ms)";

std::string WayText(const WayChange& change) {
  return change.check + " (was " + change.before + ", now " + change.after + ")";
}

}  // namespace

// Both limits must be passed, in either direction: 100 to 160 ms is not double, 10 to 40 ms is
// only 30 ms apart, but 40 to 100 ms counts. Exactly 50 ms or exactly double does not, nor does a
// time that is NaN.
bool PhaseMoved(double beforeMs, double afterMs) {
  const double low = std::min(beforeMs, afterMs);
  const double high = std::max(beforeMs, afterMs);
  return high - low > 50 && high > 2 * low;
}

Comparison Compare(const ComparedInput& before, const ComparedInput& after) {
  // By their start, whatever order they were named in: "faster" and "turned green" read from
  // the older run to the newer.
  long long beforeStart = 0, afterStart = 0;
  // If either start cannot be read, or both are equal, the runs stay in the order given. The
  // swapped call cannot swap again, as its second run is then the later one.
  if (SecondsOf(before.facts.run->startStamp, &beforeStart) &&
      SecondsOf(after.facts.run->startStamp, &afterStart) && afterStart < beforeStart) {
    Comparison c = Compare(after, before);
    c.reordered = true;
    // The inner call wrote its summary before the flag was set, so without this the line about the
    // order would be lost.
    c.summary = SummaryOf(c, Headline(c));
    return c;
  }
  Comparison c;
  c.before = ComparedOf(before);
  c.after = ComparedOf(after);
  const auto earlier = Keyed(before.facts);
  // Must count just as Keyed does, for every check and before any is skipped, or repeated checks
  // would be matched with the wrong ones.
  std::map<std::pair<std::string, std::string>, int> seen;
  for (std::size_t i = 0; i < after.facts.checks.size(); ++i) {
    const CheckFacts& now = after.facts.checks[i];
    const Check& check = *now.check;
    const auto name = std::pair(check.name, check.url);
    const auto found = earlier.find(CheckKey(check.name, check.url, seen[name]++));
    // A check that only the newer run has goes in no list; one that only the older run has is
    // never looked up.
    if (found == earlier.end()) {
      continue;
    }
    const CheckFacts& was = before.facts.checks[found->second];
    const RowView& oldRow = before.view.rows[found->second];
    const RowView& row = after.view.rows[i];
    const std::string& shown = row.cells[kCheckColumn];
    // A check turned green gives its old reason, as only its red side has one; the writers put
    // "was " before it.
    if (IsRed(*was.check) && IsGreen(check)) {
      c.turnedGreen.push_back({shown, ReasonOf(was, oldRow)});
    } else if (IsGreen(*was.check) && IsRed(check)) {
      c.turnedRed.push_back({shown, ReasonOf(now, row)});
    } else if (IsRed(*was.check) && IsRed(check) && WayOf(*was.check) != WayOf(check)) {
      c.redOtherWay.push_back({shown, ReasonOf(was, oldRow), ReasonOf(now, row)});
    }
    if (!IsGreen(*was.check) || !IsGreen(check)) {
      continue;  // a red check's times say how soon it failed, not how fast the network is
    }
    const std::pair<const char*, std::optional<double> PhasesMs::*> phases[] = {
        {"connect", &PhasesMs::connect},
        {"TLS", &PhasesMs::tls},
        {"wait", &PhasesMs::wait},
        {"total", &PhasesMs::total}};
    for (const auto& [phase, member] : phases) {
      const std::optional<double>& a = oldRow.phasesMs.*member;
      const std::optional<double>& b = row.phasesMs.*member;
      // A phase unknown in either run is passed over, so that a missing time is not compared as 0.
      if (a && b && PhaseMoved(*a, *b)) {
        // One check can add several entries here, which is why the summary counts phases and not
        // checks.
        c.moved.push_back({shown, phase, *a, *b});
      }
    }
  }
  c.summary = SummaryOf(c, Headline(c));
  return c;
}

std::string ComparisonsText(const std::vector<Comparison>& comparisons) {
  std::string out;
  for (const Comparison& c : comparisons) {
    out += "\nWhat changed\n";
    for (const std::string& line : c.summary) {
      out += "  " + line + "\n";
    }
    out += RunLine("  before: ", c.before) + "\n" + RunLine("  after:  ", c.after) + "\n";
    const auto list = [&out](const char* heading, const std::vector<CheckChange>& changes,
                             const char* lead) {
      if (changes.empty()) {
        return;
      }
      out += std::string("  ") + heading + "\n";
      for (const CheckChange& change : changes) {
        out += "    " + change.check + " (" + lead + change.reason + ")\n";
      }
    };
    list("Turned green:", c.turnedGreen, "was ");
    list("Turned red:", c.turnedRed, "");
    if (!c.redOtherWay.empty()) {
      out += std::string("  ") + kRedOtherWayHeading + ":\n";
      for (const WayChange& change : c.redOtherWay) {
        out += "    " + WayText(change) + "\n";
      }
    }
    if (!c.moved.empty()) {
      out += std::string("  ") + kMovedHeading + ":\n";
      for (const PhaseMove& move : c.moved) {
        out += "    " + MoveText(move) + "\n";
      }
    }
  }
  return out;
}

std::string ComparisonsHtml(const std::vector<Comparison>& comparisons) {
  std::string out;
  for (const Comparison& c : comparisons) {
    out += "<section class=\"changed\">\n<h2>What changed</h2>\n<p class=\"summary\"><b>";
    for (std::size_t i = 0; i < c.summary.size(); ++i) {
      // Each line is escaped by itself and the break added outside, or the tag would be escaped
      // too.
      out += (i == 0 ? "" : "<br>") + HtmlText(c.summary[i]);
    }
    out += "</b></p>\n<ul><li>" + HtmlText(RunLine("before: ", c.before)) + "</li><li>" +
           HtmlText(RunLine("after: ", c.after)) + "</li></ul>\n";
    const auto list = [&out](const char* heading, const std::vector<CheckChange>& changes,
                             const char* lead) {
      if (changes.empty()) {
        return;
      }
      out += std::string("<h3>") + heading + "</h3><ul>";
      for (const CheckChange& change : changes) {
        out += "<li>" + HtmlText(change.check + " (" + lead + change.reason + ")") + "</li>";
      }
      out += "</ul>\n";
    };
    list("Turned green", c.turnedGreen, "was ");
    list("Turned red", c.turnedRed, "");
    if (!c.redOtherWay.empty()) {
      out += std::string("<h3>") + kRedOtherWayHeading + "</h3><ul>";
      for (const WayChange& change : c.redOtherWay) {
        out += "<li>" + HtmlText(WayText(change)) + "</li>";
      }
      out += "</ul>\n";
    }
    if (!c.moved.empty()) {
      // The headings go in unescaped, so they must hold no markup characters; what comes from the
      // log passes through HtmlText.
      out += std::string("<h3>") + kMovedHeading + "</h3><ul>";
      for (const PhaseMove& move : c.moved) {
        out += "<li>" + HtmlText(MoveText(move)) + "</li>";
      }
      out += "</ul>\n";
    }
    out += "</section>\n";
  }
  return out;
}

}  // namespace report
