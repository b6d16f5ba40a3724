// The report on logs the Linux checker wrote in networks that the project's own tests did not lay
// out (other servers, certificates and addresses): the field logs in test/report/field-logs, each
// held to what a support desk expects of it in expected.tsv there.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "report/diagnosis.h"
#include "report/log_reader.h"
#include "report/report.h"
#include "report_views.h"
#include "shared/addresses.h"

namespace {

const std::string kFieldLogs = std::string(SOURCE_DIR) + "/test/report/field-logs/";

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at = text.find(separator); at != std::string::npos;
       at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// One row of expected.tsv: the file, the cause id the report must name ("-": none in
// particular), the ids it must name neither as the cause nor as "also", and the network.
struct Expected {
  std::string file, cause;
  std::set<std::string> never;
  std::string network;
};

std::vector<Expected> ReadExpected() {
  std::vector<Expected> rows;
  std::istringstream lines(ReadWhole(kFieldLogs + "expected.tsv"));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    const std::vector<std::string> fields = Split(line, '\t');
    EXPECT_EQ(4u, fields.size()) << line;
    if (fields.size() != 4) {
      continue;
    }
    Expected row{fields[0], fields[1], {}, fields[3]};
    if (fields[2] != "-") {
      for (const std::string& id : Split(fields[2], ',')) {
        row.never.insert(id);
      }
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(FieldLogsTest, TheReportNamesWhatTheDeskExpects) {
  const std::vector<Expected> rows = ReadExpected();
  ASSERT_EQ(7u, rows.size()) << "expected.tsv names each field log";
  for (const Expected& row : rows) {
    SCOPED_TRACE(row.file + " (" + row.network + ")");
    const std::string bytes = ReadWhole(kFieldLogs + row.file);
    ASSERT_FALSE(bytes.empty());
    const report::LogFile log = report::ReadLog(bytes);
    ASSERT_TRUE(log.error.empty()) << log.error;
    ASSERT_EQ(1u, log.runs.size());
    const report::Diagnosis d = report_test::Diagnose(log.runs[0]);
    if (row.cause != "-") {
      EXPECT_EQ(row.cause, d.id) << d.sentence;
    }
    EXPECT_EQ(0u, row.never.count(d.id)) << d.sentence;
    for (const std::string& also : d.alsoIds) {
      EXPECT_EQ(0u, row.never.count(also)) << also;
    }
    // A log no one cause explains names each red check's host above the table, where a desk
    // reads first.
    const std::string text = report_test::TextSummary({{row.file, log}}, false);
    const std::string above = text.substr(0, text.find(" #  check"));
    for (const report::Check& c : log.runs[0].checks) {
      if (row.cause == "-" && c.verdict == report::Verdict::kFailed) {
        EXPECT_NE(std::string::npos, above.find(HostOf(c.url))) << c.url << "\n" << above;
      }
    }
  }
}

}  // namespace
