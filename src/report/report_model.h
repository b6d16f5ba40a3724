// What the report shows of a run, computed once from what the reader read, for both views (the
// text summary and the page), which only format it: the run's heading, a block for a diagnosis,
// one row per check with its cells in the order of kColumns, why each check that is not green
// failed, and where its bar lies on the run's time axis.
//
// The time axis, in milliseconds from the run's first log second: the checks ran one after
// another, so each starts where the one before it ended, or at the start of its own log second
// when that is later (the log's stamps are whole seconds), and is as long as its elapsed time
// (the whole job, exact to the millisecond). Inside a bar, connect and TLS are the exact times;
// waiting for the first byte (known to 0.1 s) and receiving share the rest. No bar starts before
// the one before it ends. Every text here is safe to show (ShownText). Pure; any thread.
//
// libcurl loads the CA bundle inside every HTTPS check's TLS phase; on a slow computer that reads
// as a slow network. When the log times one load (its CA bundle line), each HTTPS check's TLS
// phase is split into the bundle's part, an estimate (that load, at most the phase), and the
// handshake, the rest. The estimate is an upper bound: libcurl loads the bundle while it waits
// for the server's first reply. A log without that line is shown as before, and so is a log
// whose line says the bundle was parsed once for the run: its TLS phases are the handshakes'.
//
// libcurl 7.88 reports 0 for the connect and pre transfer times of a transfer that failed during
// the TLS handshake, though its account says it connected. Such a check's connect and TLS cells
// read kNotReported, not 0, and its bar holds one "not reported" part in their place; a check that
// never connected still reads 0.
//
// A line of libcurl's account that stands under several of the run's checks (13 checks failing
// the same way) is shown once, in RunView::sharedWhy, with the checks it stands under; each row
// keeps only its other lines. Grouping takes n log n in the number of lines (six a check from
// libcurl's account, and the certificate lines).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/check_facts.h"
#include "report/diagnosis.h"
#include "report/log_reader.h"

namespace report {

// A check's phases (Phases, PhasesOf) are its facts' (check_facts.h): connect (to the
// microsecond), TLS handshake (pre transfer minus connect, to the microsecond), waiting for the
// first byte (start transfer minus pre transfer) and total (both to 0.1 s, which the log gives
// them to); never below 0.

// The mark of a phase libcurl did not report, in the connect and TLS cells.
inline constexpr std::string_view kNotReported = "n/r";

// A number with this many decimals, as both views print numbers; "unknown" when not finite.
std::string Fixed(double value, int decimals);

// The verdict as the report shows it: "success", "failed", "unfinished".
std::string VerdictText(Verdict verdict);

enum ColumnIndex : std::size_t {
  kNumberColumn,
  kCheckColumn,
  kVerdictColumn,
  kHttpColumn,
  kConnectColumn,
  kTlsColumn,
  kWaitColumn,
  kTotalColumn,
  kSizeColumn,
  kCodeColumn,  // last: the widest, and the only one of free length
  kColumnCount
};
struct Column {
  std::string_view title;
  bool numeric;   // aligned right
  bool labelled;  // named beside its value where the page shows a row as a list
};
inline constexpr std::array<Column, kColumnCount> kColumns = {{{"#", true, false},
                                                               {"check", false, false},
                                                               {"verdict", false, false},
                                                               {"HTTP", true, true},
                                                               {"connect ms", true, true},
                                                               {"TLS ms", true, true},
                                                               {"wait ms", true, true},
                                                               {"total ms", true, true},
                                                               {"size", true, true},
                                                               {"code", false, true}}};

enum class RowKind { kSuccess, kFailed, kUnfinished, kNotReached };

// A row's kind in one word, as the page's classes and the JSON name it.
std::string_view KindName(RowKind kind);

// A check's place on the time axis; its phases follow one another from startMs.
struct Bar {
  double startMs = 0;
  double connectMs = 0;
  double tlsMs = 0;
  double bundleMs = 0;  // of tlsMs, first: the CA bundle's load, an estimate
  // In place of connect, TLS and waiting when libcurl did not report them (Phases::unreported):
  // up to the first byte, or the whole bar when none came.
  double unreportedMs = 0;
  double waitMs = 0;
  double receiveMs = 0;
  double EndMs() const { return startMs + unreportedMs + connectMs + tlsMs + waitMs + receiveMs; }
};

// The phase cells as numbers, for the JSON view: each is empty where its cell shows none ("-",
// kNotReported); tls is empty for plain HTTP, bundle wherever the TLS cell names no bundle part.
struct PhasesMs {
  std::optional<double> connect, tls, bundle, wait, total;
};

struct RowView {
  RowKind kind = RowKind::kNotReached;
  std::array<std::string, kColumnCount> cells;
  PhasesMs phasesMs;
  std::vector<std::string> why;  // libcurl's words, for a check that is not green, less the shared
  bool whyShared = false;        // some of its lines are in RunView::sharedWhy
  bool hasBar = false;           // a check the run reached
  Bar bar;
};

// Lines of libcurl's account that stand under each of two or more checks.
struct SharedWhy {
  std::vector<std::size_t> checks;  // the row numbers, 1-based, ascending
  std::string checksText;           // the same as the views name them: "#3, #5-#17"
  std::vector<std::string> lines;   // in the order the first of them shows them
};

// Row numbers as the views name them: CheckNumbersText (check_facts.h), as the diagnosis does.

struct RunView {
  std::string heading;
  std::vector<std::string> machine;  // what the log says of the machine, a fact a line
  Diagnosis diagnosis;
  // What "bundle ~N" in the TLS column means; empty when the TLS phases are not split.
  std::string bundleNote;
  // What kNotReported in the connect and TLS columns means; empty when no cell shows it.
  std::string unreportedNote;
  // The why-lines that repeat across checks, grouped by the checks they stand under, in the order
  // they first appear; the rows keep the rest.
  std::vector<SharedWhy> sharedWhy;
  std::vector<RowView> rows;  // the checks in run order
  // What a run cut short never reached, in one line: their numbers (after the rows') and names;
  // empty when it reached every check.
  std::string notReached;
  double axisMs = 100;  // the time axis's length: the end of the last bar, at least 0.1 s
};

// The view of one run of the log the user named `logName`.
RunView ViewOf(const std::string& logName, const Run& run);

}  // namespace report
