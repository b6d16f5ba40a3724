#include "report/report_json.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "shared/text.h"

namespace report {

namespace {

// ordered_json: the members come out in the order written, the order the schema documents.
using Json = nlohmann::ordered_json;

// Every string goes through here: the model's texts are already shown (and stay as they were),
// but a log's name is a file name, raw bytes on Linux, and nlohmann refuses invalid UTF-8.
Json Text(const std::string& text) {
  return ShownText(text);
}

Json Texts(const std::vector<std::string>& texts) {
  Json out = Json::array();
  for (const std::string& text : texts) {
    out.push_back(Text(text));
  }
  return out;
}

Json TextOrNull(const std::string& text) {
  return text.empty() ? Json(nullptr) : Text(text);
}

Json NumberOrNull(const std::optional<double>& ms) {
  return ms ? Json(*ms) : Json(nullptr);
}

Json DiagnosisJson(const Diagnosis& d) {
  return Json{{"id", Text(d.id)},
              {"sentence", Text(d.sentence)},
              {"evidence", Texts(d.evidence)},
              {"advice", Text(d.advice)},
              {"also", Texts(d.also)},
              {"covered", d.covered},
              {"unexplained", Texts(d.unexplained)}};
}

Json RowJson(const RowView& row) {
  Json cells = Json::object();
  for (std::size_t i = 0; i < kColumnCount; ++i) {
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

Json RunJson(const RunView& view) {
  Json shared = Json::array();
  for (const SharedWhy& group : view.sharedWhy) {
    shared.push_back(Json{{"checks", group.checks},
                          {"checksText", Text(group.checksText)},
                          {"lines", Texts(group.lines)}});
  }
  Json rows = Json::array();
  for (const RowView& row : view.rows) {
    rows.push_back(RowJson(row));
  }
  return Json{{"heading", Text(view.heading)},
              {"machine", Texts(view.machine)},
              {"diagnosis", DiagnosisJson(view.diagnosis)},
              {"bundleNote", TextOrNull(view.bundleNote)},
              {"unreportedNote", TextOrNull(view.unreportedNote)},
              {"sharedWhy", std::move(shared)},
              {"rows", std::move(rows)}};
}

Json LogJson(const LogView& log) {
  Json entry{{"name", Text(log.name)}};
  if (!log.error.empty()) {
    entry["error"] = Text(log.error);
    entry["errorLine"] = log.errorLine > 0 ? Json(log.errorLine) : Json(nullptr);
    return entry;
  }
  Json runs = Json::array();
  for (const RunView& run : log.runs) {
    runs.push_back(RunJson(run));
  }
  entry["runs"] = std::move(runs);
  entry["runsLeftOut"] = log.runsLeftOut;
  return entry;
}

}  // namespace

std::string JsonReport(const std::vector<NamedLog>& logs) {
  return JsonReportOf(ViewsOf(logs));
}

std::string JsonReportOf(const std::vector<LogView>& logs) {
  Json entries = Json::array();
  for (const LogView& log : logs) {
    entries.push_back(LogJson(log));
  }
  const Json document{{"schemaVersion", kJsonSchemaVersion}, {"logs", std::move(entries)}};
  // Every string is shown text already; replacing is the guard should one ever slip through,
  // as the default would throw.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace report
