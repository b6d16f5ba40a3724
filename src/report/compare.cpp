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
  std::map<CheckKey, std::size_t> keyed;
  std::map<std::pair<std::string, std::string>, int> seen;
  for (std::size_t i = 0; i < facts.checks.size(); ++i) {
    const Check& check = *facts.checks[i].check;
    const auto name = std::pair(check.name, check.url);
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

std::string MoveText(const PhaseMove& move) {
  return move.check + ": " + move.phase + " " + Ms(move.beforeMs) + " -> " + Ms(move.afterMs) +
         (move.afterMs > move.beforeMs ? " (slower)" : " (faster)");
}

std::string Headline(const Comparison& c) {
  return c.before.system == c.after.system || c.before.system.empty() || c.after.system.empty()
             ? std::string()
             : "The runs' systems differ: " + c.before.system + " before, " + c.after.system +
                   " after.";
}

std::string CauseLine(const Comparison& c) {
  return c.before.causeId == c.after.causeId
             ? "The cause is the same: " + c.after.causeId + "."
             : "The cause changed: " + c.before.causeId + " -> " + c.after.causeId + ".";
}

}  // namespace

bool PhaseMoved(double beforeMs, double afterMs) {
  const double low = std::min(beforeMs, afterMs);
  const double high = std::max(beforeMs, afterMs);
  return high - low > 50 && high > 2 * low;
}

Comparison Compare(const ComparedInput& before, const ComparedInput& after) {
  Comparison c;
  c.before = ComparedOf(before);
  c.after = ComparedOf(after);
  const auto earlier = Keyed(before.facts);
  std::map<std::pair<std::string, std::string>, int> seen;
  for (std::size_t i = 0; i < after.facts.checks.size(); ++i) {
    const CheckFacts& now = after.facts.checks[i];
    const Check& check = *now.check;
    const auto name = std::pair(check.name, check.url);
    const auto found = earlier.find(CheckKey(check.name, check.url, seen[name]++));
    if (found == earlier.end()) {
      continue;
    }
    const CheckFacts& was = before.facts.checks[found->second];
    const RowView& oldRow = before.view.rows[found->second];
    const RowView& row = after.view.rows[i];
    const std::string& shown = row.cells[kCheckColumn];
    if (IsRed(*was.check) && IsGreen(check)) {
      c.turnedGreen.push_back({shown, ReasonOf(was, oldRow)});
    } else if (IsGreen(*was.check) && IsRed(check)) {
      c.turnedRed.push_back({shown, ReasonOf(now, row)});
    }
    const std::pair<const char*, std::optional<double> PhasesMs::*> phases[] = {
        {"connect", &PhasesMs::connect},
        {"TLS", &PhasesMs::tls},
        {"wait", &PhasesMs::wait},
        {"total", &PhasesMs::total}};
    for (const auto& [phase, member] : phases) {
      const std::optional<double>& a = oldRow.phasesMs.*member;
      const std::optional<double>& b = row.phasesMs.*member;
      if (a && b && PhaseMoved(*a, *b)) {
        c.moved.push_back({shown, phase, *a, *b});
      }
    }
  }
  return c;
}

std::string ComparisonsText(const std::vector<Comparison>& comparisons) {
  std::string out;
  for (const Comparison& c : comparisons) {
    out += "\nWhat changed\n";
    out += RunLine("  before: ", c.before) + "\n" + RunLine("  after:  ", c.after) + "\n";
    if (const std::string differ = Headline(c); !differ.empty()) {
      out += "  " + differ + "\n";
    }
    out += "  " + CauseLine(c) + "\n";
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
    if (!c.moved.empty()) {
      out += "  Phases that moved (more than twice, and 50 ms):\n";
      for (const PhaseMove& move : c.moved) {
        out += "    " + MoveText(move) + "\n";
      }
    }
    if (c.turnedGreen.empty() && c.turnedRed.empty() && c.moved.empty()) {
      out += "  No check turned green or red, and no phase moved by more than twice and 50 ms.\n";
    }
  }
  return out;
}

std::string ComparisonsHtml(const std::vector<Comparison>& comparisons) {
  std::string out;
  for (const Comparison& c : comparisons) {
    out += "<section class=\"changed\">\n<h2>What changed</h2>\n<ul><li>" +
           HtmlText(RunLine("before: ", c.before)) + "</li><li>" +
           HtmlText(RunLine("after: ", c.after)) + "</li></ul>\n";
    if (const std::string differ = Headline(c); !differ.empty()) {
      out += "<p>" + HtmlText(differ) + "</p>\n";
    }
    out += "<p><b>" + HtmlText(CauseLine(c)) + "</b></p>\n";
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
    if (!c.moved.empty()) {
      out += "<h3>Phases that moved (more than twice, and 50 ms)</h3><ul>";
      for (const PhaseMove& move : c.moved) {
        out += "<li>" + HtmlText(MoveText(move)) + "</li>";
      }
      out += "</ul>\n";
    }
    if (c.turnedGreen.empty() && c.turnedRed.empty() && c.moved.empty()) {
      out +=
          "<p>No check turned green or red, and no phase moved by more than twice and 50 "
          "ms.</p>\n";
    }
    out += "</section>\n";
  }
  return out;
}

}  // namespace report
