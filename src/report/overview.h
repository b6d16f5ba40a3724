// The overview a desk reads first when it has many runs: which causes the runs share and how
// often (most runs first), then one line per run, grouped by cause and, within a cause, by the
// run's start. It is made from small summaries, one a run, so a caller can drop each run once it
// is summarised and read any number of logs in memory that grows only with the summaries (a few
// hundred bytes a run). The text, page fragment and CSV here format it; the JSON is in
// report_json.h. Every text in a summary is safe to show (ShownText); the formatters escape it
// for their medium. Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/diagnosis.h"
#include "report/log_reader.h"

namespace report {

// One run as the overview lists it.
struct RunSummary {
  std::string file;    // the log as the desk named it, or its path under the folder read
  std::string start;   // "YYYY-MM-DD HH:MM:SS", as the log gives it
  std::string system;  // the machine's system line; empty when the log has none
  int green = 0;
  int red = 0;  // failed checks, as the run's heading counts them
  std::string causeId, sentence;
  std::optional<InspectingProduct> product;  // the inspecting product its cause names
  // Its section on the page ("run-N", counted from 1 in the order the sections follow); 0 when
  // the page shows no section for it (the overview alone).
  std::size_t section = 0;
};

// A summary's sentence and system line at most, in bytes: cut there with "...", so that a run's
// summary stays a few hundred bytes whatever its log says (its file's name is kept whole).
inline constexpr std::size_t kSummarySentenceBytes = 300;
inline constexpr std::size_t kSummarySystemBytes = 120;

RunSummary SummaryOf(const std::string& file, const Run& run, const Diagnosis& diagnosis);

// What identifies a run across files: the same run sent twice (a log copied, or named twice) has
// the same key; two runs of one machine differ in their start at least.
std::string RunKey(const Run& run);

// A file named or found that gave no runs, with its error as the desk's line on it says.
struct RefusedFile {
  std::string file, error;
  int line = 0;  // the line the error concerns; 0 when the file was not read
};

struct CauseCount {
  std::string id;
  // The cause's sentence as its runs share it: the words all their sentences begin and end
  // with, what differs between them (a host, a number) as "…"; the sentence itself when one.
  std::string shape;
  std::size_t count = 0;
  double share = 0;               // of all runs in the overview, 0 to 1
  std::vector<std::size_t> runs;  // indices into Overview::runs, by start, then reading order
};

// The runs whose cause names one inspecting product: a desk sees that many of its failing
// customers run one antivirus, or sit behind one gateway.
struct ProductCount {
  InspectingProduct product;
  std::size_t count = 0;
  double share = 0;  // of all runs in the overview, 0 to 1
};

struct Overview {
  std::vector<RunSummary> runs;        // in reading order
  std::vector<CauseCount> causes;      // most runs first; as many runs: by id
  std::vector<ProductCount> products;  // most runs first; as many runs: by name
  std::vector<RefusedFile> refused;
  std::size_t logs = 0;        // files read that were logs
  std::size_t duplicates = 0;  // runs seen again in another file (or the same), counted once
};

// Groups and counts. Linear in the runs, but for sorting each cause's runs by start.
Overview OverviewOf(std::vector<RunSummary> runs, std::vector<RefusedFile> refused,
                    std::size_t logs, std::size_t duplicates);

// The share as the views print it: a whole percent, "<1%" for a share that would round to 0.
std::string ShareText(double share);

std::string OverviewText(const Overview& overview);

// A section of the page; its runs link to "#run-N" sections the page must hold. Reads as meant
// with kOverviewStyle in the page's style.
std::string OverviewHtml(const Overview& overview);
extern const std::string_view kOverviewStyle;

// One row per run (the header first): file, start, system, green, red, cause, sentence, product,
// product kind (empty where the cause names none), so a spreadsheet counts by product. RFC
// 4180: CR LF line ends, a field with a comma, quote, CR or LF quoted, its quotes doubled; UTF-8
// with a byte-order mark, as a spreadsheet on Windows needs to read it so. A text field that a
// spreadsheet would take for a formula (its first character = + - @, white space before it or
// not: a blank, a tab, CR or LF) starts with an apostrophe:
// a log is outside input, and a cell is shown, not run.
std::string OverviewCsv(const Overview& overview);
std::string CsvField(std::string_view text);

// Text for a page: & < > " ' as entities; shown text stays readable.
std::string HtmlText(std::string_view text);

// Text padded with blanks to `width` characters of UTF-8, for lining up columns.
std::string PadText(const std::string& text, std::size_t width);
std::size_t TextWidth(std::string_view text);

}  // namespace report
