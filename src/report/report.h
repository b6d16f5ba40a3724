// Shows returned logs at a glance: a text summary for the terminal and one self-contained HTML
// page with the same table and a timing picture (a waterfall: one bar per transfer, split into
// its phases, all on one time axis).
//
// The phases come from the log's numbers: connect (to the microsecond), TLS handshake (pre
// transfer minus connect, to the microsecond), waiting for the first byte (start transfer minus
// pre transfer) and total (both to 0.1 s, which the log gives them to). Each is shown with the
// precision it has and never below 0. Pure functions of their input; any thread.
#pragma once

#include <string>
#include <vector>

#include "report/log_reader.h"

namespace report {

struct NamedLog {
  std::string name;  // the file as the user named it
  LogFile log;
};

struct Phases {
  double connectMs = 0;
  double tlsMs = 0;
  double waitMs = 0;   // to 100 ms
  double totalMs = 0;  // to 100 ms
};
Phases PhasesOf(const Check& check);

// The verdict as the report shows it: "success", "failed", "unfinished".
std::string VerdictText(Verdict verdict);

// The summary of every run of every log; with colour (for a terminal), verdicts are coloured.
std::string TextSummary(const std::vector<NamedLog>& logs, bool colour);

// One HTML page, with no external script, font or style, readable narrow and printed.
std::string HtmlReport(const std::vector<NamedLog>& logs);

}  // namespace report
