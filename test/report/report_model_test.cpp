#include "report/report_model.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "report/report.h"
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

}  // namespace
