/*
 * Compares two runs of the checker and renders the differences as plain text or HTML. Compare
 * turns each run into a view, indexes the earlier view's reached rows through Keyed, then walks
 * the later view's rows in order and looks each one up. That walk fills the lists of turned checks
 * and moved phases in a Comparison. Both renderers read that struct and share RunLine, Headline,
 * CauseLine and MoveText, so those sentences are worded once, while headings and the line for no
 * change stand in each renderer.
 */
#include "report/compare.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

#include "report/overview.h"
#include "report/report_model.h"
#include "shared/text.h"

namespace report {

namespace {

bool IsGreen(RowKind kind) {
  return kind == RowKind::kSuccess;
}

// Not the opposite of IsGreen: a row of a kind that neither function names can enter neither the
// turned green nor the turned red list.
bool IsRed(RowKind kind) {
  return kind == RowKind::kFailed || kind == RowKind::kUnfinished;
}

// Why a check is red, in the table's words: libcurl's code and its meaning, or the HTTP status
// where libcurl saw no error (a 407 is a transfer that worked).
std::string ReasonOf(const RowView& row) {
  if (row.kind == RowKind::kUnfinished) {
    return "unfinished";
  }
  const std::string& code = row.cells[kCodeColumn];
  const std::string& http = row.cells[kHttpColumn];
  // A code cell of "-" or one starting with "0 " carries no libcurl error, so an HTTP cell of 407
  // gives "HTTP 407". With no status to show either, the code cell is returned as it stands, even
  // if it is "-".
  if ((code == "-" || code.rfind("0 ", 0) == 0) && http != "-" && !http.empty()) {
    return "HTTP " + http;
  }
  return code;
}

ComparedRun ComparedOf(const std::string& file, const Run& run, const Diagnosis& diagnosis) {
  return {ShownText(file), run.startStamp, run.machine.system, diagnosis.id, diagnosis.sentence};
}

// The rows of the checks a run reached, each keyed by its name and which of that name it is.
std::map<std::pair<std::string, int>, const RowView*> Keyed(const RunView& view) {
  // The values point into view.rows, so the view must outlive the map and its rows must not change
  // meanwhile.
  std::map<std::pair<std::string, int>, const RowView*> keyed;
  std::map<std::string, int> seen;
  for (const RowView& row : view.rows) {
    if (row.kind == RowKind::kNotReached) {
      continue;
    }
    const std::string& name = row.cells[kCheckColumn];
    // The count is read before it is raised: two rows named A get the keys (A, 0) and (A, 1).
    keyed.emplace(std::pair(name, seen[name]++), &row);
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
  // Equal times would read as faster, but PhaseMoved lets no equal pair into the list.
  return move.check + ": " + move.phase + " " + Ms(move.beforeMs) + " -> " + Ms(move.afterMs) +
         (move.afterMs > move.beforeMs ? " (slower)" : " (faster)");
}

std::string Headline(const Comparison& c) {
  // A system missing from either log is unknown, not different, so it gives empty text and the
  // renderers leave the line out.
  return c.before.system == c.after.system || c.before.system.empty() || c.after.system.empty()
             ? std::string()
             : "The runs' systems differ: " + c.before.system + " before, " + c.after.system +
                   " after.";
}

std::string CauseLine(const Comparison& c) {
  // Only the ids are compared: the same cause with other hosts in its sentence still counts as the
  // same.
  return c.before.causeId == c.after.causeId
             ? "The cause is the same: " + c.after.causeId + "."
             : "The cause changed: " + c.before.causeId + " -> " + c.after.causeId + ".";
}

}  // namespace

bool PhaseMoved(double beforeMs, double afterMs) {
  const double low = std::min(beforeMs, afterMs);
  const double high = std::max(beforeMs, afterMs);
  // Both tests are strict and both must hold. 20 and 80 ms pass (60 apart, 80 over 40); 100 and
  // 160 fail the ratio (160 under 200); 10 and 40 fail the distance (30).
  return high - low > 50 && high > 2 * low;
}

Comparison Compare(const std::string& beforeFile, const Run& before, const std::string& afterFile,
                   const Run& after) {
  const RunView was = ViewOf(beforeFile, before);
  const RunView is = ViewOf(afterFile, after);
  Comparison c;
  c.before = ComparedOf(beforeFile, before, was.diagnosis);
  c.after = ComparedOf(afterFile, after, is.diagnosis);
  const auto earlier = Keyed(was);
  // Counted as Keyed counts, with unreached rows skipped before the count rises; if the two
  // differed, repeated names would pair with the wrong rows.
  std::map<std::string, int> seen;
  for (const RowView& row : is.rows) {
    if (row.kind == RowKind::kNotReached) {
      continue;
    }
    const std::string& name = row.cells[kCheckColumn];
    const auto found = earlier.find(std::pair(name, seen[name]++));
    // Checks found only in the earlier run need no such test, as the loop never visits them.
    if (found == earlier.end()) {
      continue;
    }
    const RowView& old = *found->second;
    // The reason comes from whichever row is red. A check red in both runs is not listed, even if
    // its reason changed.
    if (IsRed(old.kind) && IsGreen(row.kind)) {
      c.turnedGreen.push_back({name, ReasonOf(old)});
    } else if (IsGreen(old.kind) && IsRed(row.kind)) {
      c.turnedRed.push_back({name, ReasonOf(row)});
    }
    const std::pair<const char*, std::optional<double> PhasesMs::*> phases[] = {
        {"connect", &PhasesMs::connect},
        {"TLS", &PhasesMs::tls},
        {"wait", &PhasesMs::wait},
        {"total", &PhasesMs::total}};
    for (const auto& [phase, member] : phases) {
      const std::optional<double>& a = old.phasesMs.*member;
      const std::optional<double>& b = row.phasesMs.*member;
      // An absent time is unknown, not 0, so it is never compared. Colour plays no part here: a
      // check red in both runs can still have moved phases.
      if (a && b && PhaseMoved(*a, *b)) {
        c.moved.push_back({name, phase, *a, *b});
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
    // The lead gives "(was HTTP 407)" for a check that was red, and "(HTTP 407)" for one that is
    // red now.
    list("Turned green:", c.turnedGreen, "was ");
    list("Turned red:", c.turnedRed, "");
    if (!c.moved.empty()) {
      out += "  Phases that moved (more than twice, and 50 ms):\n";
      for (const PhaseMove& move : c.moved) {
        out += "    " + MoveText(move) + "\n";
      }
    }
    // Also true when no check of one run matched one of the other.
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
        // The item is joined first and escaped once as a whole, so names and reasons from a log
        // cannot act as markup; only the fixed headings go in unescaped.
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
