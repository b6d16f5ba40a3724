// Shows returned logs at a glance: a text summary for the terminal and one self-contained HTML
// page with the same table and a timing picture (a waterfall: one bar per transfer, split into
// its phases, all on one time axis). Both format the same view of each run (report_model.h).
// Pure functions of their input; any thread.
#pragma once

#include <string>
#include <vector>

#include "report/log_reader.h"
#include "report/report_model.h"

namespace report {

struct NamedLog {
  std::string name;  // the file as the user named it
  LogFile log;
};

// The summary of every run of every log; with colour (for a terminal), verdicts are coloured.
std::string TextSummary(const std::vector<NamedLog>& logs, bool colour);

// One HTML page, with no external script, font or style, readable narrow and printed.
std::string HtmlReport(const std::vector<NamedLog>& logs);
// The same with `top` (the overview, what changed) between the page's title and the runs; the
// runs' sections are preceded by ids "run-1", "run-2"... in the order they follow, which
// RunSummary::section counts the same way. The page's style holds kOverviewStyle.
std::string HtmlReport(const std::vector<NamedLog>& logs, const std::string& top);

// What the two write for one run, from its view: its part of the summary, and its section of the
// page (which needs HtmlReport's style to read as meant).
std::string TextOfRun(const RunView& view, bool colour);
std::string HtmlOfRun(const RunView& view);

}  // namespace report
