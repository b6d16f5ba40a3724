#include "report/report_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "report/report.h"
#include "report_views.h"
#include "sample_checks.h"

namespace {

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
  const report::RunView view = report_test::ViewOf("log.txt", run);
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
    // Receiving: what the elapsed time leaves after the phases before it.
    EXPECT_DOUBLE_EQ(length - 10 - (tls ? 20 : 0) - 100, bar.receiveMs) << c.url;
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
  const report::Bar bar = report_test::ViewOf("log.txt", run).rows.at(0).bar;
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
    bool parsedOnce;                  // the line says the bundle was parsed once for the run
    double bundleMs;                  // of the HTTPS check's 20 ms TLS phase
    std::string tlsCell;              // the HTTPS check's
    std::string bundleSpan, tlsSpan;  // their widths in the 200 ms bar; empty: no bundle span
  };
  const Case kCases[] = {
      {"a load shorter than the phase", true, true, 12.5, false, 12.5, "20.000 (bundle ~12.5)",
       "6.250%", "3.750%"},
      {"a load longer than the phase: capped", true, true, 35, false, 20, "20.000 (bundle ~20.0)",
       "10.000%", "0.000%"},
      {"no bundle line, as older logs", false, false, -1, false, 0, "20.000", "", "10.000%"},
      {"a bundle that cannot be read", true, false, -1, false, 0, "20.000", "", "10.000%"},
      // A program that parses the bundle once, before its checks: the phase is the handshake's.
      {"parsed once for the run", true, true, 12.5, true, 0, "20.000", "", "10.000%"},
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
      run.machine.caBundle.parsedOnce = c.parsedOnce;
    }
    const report::RunView view = report_test::ViewOf("log.txt", run);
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
    const std::string text = report_test::TextSummary({{"log.txt", log}}, false);
    const std::string html = report_test::HtmlReport({{"log.txt", log}});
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

// Row numbers read as ranges where three or more follow one another.
TEST(RunViewTest, CheckNumbersReadAsRanges) {
  const std::pair<std::vector<std::size_t>, std::string> kCases[] = {
      {{}, ""},
      {{3}, "#3"},
      {{3, 4}, "#3, #4"},
      {{3, 4, 5}, "#3-#5"},
      {{1, 3, 4, 5, 7, 8, 9, 10, 12}, "#1, #3-#5, #7-#10, #12"},
      {{2, 4, 6}, "#2, #4, #6"},
  };
  for (const auto& [numbers, text] : kCases) {
    EXPECT_EQ(text, report::CheckNumbersText(numbers));
  }
}

// Thirteen checks that failed the same way (behind one proxy that refuses): their common lines
// are shown once, with every check they stand under, and each row keeps only what is its own. A
// line under one check only stays on its row, even when it stands there twice.
TEST(RunViewTest, WhyLinesRepeatedAcrossChecksAreShownOnce) {
  const std::vector<std::string> kCommon = {
      "  Trying 10.9.8.7:3128...",
      "connect to 10.9.8.7 port 3128 failed: <Connection refused> & gone",
      "Closing connection 0",
  };
  report::Run run;
  run.startStamp = "2026-12-15 07:06:12";
  for (int i = 0; i < 14; ++i) {
    // #2 is green; the others are red.
    report::Check check =
        MakeCheck("https://h" + std::to_string(i + 1) + ".example",
                  i == 1 ? report::Verdict::kSuccess : report::Verdict::kFailed, i == 1 ? 0 : 7);
    check.info = kCommon;
    if (i == 1) {
      check.info = {"green's own line"};
    }
    run.checks.push_back(check);
  }
  // #5 has a line of its own, and #6 one it says twice: neither is shared.
  run.checks[4].info.insert(run.checks[4].info.begin() + 1, "Failed to connect to h5 only");
  run.checks[5].info.push_back("said twice by #6");
  run.checks[5].info.push_back("said twice by #6");
  // #7 and #8 share a line no other check has: a group of their own.
  run.checks[6].info.push_back("Proxy replied 1.1 only to #7 and #8");
  run.checks[7].info.push_back("Proxy replied 1.1 only to #7 and #8");

  const report::RunView view = report_test::ViewOf("log.txt", run);
  ASSERT_EQ(2u, view.sharedWhy.size());
  const report::SharedWhy& common = view.sharedWhy[0];
  EXPECT_EQ((std::vector<std::size_t>{1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}), common.checks);
  EXPECT_EQ("#1, #3-#14", common.checksText);
  // libcurl's closing of the connection is no reason: under every check alike, it is not shown.
  EXPECT_EQ((std::vector<std::string>(kCommon.begin(), kCommon.end() - 1)), common.lines);
  EXPECT_EQ((std::vector<std::size_t>{7, 8}), view.sharedWhy[1].checks);
  EXPECT_EQ((std::vector<std::string>{"Proxy replied 1.1 only to #7 and #8"}),
            view.sharedWhy[1].lines);

  EXPECT_EQ((std::vector<std::string>{"Failed to connect to h5 only"}), view.rows.at(4).why);
  EXPECT_EQ((std::vector<std::string>{"said twice by #6", "said twice by #6"}),
            view.rows.at(5).why);
  for (const std::size_t i : {0, 2, 3, 6, 7, 8, 13}) {
    EXPECT_TRUE(view.rows.at(i).why.empty()) << "#" << i + 1;
    EXPECT_TRUE(view.rows.at(i).whyShared) << "#" << i + 1;
  }
  EXPECT_TRUE(view.rows.at(1).why.empty()) << "a green check has no why-lines";
  EXPECT_FALSE(view.rows.at(1).whyShared);

  report::LogFile log;
  log.runs = {run};
  const std::string text = report_test::TextSummary({{"log.txt", log}}, false);
  const std::string html = report_test::HtmlReport({{"log.txt", log}});
  EXPECT_EQ(1u, Count(text, "13 checks, #1, #3-#14:")) << text;
  EXPECT_EQ(1u, Count(html, "13 checks, #1, #3-#14")) << html;
  EXPECT_EQ(1u, Count(text, "2 checks, #7, #8:")) << text;
  for (const std::string& line : kCommon) {
    EXPECT_EQ(line == "Closing connection 0" ? 0u : 1u, Count(text, line)) << line << "\n" << text;
  }
  EXPECT_EQ(1u, Count(html,
                      "connect to 10.9.8.7 port 3128 failed: &lt;Connection refused&gt; &amp; "
                      "gone"))
      << html;
  EXPECT_EQ(1u, Count(html, "  Trying 10.9.8.7:3128..."));
  EXPECT_EQ(1u, Count(text, "Failed to connect to h5 only"));
  EXPECT_EQ(1u, Count(html, "Failed to connect to h5 only"));
  EXPECT_EQ(2u, Count(text, "said twice by #6"));
  // Only the rows with lines of their own are listed check by check, each under its row.
  EXPECT_EQ(2u, Count(text, " (failed)\n")) << text;
  EXPECT_NE(std::string::npos, text.find("5  https://h5.example (failed)\n      Failed to connect"))
      << text;
  EXPECT_EQ(2u, Count(html, "<tr class=\"why\""));
  EXPECT_EQ(std::string::npos, text.find("green's own line"));
}

// libcurl gives 0 for the connect and pre transfer times of a transfer that failed during the TLS
// handshake, though its account says it connected: those phases read "not reported", in the
// table, the summary and the waterfall, never 0; a check that never connected still reads 0.
TEST(RunViewTest, PhasesLibcurlDidNotReportAreNotShownAsZero) {
  struct Case {
    const char* name;
    std::string url;
    bool connected;  // the account says "Connected to"
    double connectSeconds, preTransferSeconds, startTransferSeconds;
    std::string connectCell, tlsCell, waitCell;
    double unreportedMs, connectMs, tlsMs, waitMs;  // in the 300 ms bar
  };
  const Case kCases[] = {
      {"failed in the handshake", "https://a.example", true, 0, 0, 0, "n/r", "n/r", "0", 300, 0, 0,
       0},
      {"a first byte, yet no connect time", "https://a.example", true, 0, 0, 0.2, "n/r", "n/r",
       "n/r", 200, 0, 0, 0},
      {"plain HTTP: no TLS phase", "http://a.example", true, 0, 0, 0, "n/r", "-", "0", 300, 0, 0,
       0},
      {"never connected: 0 is the truth", "https://a.example", false, 0, 0, 0, "0.000", "0.000",
       "0", 0, 0, 0, 0},
      {"connected and timed", "https://a.example", true, 0.010, 0.030, 0.1, "10.000", "20.000",
       "100", 0, 10, 20, 100},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    report::Run run;
    run.startStamp = "2026-12-15 07:06:12";
    report::Check check = MakeCheck(c.url, report::Verdict::kFailed, 35);
    check.connectSeconds = c.connectSeconds;
    check.preTransferSeconds = c.preTransferSeconds;
    check.startTransferSeconds = c.startTransferSeconds;
    check.totalSeconds = 0.3;
    check.elapsedMs = 300;
    check.info = {"  Trying 192.0.2.3:443..."};
    if (c.connected) {
      check.info.push_back("Connected to a.example (192.0.2.3) port 443 (#0)");
    }
    check.info.push_back("TLS connect error: unexpected eof while reading");
    run.checks = {check};
    // A bundle line: a phase not reported is not split into a bundle's part either.
    run.machine.caBundle.file = "cacert.pem";
    run.machine.caBundle.read = true;
    run.machine.caBundle.loadMs = 5;

    const report::RunView view = report_test::ViewOf("log.txt", run);
    const report::RowView& row = view.rows.at(0);
    EXPECT_EQ(c.connectCell, row.cells[report::kConnectColumn]);
    EXPECT_EQ(c.tlsCell == "20.000" ? "20.000 (bundle ~5.0)" : c.tlsCell,
              row.cells[report::kTlsColumn]);
    EXPECT_EQ(c.waitCell, row.cells[report::kWaitColumn]);
    EXPECT_DOUBLE_EQ(c.unreportedMs, row.bar.unreportedMs);
    EXPECT_DOUBLE_EQ(c.connectMs, row.bar.connectMs);
    EXPECT_DOUBLE_EQ(c.tlsMs, row.bar.tlsMs);
    EXPECT_DOUBLE_EQ(c.unreportedMs > 0 ? 0 : std::min(5.0, c.tlsMs), row.bar.bundleMs);
    EXPECT_DOUBLE_EQ(c.waitMs, row.bar.waitMs);
    EXPECT_DOUBLE_EQ(300, row.bar.EndMs() - row.bar.startMs);
    const bool unreported = c.unreportedMs > 0;
    EXPECT_EQ(unreported, !view.unreportedNote.empty()) << view.unreportedNote;

    report::LogFile log;
    log.runs = {run};
    const std::string text = report_test::TextSummary({{"log.txt", log}}, false);
    const std::string html = report_test::HtmlReport({{"log.txt", log}});
    // Its row: the first under the table's titles.
    const std::size_t rowAt = text.find('\n', text.find("#  check")) + 1;
    const std::string rowLine = text.substr(rowAt, text.find('\n', rowAt) - rowAt);
    ASSERT_NE(std::string::npos, rowLine.find(c.url)) << rowLine;
    EXPECT_NE(std::string::npos, rowLine.find("  " + c.connectCell + "  ")) << rowLine;
    EXPECT_EQ(unreported, rowLine.find("n/r") != std::string::npos) << rowLine;
    EXPECT_EQ(unreported, text.find("n/r: not reported") != std::string::npos) << text;
    EXPECT_EQ(unreported,
              html.find("<td class=\"n\" data-label=\"connect ms\">n/r</td>") != std::string::npos);
    EXPECT_EQ(unreported, html.find("n/r: not reported") != std::string::npos);
    EXPECT_EQ(unreported, html.find("n/r (not reported)</span></div>") != std::string::npos);
    std::string bar = html.substr(html.find("<div class=\"bar "));
    bar = bar.substr(0, bar.find("</div>"));
    const std::string span =
        "<span class=\"unreported\" title=\"connect and TLS not reported\" "
        "style=\"width:" +
        report::Fixed(c.unreportedMs / 300 * 100, 3) + "%\">";
    EXPECT_EQ(unreported, bar.find(span) != std::string::npos) << bar;
    EXPECT_EQ(unreported, bar.find("unreported") != std::string::npos) << bar;
  }
}

}  // namespace
