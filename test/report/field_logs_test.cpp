// The report on logs the Linux checker wrote in networks that the project's own tests did not lay
// out (other servers, certificates and addresses): the field logs in test/report/field-logs, each
// held to what a support desk expects of it in expected.tsv there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "facts_text.h"
#include "files.h"
#include "report/diagnosis.h"
#include "report/log_reader.h"
#include "report/report.h"
#include "report_views.h"
#include "shared/addresses.h"

namespace {

const std::string kFieldLogs = std::string(SOURCE_DIR) + "/test/report/field-logs/";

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
  std::istringstream lines(ReadFile(kFieldLogs + "expected.tsv"));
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
    const std::string bytes = ReadFile(kFieldLogs + row.file);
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

// Each field log's facts, every check's and the run's, held to its expected file in
// field-logs/facts (written anew with CONNCHECK_WRITE_EXPECTED=1 where a change means to change
// a fact): the facts every cause is composed of, read once from libcurl's own account.
TEST(FieldLogsTest, EachLogsFactsAreTheExpectedOnes) {
  const std::vector<Expected> rows = ReadExpected();
  ASSERT_EQ(7u, rows.size());
  for (const Expected& row : rows) {
    SCOPED_TRACE(row.file);
    const report::LogFile log = report::ReadLog(ReadFile(kFieldLogs + row.file));
    ASSERT_EQ(1u, log.runs.size());
    const std::string facts = report_test::FactsText(report::FactsOf(log.runs[0]));
    const std::string expectedFile =
        kFieldLogs + "facts/" + row.file.substr(0, row.file.rfind('.')) + ".facts";
    if (std::getenv("CONNCHECK_WRITE_EXPECTED") != nullptr) {
      std::ofstream(expectedFile, std::ios::binary) << facts;
    }
    const std::string kept = ReadFile(expectedFile);
    ASSERT_FALSE(kept.empty()) << expectedFile;
    EXPECT_EQ(kept, facts) << "the facts differ from " << expectedFile;
  }
}

// What a desk read wrongly in two field logs, each held: where both proxy variables name one dead
// proxy, the cause counts every check through it (the plain-HTTP four too), quotes both variables,
// and its evidence reads as a count ("21 checks: MEANING (code 5)", never "17 checks: 5 ...");
// where a host's issuer is one the shipped bundle lacks too, no advice proposes a fresh bundle.
TEST(FieldLogsTest, TheCausesSayWhatTheFactsSay) {
  struct Case {
    std::string file;
    std::size_t covered;              // the checks the cause and its "also" lines cover
    std::vector<std::string> above;   // lines (or pieces) that stand above the table
    std::vector<std::string> absent;  // pieces that stand nowhere above it
    std::vector<std::string> notInAdvice;
  };
  const Case kCases[] = {
      {"linux-proxy.txt",
       21,
       {"proxy variable http_proxy: http://probe:***@proxy.corpnet.test:3128\n  proxy variable "
        "https_proxy: http://probe:***@proxy.corpnet.test:3128\n  21 checks: the proxy's name "
        "could not be resolved (code 5) (every check through it)\n"},
       {"Also red", "17 checks", "checks: 5 "},
       {}},
      {"linux-nearmiss.txt",
       1,
       {"api.open-elevation.com", "preview2.corvane.com: no connection (refused or unreachable)",
        "the bundle this program ships does not hold CN=Corpnet Unknown CA O=- either"},
       {"cacert.pem is not the one"},
       {"cacert.pem", "unpack", "download again"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const report::LogFile log = report::ReadLog(ReadFile(kFieldLogs + c.file));
    ASSERT_EQ(1u, log.runs.size());
    const std::string text = report_test::TextSummary({{c.file, log}}, false);
    const std::size_t cause = text.find("Likely cause: ");
    const std::string above = text.substr(cause, text.find(" #  check") - cause);
    for (const std::string& piece : c.above) {
      EXPECT_NE(std::string::npos, above.find(piece)) << piece << "\n" << above;
    }
    for (const std::string& piece : c.absent) {
      EXPECT_EQ(std::string::npos, above.find(piece)) << piece << "\n" << above;
    }
    const report::Diagnosis d = report_test::Diagnose(log.runs[0]);
    EXPECT_EQ(c.covered, d.covered.size()) << ::testing::PrintToString(d.covered);
    for (const std::string& piece : c.notInAdvice) {
      EXPECT_EQ(std::string::npos, d.advice.find(piece)) << piece << " in: " << d.advice;
    }
  }
}

// The table on a terminal: at 80 columns no line of it is wider, each check is cut in its middle
// (its start and its end kept) and each code stands whole on a line of its own under its row; at
// 200, where the table fits, it is the table a pipe gets. Counted in characters, as a terminal
// shows them.
TEST(FieldLogsTest, TheTableFitsTheTerminal) {
  const auto width = [](const std::string& line) {
    return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
  };
  for (const char* file : {"linux-proxy.txt", "linux-inspection.txt", "linux-partial.txt"}) {
    SCOPED_TRACE(file);
    const report::LogFile log = report::ReadLog(ReadFile(kFieldLogs + file));
    ASSERT_FALSE(log.runs.empty());
    const std::vector<report::NamedLog> logs = {{file, log}};
    const std::string whole = report_test::TextSummary(logs, false);
    EXPECT_EQ(whole, report_test::TextSummary(logs, false, 0));
    const std::vector<std::string> wide = Split(whole, '\n');
    std::size_t widest = 0;  // the table's: its header and rows
    bool inTable = false;
    for (const std::string& line : wide) {
      inTable = line.find("#  check") != std::string::npos ||
                (inTable && line.size() > 2 && (std::isdigit(line[0]) || std::isdigit(line[1])));
      widest = inTable ? std::max(widest, width(line)) : widest;
    }
    ASSERT_GT(widest, 80u) << "the field log's table already fits 80 columns:\n" << whole;
    const std::string at200 = report_test::TextSummary(logs, false, 200);
    if (widest <= 200) {
      EXPECT_EQ(whole, at200);
    }
    for (const std::string& line : Split(at200, '\n')) {
      if (line.find("#  check") != std::string::npos || line.rfind("    ", 0) == 0) {
        EXPECT_LE(width(line), 200u) << line;
      }
    }

    const std::string narrow = report_test::TextSummary(logs, false, 80);
    const std::vector<std::string> lines = Split(narrow, '\n');
    const auto header = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("#  check") != std::string::npos &&
             line.find("verdict") != std::string::npos;
    });
    ASSERT_NE(lines.end(), header) << narrow;
    const auto units = std::find(header, lines.end(), "connect, TLS, wait, total: milliseconds");
    ASSERT_NE(lines.end(), units) << narrow;
    std::size_t rows = 0, codes = 0;
    for (auto line = header; line != units; ++line) {
      EXPECT_LE(width(*line), 80u) << *line;
      rows += line->find("  failed  ") != std::string::npos ||
              line->find("  success  ") != std::string::npos;
    }
    const report::RunView view = report_test::ViewOf(file, log.runs.back());
    for (const report::RowView& row : view.rows) {
      const std::string& code = row.cells[report::kCodeColumn];
      const std::string& check = row.cells[report::kCheckColumn];
      if (code != "-" && row.kind != report::RowKind::kSuccess) {
        EXPECT_NE(units, std::find(header, units, "    " + code)) << code;  // whole, own line
        ++codes;
      }
      if (width(check) > 40) {  // a tile request's with its place, cut in its middle
        const std::string start = check.substr(0, 8), end = check.substr(check.size() - 5);
        EXPECT_TRUE(std::any_of(header, units,
                                [&](const std::string& line) {
                                  const std::size_t at = line.find(start);
                                  return at != std::string::npos &&
                                         line.find("...", at) != std::string::npos &&
                                         line.find(end, at) != std::string::npos;
                                }))
            << check << "\n"
            << narrow;
      }
    }
    EXPECT_GT(codes, 0u);
    EXPECT_GE(rows, view.rows.size() / 2) << narrow;
  }
}

}  // namespace
