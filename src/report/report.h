// Shows returned logs at a glance: a text summary for the terminal and one self-contained HTML
// page with the same table and a timing picture (a waterfall: one bar per transfer, split into
// its phases, all on one time axis). Both format the same view of each run (report_model.h),
// made once by ViewOfLog and shared with the JSON (report_json.h) when several are written.
//
// The summary's columns cannot blow up: a cell wider than its column's cap (kCellWidth), and a
// why-line wider than kWhyWidth, is cut there and ends in "...", so one long address in a log
// cannot widen every row; the page and the JSON keep the whole text. The summary of any log is
// at most a few times the log's size. Pure functions of their input; any thread.
#pragma once

#include <functional>
#include <string_view>

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "report/log_reader.h"
#include "report/report_model.h"

namespace report {

struct NamedLog {
  std::string name;  // the file as the user named it
  LogFile log;
};

// What the views show of one log: the view of each run it holds, or why it was refused.
struct LogView {
  std::string name;             // the file as the user named it
  std::vector<RunView> runs;    // empty for a refused log
  std::size_t runsLeftOut = 0;  // LogFile::runsLeftOut
  std::string error;            // LogFile::error: empty when the log was read
  int errorLine = 0;
};

// The view of each run of one log, in order, each run's facts and diagnosis worked out once
// (FactsOf, Diagnose, ViewOf: the one road), whichever views are then written from it. A refused
// log (its error set) has no runs.
LogView ViewOfLog(const std::string& name, const LogFile& log);

// What is written: a piece of the output, in order.
using WritePiece = std::function<void(std::string_view piece)>;

// The summary of every run of every log, written log by log as each log's view is made, so that
// only one log's view is held; with colour (for a terminal), verdicts are coloured. A refused log
// shows nothing here (its error is the caller's to say). `afterTop`: the summary follows text
// already written (the overview), from which a blank line sets it apart. With `columns` (a
// terminal's width; 0 for a pipe or a file, no limit), a table wider than that is narrowed to it:
// short titles with the times' unit said under the table, the check cut in its middle with "..."
// (to no less than 20 characters), and each code with its meaning on a line of its own under its
// row. A table that fits is the same as without a limit.
class TextSummaryWriter {
 public:
  TextSummaryWriter(bool colour, WritePiece write, bool afterTop = false, std::size_t columns = 0);
  void Add(const LogView& view);

 private:
  bool colour_;
  WritePiece write_;
  bool wrote_;
  std::size_t columns_;  // as above
};

// One HTML page, with no external script, font or style, readable narrow and printed, written
// log by log: its head and `top` (the overview, what changed, between the page's title and the
// runs) at once, each log's runs as they are added, its end by Finish. The runs' sections are
// preceded by ids "run-1", "run-2"... in the order they follow, which RunSummary::section counts
// the same way. Its one style (kPageStyle, html.h) styles the overview and what changed too.
class HtmlReportWriter {
 public:
  HtmlReportWriter(const std::string& top, WritePiece write);
  void Add(const LogView& view);
  void Finish();

 private:
  WritePiece write_;
  std::size_t section_ = 0;
};

// The summary's cap on each column's width, in characters: the check and the code (free text
// from the log) at 100, which the longest address the checker asks for, a tile request's with its
// place, fits in; the others, numbers and the size, at 32.
inline constexpr std::array<std::size_t, kColumnCount> kCellWidth = {32, 100, 32, 32, 32,
                                                                     32, 32,  32, 32, 100};
// The summary's cap on a why-line (libcurl's words, a certificate's names).
inline constexpr std::size_t kWhyWidth = 200;

// What the two write for one run, from its view: its part of the summary, and its section of the
// page (which needs HtmlReport's style to read as meant).
std::string TextOfRun(const RunView& view, bool colour, std::size_t columns = 0);
std::string HtmlOfRun(const RunView& view);

}  // namespace report
