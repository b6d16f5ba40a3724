// The report as JSON, for ticket systems and scripts: the same view of each run the text summary
// and the page format (report_model.h), as one document for all the logs named, in their order.
// The document's shape is docs/report.schema.json; "schemaVersion" changes only when a field
// changes meaning or goes away (a new field does not change it).
//
// A caller may rely on: the result is valid UTF-8 JSON whatever the logs hold, every string in it
// as ShownText shows it (no control character, no invalid byte, a backslash only to start an
// escape): a log's name shown once, and every text of the model, which is already shown, kept as
// it was (ShownAgain), so no escape is doubled and none can be forged; nothing is thrown but
// std::bad_alloc. Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include "report/compare.h"
#include "report/overview.h"
#include "report/report.h"

namespace report {

// 5: a comparison's runs in the order they started, phasesMoved only checks green in both,
// summary, reordered and redOtherWay new. 4: a run cut short gives what it never
// reached as "notReached", one line, no longer as rows of kind "not-reached". 3: each
// diagnosis.also is an object, its id beside its sentence (a bare sentence before). 2: "logs" may
// be absent (the overview alone), beside the new "overview" and "changes".
inline constexpr int kJsonSchemaVersion = 5;

// The document written log by log, as each log's view is made, so that only one log's view is
// held: the overview and the changes at once, each log's entry as it is added, the end by Finish.
// One entry per log, in the order given: a log whose `error` is set (a file that is no log, or
// one that could not be read: give it that error, errorLine 0) gives an entry with its error in
// place of its runs, so a script sees every file it named. With an "overview" (left out when
// `overview` is null) and what changed between runs of one machine ("changes", empty when none);
// `withLogs` false leaves "logs" out, for the overview alone.
class JsonReportWriter {
 public:
  JsonReportWriter(const Overview* overview, const std::vector<Comparison>& changes, bool withLogs,
                   WritePiece write);
  void Add(const LogView& log);
  void Finish();

 private:
  bool withLogs_;
  WritePiece write_;
  bool any_ = false;
};

}  // namespace report
