#include "report/report.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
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
  EXPECT_EQ(2u, Count(html, "<tr class=\"check notreached\""));  // the places it never reached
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

}  // namespace
