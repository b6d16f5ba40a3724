#include "report/report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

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

// Each check after the one before it, as long as its elapsed milliseconds, and within its own
// log second: the log's stamps are whole seconds, its elapsed times exact.
TEST(RunViewTest, BarsFollowOneAnotherOnTheTimeAxis) {
  struct Case {
    std::string url;
    std::string startStamp;
    long long elapsedMs;
    double startMs;  // where its bar must start
  };
  const Case kCases[] = {
      {"https://a.example", "2026-12-15 07:06:11", 250, 0},
      {"https://b.example", "2026-12-15 07:06:11", 300, 250},   // after a, in the same second
      {"http://c.example", "2026-12-15 07:06:13", 2100, 2000},  // its own second is later
      {"https://d.example", "2026-12-15 07:06:15", 150, 4100},  // c ran into d's second
      {"https://e.example", "2026-12-15 07:06:15", -1, 4250},   // cut short: the log's total
  };
  report::Run run;
  run.startStamp = "2026-12-15 07:06:11";
  for (const Case& c : kCases) {
    report::Check check = MakeCheck(c.url, report::Verdict::kSuccess, 0);
    check.startStamp = c.startStamp;
    check.elapsedMs = c.elapsedMs;
    run.checks.push_back(check);
  }
  const report::RunView view = report::ViewOf("log.txt", run);
  ASSERT_LE(run.checks.size(), view.rows.size());
  double end = 0;
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    const report::RowView& row = view.rows[i];
    ASSERT_TRUE(row.hasBar) << c.url;
    const report::Bar& bar = row.bar;
    EXPECT_DOUBLE_EQ(c.startMs, bar.startMs) << c.url;
    EXPECT_GE(bar.startMs, end) << c.url << " starts before the check before it ends";
    const double length = c.elapsedMs >= 0 ? static_cast<double>(c.elapsedMs) : 200;
    EXPECT_DOUBLE_EQ(length, bar.EndMs() - bar.startMs) << c.url;
    EXPECT_EQ(std::to_string(static_cast<long long>(length)), row.cells[report::kTotalColumn]);
    // Connect and TLS exact (10 and 20 ms), waiting to the log's 0.1 s, receiving the rest.
    EXPECT_DOUBLE_EQ(10, bar.connectMs) << c.url;
    const bool tls = c.url.rfind("https", 0) == 0;
    EXPECT_DOUBLE_EQ(tls ? 20 : 0, bar.tlsMs) << c.url;
    EXPECT_EQ(tls ? "20.000" : "-", row.cells[report::kTlsColumn]) << c.url;
    EXPECT_DOUBLE_EQ(100, bar.waitMs) << c.url;
    EXPECT_GE(bar.receiveMs, 0) << c.url;
    end = bar.EndMs();
  }
  EXPECT_DOUBLE_EQ(4450, view.axisMs);
}

// A bar never holds more than its check's elapsed time, whatever the phases say.
TEST(RunViewTest, PhasesAreCutToTheElapsedTime) {
  report::Run run;
  run.startStamp = "2026-12-15 07:06:11";
  run.checks = {MakeCheck("https://a.example", report::Verdict::kFailed, 28)};
  run.checks[0].elapsedMs = 25;  // connect 10, TLS 20, waiting 100: more than 25
  const report::Bar bar = report::ViewOf("log.txt", run).rows.at(0).bar;
  EXPECT_DOUBLE_EQ(10, bar.connectMs);
  EXPECT_DOUBLE_EQ(15, bar.tlsMs);
  EXPECT_DOUBLE_EQ(0, bar.waitMs);
  EXPECT_DOUBLE_EQ(0, bar.receiveMs);
}

// libcurl loads the CA bundle inside each HTTPS check's TLS phase: with the load the log timed,
// that phase is shown as the bundle's part (an estimate, never more than the phase) and the
// handshake's, in the table, the summary and the waterfall; without it, as before.
TEST(RunViewTest, TheBundlesLoadIsShownApartInTheTlsPhase) {
  struct Case {
    const char* name;
    bool line;  // the log has a bundle line
    bool read;
    double loadMs;
    double bundleMs;                  // of the HTTPS check's 20 ms TLS phase
    std::string tlsCell;              // the HTTPS check's
    std::string bundleSpan, tlsSpan;  // their widths in the 200 ms bar; empty: no bundle span
  };
  const Case kCases[] = {
      {"a load shorter than the phase", true, true, 12.5, 12.5, "20.000 (bundle ~12.5)", "6.250%",
       "3.750%"},
      {"a load longer than the phase: capped", true, true, 35, 20, "20.000 (bundle ~20.0)",
       "10.000%", "0.000%"},
      {"no bundle line, as older logs", false, false, -1, 0, "20.000", "", "10.000%"},
      {"a bundle that cannot be read", true, false, -1, 0, "20.000", "", "10.000%"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    report::Run run;
    run.startStamp = "2026-12-15 07:06:11";
    run.checks = {MakeCheck("https://a.example", report::Verdict::kSuccess, 0),
                  MakeCheck("http://b.example", report::Verdict::kSuccess, 0),
                  MakeCheck("https://c.example", report::Verdict::kFailed, 7)};
    for (report::Check& check : run.checks) {
      check.elapsedMs = 200;
    }
    run.checks[2].preTransferSeconds = 0;  // refused: no handshake
    if (c.line) {
      run.machine.caBundle.file = "cacert.pem";
      run.machine.caBundle.read = c.read;
      run.machine.caBundle.loadMs = c.loadMs;
    }
    const report::RunView view = report::ViewOf("log.txt", run);
    const report::RowView& https = view.rows.at(0);
    EXPECT_DOUBLE_EQ(20, https.bar.tlsMs);
    EXPECT_DOUBLE_EQ(c.bundleMs, https.bar.bundleMs);
    EXPECT_DOUBLE_EQ(200, https.bar.EndMs() - https.bar.startMs);
    EXPECT_EQ(c.tlsCell, https.cells[report::kTlsColumn]);
    EXPECT_EQ("-", view.rows.at(1).cells[report::kTlsColumn]);
    EXPECT_DOUBLE_EQ(0, view.rows.at(1).bar.bundleMs);
    EXPECT_EQ("0.000", view.rows.at(2).cells[report::kTlsColumn]);
    EXPECT_DOUBLE_EQ(0, view.rows.at(2).bar.bundleMs);

    report::LogFile log;
    log.runs = {run};
    const std::string text = report::TextSummary({{"log.txt", log}}, false);
    const std::string html = report::HtmlReport({{"log.txt", log}});
    const std::string bar = html.substr(html.find("<div class=\"bar "));
    if (c.bundleSpan.empty()) {
      EXPECT_EQ(std::string::npos, text.find("(bundle ~")) << text;
      EXPECT_EQ(std::string::npos, text.find("an estimate")) << text;
      EXPECT_EQ(std::string::npos, html.find("class=\"bundle\"")) << html;
      EXPECT_NE(std::string::npos, html.find("<span class=\"tls\"></span>TLS<")) << html;
    } else {
      EXPECT_NE(std::string::npos, text.find(c.tlsCell)) << text;
      EXPECT_NE(std::string::npos, text.find("an estimate")) << text;
      EXPECT_NE(std::string::npos, html.find("<span class=\"bundle\"></span>CA bundle (estimate)"));
      EXPECT_EQ(0u, bar.find("<div class=\"bar success\"")) << bar;
      EXPECT_NE(std::string::npos,
                bar.find("<span class=\"bundle\" style=\"width:" + c.bundleSpan +
                         "\"></span><span class=\"tls\" style=\"width:" + c.tlsSpan + "\">"))
          << bar.substr(0, 600);
      // One bundle span a bar, every bar.
      EXPECT_EQ(3u, Count(html, "<span class=\"bundle\" style="));
    }
    if (c.bundleSpan.empty()) {
      EXPECT_NE(std::string::npos,
                bar.find("<span class=\"tls\" style=\"width:" + c.tlsSpan + "\">"))
          << bar.substr(0, 600);
    }
  }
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
