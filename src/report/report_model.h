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
// for the server's first reply. A log without that line is shown as before.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "report/diagnosis.h"
#include "report/log_reader.h"

namespace report {

// A check's phases as its log lines give them: connect (to the microsecond), TLS handshake (pre
// transfer minus connect, to the microsecond), waiting for the first byte (start transfer minus
// pre transfer) and total (both to 0.1 s, which the log gives them to); never below 0.
struct Phases {
  double connectMs = 0;
  double tlsMs = 0;
  double waitMs = 0;   // to 100 ms
  double totalMs = 0;  // to 100 ms
};
Phases PhasesOf(const Check& check);

// A number with this many decimals, as both views print numbers.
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

// A check's place on the time axis; its phases follow one another from startMs.
struct Bar {
  double startMs = 0;
  double connectMs = 0;
  double tlsMs = 0;
  double bundleMs = 0;  // of tlsMs, first: the CA bundle's load, an estimate
  double waitMs = 0;
  double receiveMs = 0;
  double EndMs() const { return startMs + connectMs + tlsMs + waitMs + receiveMs; }
};

struct RowView {
  RowKind kind = RowKind::kNotReached;
  std::array<std::string, kColumnCount> cells;
  std::vector<std::string> why;  // libcurl's words, for a check that is not green
  bool hasBar = false;           // a check the run reached
  Bar bar;
};

struct RunView {
  std::string heading;
  std::vector<std::string> machine;  // what the log says of the machine, a fact a line
  Diagnosis diagnosis;
  // What "bundle ~N" in the TLS column means; empty when the TLS phases are not split.
  std::string bundleNote;
  std::vector<RowView> rows;  // the checks in run order, then what a run cut short never reached
  double axisMs = 100;        // the time axis's length: the end of the last bar, at least 0.1 s
};

// The view of one run of the log the user named `logName`.
RunView ViewOf(const std::string& logName, const Run& run);

}  // namespace report
