// The report's road for tests, as conncheck-report takes it (report_main.cpp): each log's views
// by ViewOfLog, each run's facts once by FactsOf, its diagnosis by Diagnose, its view by ViewOf;
// then the views each format them. Shorthands for tables of cases, built only of what src calls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/check_facts.h"
#include "report/compare.h"
#include "report/diagnosis.h"
#include "report/overview.h"
#include "report/report.h"
#include "report/report_json.h"
#include "report/report_model.h"

namespace report_test {

inline std::vector<report::LogView> ViewsOf(const std::vector<report::NamedLog>& logs) {
  std::vector<report::LogView> views;
  for (const report::NamedLog& log : logs) {
    views.push_back(report::ViewOfLog(log.name, log.log));
  }
  return views;
}

// What the writers write for `views`, whole, as conncheck-report writes them piece by piece.
inline std::string TextSummaryOf(const std::vector<report::LogView>& views, bool colour,
                                 std::size_t columns = 0) {
  std::string out;
  report::TextSummaryWriter writer(
      colour, [&out](std::string_view piece) { out += piece; }, false, columns);
  for (const report::LogView& view : views) {
    writer.Add(view);
  }
  return out;
}

inline std::string HtmlReportOf(const std::vector<report::LogView>& views,
                                const std::string& top = {}) {
  std::string out;
  report::HtmlReportWriter writer(top, [&out](std::string_view piece) { out += piece; });
  for (const report::LogView& view : views) {
    writer.Add(view);
  }
  writer.Finish();
  return out;
}

inline std::string JsonReportOf(const std::vector<report::LogView>& views,
                                const report::Overview* overview = nullptr,
                                const std::vector<report::Comparison>& changes = {},
                                bool withLogs = true) {
  std::string out;
  report::JsonReportWriter writer(overview, changes, withLogs,
                                  [&out](std::string_view piece) { out += piece; });
  for (const report::LogView& view : views) {
    writer.Add(view);
  }
  writer.Finish();
  return out;
}

inline report::Diagnosis Diagnose(const report::Run& run) {
  return report::Diagnose(report::FactsOf(run));
}

inline report::RunView ViewOf(const std::string& logName, const report::Run& run) {
  const report::RunFacts facts = report::FactsOf(run);
  return report::ViewOf(logName, facts, report::Diagnose(facts));
}

inline std::string TextSummary(const std::vector<report::NamedLog>& logs, bool colour,
                               std::size_t columns = 0) {
  return TextSummaryOf(ViewsOf(logs), colour, columns);
}

inline std::string HtmlReport(const std::vector<report::NamedLog>& logs) {
  return HtmlReportOf(ViewsOf(logs));
}

inline std::string JsonReport(const std::vector<report::NamedLog>& logs,
                              const report::Overview* overview = nullptr,
                              const std::vector<report::Comparison>& changes = {},
                              bool withLogs = true) {
  return JsonReportOf(ViewsOf(logs), overview, changes, withLogs);
}

// What changed from one run to another, each read once as conncheck-report reads it.
inline report::Comparison Compare(const std::string& beforeFile, const report::Run& before,
                                  const std::string& afterFile, const report::Run& after) {
  const report::RunFacts was = report::FactsOf(before);
  const report::RunFacts is = report::FactsOf(after);
  const report::RunView wasView = report::ViewOf(beforeFile, was, report::Diagnose(was));
  const report::RunView isView = report::ViewOf(afterFile, is, report::Diagnose(is));
  return report::Compare({beforeFile, was, wasView}, {afterFile, is, isView});
}

}  // namespace report_test
