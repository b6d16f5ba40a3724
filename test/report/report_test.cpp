#include "report/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sample_checks.h"

namespace {

report::NamedLog TwoChecks() {
  report::Run run;
  run.line = 1;
  run.startStamp = "2026-12-15 07:06:11";
  // Cut short in the tile test after two of its checks.
  run.tileTestReached = true;
  run.firstTileCheck = 0;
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
  EXPECT_EQ(1u, Count(html, "<tr class=\"check success\""));
  EXPECT_EQ(1u, Count(html, "<tr class=\"check failed\""));
  EXPECT_EQ(2u, Count(html, "<tr class=\"check not-reached\""));  // the places it never reached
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

// Text a log holds (which a user, anyone on the way, or a server can choose) that a terminal
// would obey: write the clipboard, clear the screen, set the window title, move the cursor back,
// and the same as C1 controls. Each is shown, in both views, wherever log text appears.
const char* const kHostile[] = {
    "\x1b]52;c;cm0gLXJmIH4=\x07",  // OSC 52: the clipboard
    "\x1b[2J",                     // clear the screen
    "\x1b]0;owned\x07",            // the window title
    "\rb\bc\x7f",                  // carriage return, backspace, DEL
    "\xc2\x9b"
    "2J\xc2\x9d"
    "0;t\xc2\x9c",  // CSI, OSC and ST as C1 controls in UTF-8
};

// Everything but line ends, tabs and the given colour sequences that a terminal would act on.
std::string ControlsIn(std::string text, bool colour) {
  if (colour) {
    for (const char* sgr : {"\x1b[31m", "\x1b[32m", "\x1b[33m", "\x1b[0m"}) {
      for (std::size_t at = text.find(sgr); at != std::string::npos; at = text.find(sgr, at)) {
        text.erase(at, std::string(sgr).size());
      }
    }
  }
  std::string found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F || c1) {
      found += "[" + std::to_string(static_cast<int>(c)) + " at " + std::to_string(i) + "]";
    }
  }
  return found;
}

TEST(HostileLogTest, ControlCharactersAreShownNotObeyed) {
  for (const char* hostile : kHostile) {
    const std::string h = hostile;
    const std::string t = "2026-12-15 07:06:11";
    // A green check and a red one, with the text in every place a view shows log text.
    std::string log = t + "Testing connections...\n";
    log += t + "conncheck stopped early: reason " + h + "\n";
    log += t + "+++ https://green.example/" + h +
           " ****************************************************\n";
    log += t + "+++Download Start: https://green.example/" + h + "\n";
    log += t + "== Info: green " + h + "\n";
    log += t + "+++Download Performed: https://green.example/" + h + "\n";
    log += t + "+++Download Download size: 1 kB" + h + " - (1000)\n";
    log += t + "+++Download CURL error: No error\n";
    log += t + "+++Download CURL error code: 0\n";
    log += t + "+++Download Completed with 1 try(tries) in 5 ms\n";
    log += t + "https://green.example/" + h + " - success\n";
    log += t + "+++ https://red.example/" + h +
           " ****************************************************\n";
    log += t + "+++Download Start: https://red.example/" + h + "\n";
    log += t + "== Info:   Trying 192.0.2.1:443... " + h + "\n";
    log += t + "== Info: why " + h + "\n";
    log += t + "+++Download Performed: https://red.example/" + h + "\n";
    log += t + "+++Download CURL error: error text " + h + "\n";
    log += t + "+++Download CURL error code: 99999\n";
    log += t + "+++Download failed! with 1 try(tries) in 5 ms\n";
    log += t + "https://red.example/" + h + " - failed\n";
    log += t + "+++ https://unstarted.example/" + h +
           " ****************************************************\n";
    log += t + "+++Download not started, no thread: not started " + h + "\n";
    log += t + "https://unstarted.example/" + h + " - failed\n";
    const std::vector<report::NamedLog> logs = {{"log " + h + ".txt", report::ReadLog(log)}};
    ASSERT_TRUE(logs[0].log.error.empty()) << logs[0].log.error;
    ASSERT_EQ(1u, logs[0].log.runs.size());
    ASSERT_EQ(3u, logs[0].log.runs[0].checks.size());

    const std::string plain = report::TextSummary(logs, false);
    const std::string coloured = report::TextSummary(logs, true);
    const std::string html = report::HtmlReport(logs);
    for (const auto& [view, text, colour] : {std::tuple{"text", plain, false},
                                             {"coloured text", coloured, true},
                                             {"page", html, false}}) {
      EXPECT_EQ("", ControlsIn(text, colour)) << view << ":\n" << text;
      // Still there to read, in every place: the name, both addresses, the error text, the
      // reason, the why-lines.
      for (const char* shown : {"log ", "green.example/", "red.example/", "unstarted.example/",
                                "error text ", "reason ", "why ", "not started ", "1 kB"}) {
        std::size_t count = 0;
        for (std::size_t at = text.find(shown); at != std::string::npos;
             at = text.find(shown, at + 1)) {
          count += text.compare(at + std::string(shown).size(), 1, "\\") == 0 ? 1 : 0;
        }
        EXPECT_GT(count, 0u) << view << ": " << shown << " followed by the shown text\n" << text;
      }
    }
  }
}

// The advice sits under the cause's evidence, and each red check no rule covered gets its line
// after the "also" lines, in both views, above the table; a diagnosis without them adds nothing.
TEST(DiagnosisViewTest, AdviceAndUnexplainedChecksInBothViews) {
  struct Case {
    const char* name;
    report::Diagnosis diagnosis;
    std::vector<std::string> text, html;  // in this order, each once, above the table
    std::vector<std::string> absent;      // in neither view
  };
  const std::vector<Case> kCases = {
      {"a cause with advice, an also line and a check it leaves out",
       {"Names do not resolve <here>.",
        {"evidence line one"},
        "Ask your IT for the <DNS> servers & try again.",
        {"a later rule's sentence"},
        {1},
        {"www.corvane.net: no connection (refused or unreachable)", "b.example: <odd>"}},
       {"Likely cause: Names do not resolve <here>.\n", "  evidence line one\n",
        "  What to do: Ask your IT for the <DNS> servers & try again.\n",
        "also: a later rule's sentence\n", "Also red, not explained above:\n",
        "  www.corvane.net: no connection (refused or unreachable)\n", "  b.example: <odd>\n"},
       {"<p>Names do not resolve &lt;here&gt;.</p>", "evidence line one\n",
        "<p class=\"advice\">What to do: Ask your IT for the &lt;DNS&gt; servers &amp; try "
        "again.</p>",
        "also: a later rule&#39;s sentence", "Also red, not explained above:",
        "<li>www.corvane.net: no connection (refused or unreachable)</li>",
        "<li>b.example: &lt;odd&gt;</li>"},
       {}},
      {"a cause alone",
       {"Names do not resolve.", {"evidence line one"}, "", {}, {1}, {}},
       {"Likely cause: Names do not resolve.\n", "  evidence line one\n"},
       {"<p>Names do not resolve.</p>", "evidence line one\n"},
       {"What to do", "Also red", "class=\"advice\"", "class=\"unexplained\""}},
      {"no cause, red checks left",
       {"", {}, "", {}, {}, {"b.example: timed out"}},
       {"Also red, not explained above:\n", "  b.example: timed out\n"},
       {"<div class=\"diagnosis\"><p class=\"also\">Also red, not explained above:</p>",
        "<li>b.example: timed out</li>"},
       {"Likely cause", "What to do"}},
  };
  const report::NamedLog log = TwoChecks();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    report::RunView view = report::ViewOf(log.name, log.log.runs.at(0));
    view.diagnosis = c.diagnosis;
    const std::string text = report::TextOfRun(view, false);
    const std::string html = report::HtmlOfRun(view);
    for (const auto& [shown, expected] : {std::pair{text, c.text}, std::pair{html, c.html}}) {
      std::size_t after = 0;
      for (const std::string& part : expected) {
        EXPECT_EQ(1u, Count(shown, part)) << part << "\n" << shown;
        const std::size_t at = shown.find(part);
        EXPECT_GE(at, after) << part << " out of order\n" << shown;
        after = at;
      }
      const std::size_t table = std::min(shown.find("\n#  check"), shown.find("<table>"));
      EXPECT_LT(after, table) << shown;
      for (const std::string& part : c.absent) {
        EXPECT_EQ(std::string::npos, shown.find(part)) << part << "\n" << shown;
      }
    }
    EXPECT_EQ("", ControlsIn(text, false));
  }
  // What is shown of one run is what the summary and the page hold of it.
  const report::RunView view = report::ViewOf(log.name, log.log.runs.at(0));
  EXPECT_EQ(report::TextOfRun(view, true), report::TextSummary({log}, true));
  EXPECT_NE(std::string::npos, report::HtmlReport({log}).find(report::HtmlOfRun(view)));
}

}  // namespace
