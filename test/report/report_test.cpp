#include "report/report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "report/curl_codes.h"

namespace {

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

report::Check MakeCheck(const std::string& name, report::Verdict verdict, int code) {
  report::Check check;
  check.name = check.url = name;
  check.startStamp = "2026-12-15 07:06:12";
  check.verdict = verdict;
  check.reported = true;
  check.connectSeconds = 0.010;
  check.preTransferSeconds = 0.030;
  check.startTransferSeconds = 0.1;
  check.totalSeconds = 0.2;
  check.httpStatus = code == 0 ? 200 : 0;
  check.errorCode = code;
  check.errorText = code == 0 ? "No error" : "Couldn't connect to server";
  check.info = {"  Trying 192.0.2.3:443...",
                "connect to 192.0.2.3 port 443 failed: <refused> & gone"};
  return check;
}

report::NamedLog TwoChecks() {
  report::Run run;
  run.line = 1;
  run.startStamp = "2026-12-15 07:06:11";
  run.tileTestReached = true;
  run.checks = {MakeCheck("https://a.example", report::Verdict::kSuccess, 0),
                MakeCheck("https://b.example/<x>", report::Verdict::kFailed, 7)};
  report::LogFile log;
  log.runs = {run};
  return {"log_2026-12-15_07-06-11.txt", log};
}

TEST(TextSummaryTest, OneRowPerCheckWithMeaningAndWhy) {
  const std::string text = report::TextSummary({TwoChecks()}, false);
  EXPECT_NE(std::string::npos,
            text.find("run started 2026-12-15 07:06:11, 2 checks, 1 green, 1 red"))
      << text;
  EXPECT_NE(std::string::npos, text.find("7 no connection (refused or unreachable)")) << text;
  EXPECT_NE(std::string::npos, text.find("0 No error")) << text;
  EXPECT_NE(std::string::npos, text.find("failed: <refused> & gone")) << text;
  EXPECT_EQ(std::string::npos, text.find('\x1b')) << "colour without a terminal";
  const std::string coloured = report::TextSummary({TwoChecks()}, true);
  EXPECT_NE(std::string::npos, coloured.find("\x1b[31mfailed")) << coloured;
  EXPECT_NE(std::string::npos, coloured.find("\x1b[32msuccess")) << coloured;
}

TEST(HtmlReportTest, SelfContainedWithOneRowAndOneBarPerCheck) {
  const std::string html = report::HtmlReport({TwoChecks()});
  EXPECT_EQ(2u, Count(html, "<tr class=\"check "));
  EXPECT_EQ(2u, Count(html, "<div class=\"bar "));
  EXPECT_EQ(1u, Count(html, "<div class=\"bar failed\""));
  // Outside text is escaped, and nothing is fetched from elsewhere.
  EXPECT_NE(std::string::npos, html.find("https://b.example/&lt;x&gt;"));
  EXPECT_NE(std::string::npos, html.find("&lt;refused&gt; &amp; gone"));
  EXPECT_EQ(std::string::npos, html.find("<x>"));
  EXPECT_EQ(std::string::npos, html.find("<script"));
  EXPECT_EQ(std::string::npos, html.find("<link"));
  EXPECT_EQ(std::string::npos, html.find("src="));
  EXPECT_EQ(std::string::npos, html.find("url("));
}

// The README's table of codes is this table.
TEST(CodeMeaningTest, ReadmeTableIsTheReportsTable) {
  std::ifstream readme(std::string(SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(readme) << "README.md";
  std::string seen;
  const std::regex row(R"(\| ([0-9]+)(?:, ([0-9]+))? \| (.+) \| (.+) \|)");
  for (std::string line; std::getline(readme, line);) {
    std::smatch m;
    if (std::regex_match(line, m, row)) {
      for (const std::string& code : {m[1].str(), m[2].str()}) {
        if (!code.empty()) {
          seen += code + "|" + m[3].str() + "|" + m[4].str() + "\n";
        }
      }
    }
  }
  std::string want;
  for (const report::CodeMeaning& c : report::kCodeMeanings) {
    want +=
        std::to_string(c.code) + "|" + std::string(c.meaning) + "|" + std::string(c.lookAt) + "\n";
  }
  EXPECT_EQ(want, seen);
}

}  // namespace
