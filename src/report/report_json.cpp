/*
 * Turns the report's views into one JSON document and hands it on in pieces. Small functions build
 * the JSON of one part of the model each, and Dumped renders such a value at its depth, so that
 * pieces written apart join into evenly indented text. The constructor sends the head with the
 * overview and the changes, Add appends a log, and Finish closes what is still open. They share
 * withLogs_, whether there is a logs array at all, and any_, whether an entry has gone into it.
 * The pieces make whole JSON only if Finish is called once, after the last Add.
 */
#include "report/report_json.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "shared/text.h"

namespace report {

namespace {

// ordered_json: the members come out in the order written, the order the schema documents.
using Json = nlohmann::ordered_json;

// Every string of the model goes through here: its texts are already shown, and stay as they
// were (ShownAgain); what is not, made safe all the same, since nlohmann refuses invalid UTF-8.
Json Text(const std::string& text) {
  return ShownAgain(text);
}

Json Texts(const std::vector<std::string>& texts) {
  // Made an array from the start: a default Json is null, so an empty list would come out as null
  // and not [].
  Json out = Json::array();
  for (const std::string& text : texts) {
    out.push_back(Text(text));
  }
  return out;
}

// For texts that may be absent: the model marks that by an empty string, the JSON by null, so a
// script need not test for "".
Json TextOrNull(const std::string& text) {
  return text.empty() ? Json(nullptr) : Text(text);
}

Json NumberOrNull(const std::optional<double>& ms) {
  // Null means the phase has no time; a measured 0 stays the number 0.
  return ms ? Json(*ms) : Json(nullptr);
}

// The inspecting product a cause names, or null.
Json ProductJson(const std::optional<InspectingProduct>& product) {
  if (!product) {
    return nullptr;
  }
  return Json{{"name", Text(std::string(product->name))},
              {"kind", Text(std::string(product->kind))},
              {"audience", std::string(AudienceName(product->audience))}};
}

Json DiagnosisJson(const Diagnosis& d) {
  // Each "also" with its rule's id beside its sentence: a script keys on the id.
  Json also = Json::array();
  for (std::size_t i = 0; i < d.also.size(); ++i) {
    // The two lists are matched by index. Should alsoIds be the shorter, say two ids for three
    // sentences, the third sentence is kept with the id "" and nothing is read past the end.
    also.push_back(Json{{"id", Text(i < d.alsoIds.size() ? d.alsoIds[i] : std::string())},
                        {"sentence", Text(d.also[i])}});
  }
  return Json{{"id", Text(d.id)},
              {"sentence", Text(d.sentence)},
              {"evidence", Texts(d.evidence)},
              {"advice", Text(d.advice)},
              {"product", ProductJson(d.product)},
              {"also", std::move(also)},
              {"covered", d.covered},
              {"unexplained", Texts(d.unexplained)}};
}

Json RowJson(const RowView& row) {
  Json cells = Json::object();
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    // The column's title is the key, so renaming a column in kColumns renames a field of the JSON,
    // and two columns of one title would leave a single cell.
    cells[std::string(kColumns[i].title)] = Text(row.cells[i]);
  }
  const PhasesMs& ms = row.phasesMs;
  return Json{{"kind", KindName(row.kind)},
              {"cells", std::move(cells)},
              {"phasesMs",
               {{"connect", NumberOrNull(ms.connect)},
                {"tls", NumberOrNull(ms.tls)},
                {"bundle", NumberOrNull(ms.bundle)},
                {"wait", NumberOrNull(ms.wait)},
                {"total", NumberOrNull(ms.total)}}},
              {"why", Texts(row.why)},
              {"whyShared", row.whyShared}};
}

// A run's object; `withRows` false leaves its rows an empty array, for a caller that writes them
// one at a time.
Json RunJson(const RunView& view, bool withRows = true) {
  Json shared = Json::array();
  for (const SharedWhy& group : view.sharedWhy) {
    shared.push_back(Json{{"checks", group.checks},
                          {"checksText", Text(group.checksText)},
                          {"lines", Texts(group.lines)}});
  }
  Json rows = Json::array();
  if (withRows) {
    for (const RowView& row : view.rows) {
      rows.push_back(RowJson(row));
    }
  }
  // "rows" must stay the last member: Add builds this object without rows, cuts off its end and
  // writes the rows in that place.
  return Json{{"heading", Text(view.heading)},
              {"machine", Texts(view.machine)},
              {"diagnosis", DiagnosisJson(view.diagnosis)},
              {"bundleNote", TextOrNull(view.bundleNote)},
              {"unreportedNote", TextOrNull(view.unreportedNote)},
              {"notReached", TextOrNull(view.notReached)},
              {"sharedWhy", std::move(shared)},
              {"rows", std::move(rows)}};
}

Json LogJson(const LogView& log) {
  Json entry{{"name", ShownText(log.name)}};  // a file name: raw bytes on Linux, not yet shown
  if (!log.error.empty()) {
    entry["error"] = Text(log.error);
    entry["errorLine"] = log.errorLine > 0 ? Json(log.errorLine) : Json(nullptr);
    return entry;
  }
  // Add writes a read log's runs and runsLeftOut by hand in this same layout, so a member added or
  // moved here needs the same change there.
  Json runs = Json::array();
  for (const RunView& run : log.runs) {
    runs.push_back(RunJson(run));
  }
  entry["runs"] = std::move(runs);
  entry["runsLeftOut"] = log.runsLeftOut;
  return entry;
}

Json SummaryJson(const RunSummary& run) {
  return Json{{"file", Text(run.file)},
              {"start", Text(run.start)},
              {"system", TextOrNull(run.system)},
              {"green", run.green},
              {"red", run.red},
              {"cause", Text(run.causeId)},
              {"sentence", Text(run.sentence)},
              {"product", ProductJson(run.product)},
              {"section", run.section > 0 ? Json(run.section) : Json(nullptr)}};
}

Json OverviewJson(const Overview& overview) {
  Json causes = Json::array();
  for (const CauseCount& cause : overview.causes) {
    Json runs = Json::array();
    for (const std::size_t i : cause.runs) {
      // A cause holds indexes into overview.runs, not runs, so they are valid only against this
      // same overview with its runs in their order.
      runs.push_back(SummaryJson(overview.runs[i]));
    }
    causes.push_back(Json{{"id", Text(cause.id)},
                          {"shape", Text(cause.shape)},
                          {"count", cause.count},
                          {"share", cause.share},
                          {"runs", std::move(runs)}});
  }
  Json refused = Json::array();
  for (const RefusedFile& file : overview.refused) {
    refused.push_back(Json{{"file", Text(file.file)},
                           {"error", Text(file.error)},
                           {"errorLine", file.line > 0 ? Json(file.line) : Json(nullptr)}});
  }
  Json products = Json::array();
  for (const ProductCount& product : overview.products) {
    products.push_back(Json{{"product", ProductJson(product.product)},
                            {"count", product.count},
                            {"share", product.share}});
  }
  // At this level "runs" is a count; the runs themselves stand in the "runs" array under each
  // cause.
  return Json{{"runs", overview.runs.size()},      {"logs", overview.logs},
              {"duplicates", overview.duplicates}, {"causes", std::move(causes)},
              {"products", std::move(products)},   {"refused", std::move(refused)}};
}

Json ComparedJson(const ComparedRun& run) {
  return Json{{"file", Text(run.file)},
              {"start", Text(run.start)},
              {"system", TextOrNull(run.system)},
              {"cause", Text(run.causeId)},
              {"sentence", Text(run.sentence)}};
}

Json ChangesJson(const std::vector<CheckChange>& changes) {
  Json out = Json::array();
  for (const CheckChange& change : changes) {
    out.push_back(Json{{"check", Text(change.check)}, {"reason", Text(change.reason)}});
  }
  return out;
}

Json ComparisonJson(const Comparison& c) {
  Json moved = Json::array();
  for (const PhaseMove& move : c.moved) {
    moved.push_back(Json{{"check", Text(move.check)},
                         {"phase", move.phase},
                         {"beforeMs", move.beforeMs},
                         {"afterMs", move.afterMs}});
  }
  Json otherWay = Json::array();
  for (const WayChange& change : c.redOtherWay) {
    otherWay.push_back(Json{{"check", Text(change.check)},
                            {"before", Text(change.before)},
                            {"after", Text(change.after)}});
  }
  Json summary = Json::array();
  for (const std::string& line : c.summary) {
    summary.push_back(Text(line));
  }
  return Json{{"summary", std::move(summary)},
              {"reordered", c.reordered},
              {"before", ComparedJson(c.before)},
              {"after", ComparedJson(c.after)},
              {"turnedGreen", ChangesJson(c.turnedGreen)},
              {"turnedRed", ChangesJson(c.turnedRed)},
              {"redOtherWay", std::move(otherWay)},
              {"phasesMoved", std::move(moved)}};
}

}  // namespace

// A value as the document holds it `depth` levels down: two spaces a level before each line
// but its first.
std::string Dumped(const Json& value, int depth) {
  // Every string is shown text already; replacing is the guard should one ever slip through,
  // as the default would throw.
  const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
  const std::string indent(static_cast<std::size_t>(2 * depth), ' ');
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    out += c;
    // A newline inside a string is escaped by dump, so each one met here is layout and the indent
    // cannot alter a value. The first line gets none because the caller has already placed it: at
    // depth 4, the lines after it move 8 spaces to the right.
    if (c == '\n') {
      out += indent;
    }
  }
  return out;
}

JsonReportWriter::JsonReportWriter(const Overview* overview, const std::vector<Comparison>& changes,
                                   bool withLogs, WritePiece write)
    : withLogs_(withLogs), write_(std::move(write)) {
  Json document{{"schemaVersion", kJsonSchemaVersion}};
  // The overview is read here and not kept, so it need not outlive the constructor. Null leaves
  // the member out altogether, while "changes" is written even when empty.
  if (overview != nullptr) {
    document["overview"] = OverviewJson(*overview);
  }
  Json compared = Json::array();
  for (const Comparison& c : changes) {
    compared.push_back(ComparisonJson(c));
  }
  document["changes"] = std::move(compared);
  std::string head = Dumped(document, 0);
  if (withLogs_) {
    // The document has at least two members here, so its dump ends in a newline and the closing
    // brace. Those two characters go, and Finish writes the brace after the logs.
    head.resize(head.size() - 2);  // "\n}": the logs follow
    head += ",\n  \"logs\": [";
  }
  // Called through the member, as the parameter was moved from above.
  write_(head);
}

void JsonReportWriter::Add(const LogView& log) {
  if (!withLogs_) {
    return;
  }
  // The comma goes before an entry and not after it, since no entry knows whether another follows.
  // any_ is set for refused logs too, as they are entries like the others.
  write_(any_ ? ",\n    " : "\n    ");
  any_ = true;
  if (!log.error.empty()) {
    write_(Dumped(LogJson(log), 2));
    return;
  }
  // LogJson's bytes, a row at a time: the log's entry two levels down, its runs four, each run's
  // rows six, as Dumped would indent them.
  write_("{\n      \"name\": " + Dumped(Text(log.name), 3) + ",\n      \"runs\": [");
  bool anyRun = false;
  for (const RunView& run : log.runs) {
    std::string head = Dumped(RunJson(run, false), 4);
    // Without rows the object ends in "[]", a newline, 8 spaces and the brace, 12 characters in
    // all. The 8 come from depth 4, so a change of that depth, or a member after "rows", makes
    // this cut the wrong text.
    head.resize(head.size() - std::string_view("[]\n        }").size());  // its rows follow
    write_((anyRun ? ",\n        " : "\n        ") + head + "[");
    anyRun = true;
    bool anyRow = false;
    for (const RowView& row : run.rows) {
      write_((anyRow ? ",\n            " : "\n            ") + Dumped(RowJson(row), 6));
      anyRow = true;
    }
    // With no row the bracket closes right behind the one opened above, giving [] as dump would
    // write it.
    write_(anyRow ? "\n          ]\n        }" : "]\n        }");
  }
  // The same for a log with no runs: its array closes on the spot as [].
  write_((anyRun ? "\n      ],\n      \"runsLeftOut\": " : "],\n      \"runsLeftOut\": ") +
         std::to_string(log.runsLeftOut) + "\n    }");
}

void JsonReportWriter::Finish() {
  // Without logs the head was already a whole document and lacks only its final newline. With them
  // the array and the document are still open, and the array closes on a line of its own only if
  // it holds an entry.
  write_(!withLogs_ ? "\n" : any_ ? "\n  ]\n}\n" : "]\n}\n");
}

}  // namespace report
