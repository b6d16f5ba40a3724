#include "report/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "report/report_json.h"
#include "report_views.h"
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
  const std::string text = report_test::TextSummary({TwoChecks()}, false);
  EXPECT_NE(std::string::npos,
            text.find("run started 2026-12-15 07:06:11, 2 checks, 1 green, 1 red"))
      << text;
  EXPECT_NE(std::string::npos, text.find("7 no connection (refused or unreachable)")) << text;
  EXPECT_NE(std::string::npos, text.find("0 No error")) << text;
  EXPECT_NE(std::string::npos, text.find("failed: <refused> & gone")) << text;
  EXPECT_EQ(std::string::npos, text.find('\x1b')) << "colour without a terminal";
  const std::string coloured = report_test::TextSummary({TwoChecks()}, true);
  EXPECT_NE(std::string::npos, coloured.find("\x1b[31mfailed")) << coloured;
  EXPECT_NE(std::string::npos, coloured.find("\x1b[32msuccess")) << coloured;
}

TEST(HtmlReportTest, SelfContainedWithOneRowAndOneBarPerCheck) {
  const std::string html = report_test::HtmlReport({TwoChecks()});
  EXPECT_EQ(1u, Count(html, "<tr class=\"check success\""));
  EXPECT_EQ(1u, Count(html, "<tr class=\"check failed\""));
  // The places it never reached: one line, not a row each.
  EXPECT_EQ(0u, Count(html, "<tr class=\"check not-reached\""));
  EXPECT_EQ(1u, Count(html, "<p class=\"note\">Not reached (the run ended before them): #3, #4: "));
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
  // Each legend key keeps its colour and its words on one line.
  for (const char* key : {"connect\"></span>connect", "tls\"></span>TLS", "wait\"></span>waiting",
                          "receive\"></span>receiving"}) {
    EXPECT_EQ(1u, Count(html, std::string("<span class=\"key\"><span class=\"") + key + "</span>"))
        << key;
  }
  EXPECT_EQ(1u, Count(html, ".legend .key { white-space: nowrap; }"));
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

    const std::string plain = report_test::TextSummary(logs, false);
    const std::string coloured = report_test::TextSummary(logs, true);
    const std::string html = report_test::HtmlReport(logs);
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

// Each cause shows its id beside its sentence (the "also" lines too), the advice sits under the
// cause's evidence, and each red check no rule covered gets its line after the "also" lines, in
// both views, above the table; a diagnosis without them adds nothing.
TEST(DiagnosisViewTest, AdviceAndUnexplainedChecksInBothViews) {
  struct Case {
    const char* name;
    report::Diagnosis diagnosis;
    std::vector<std::string> text, html;  // in this order, each once, above the table
    std::vector<std::string> absent;      // in neither view
  };
  const std::vector<Case> kCases = {
      // Each id stands beside its own sentence, the "also" lines' in their order.
      {"a cause with advice, two also lines and a check it leaves out",
       {"Names do not resolve <here>.",
        {"evidence line one"},
        "Ask your IT for the <DNS> servers & try again.",
        {"a later rule's sentence", "the last rule's sentence"},
        {1},
        {"www.corvane.net: no connection (refused or unreachable)", "b.example: <odd>"},
        "some-names-do-not-resolve",
        {"tls-stalls", "timed-out"}},
       {"Likely cause: Names do not resolve <here>. (id: some-names-do-not-resolve)\n",
        "  evidence line one\n", "  What to do: Ask your IT for the <DNS> servers & try again.\n",
        "also: a later rule's sentence (id: tls-stalls)\n",
        "also: the last rule's sentence (id: timed-out)\n", "Also red, not explained above:\n",
        "  www.corvane.net: no connection (refused or unreachable)\n", "  b.example: <odd>\n"},
       {"<p>Names do not resolve &lt;here&gt;. <span class=\"id\">(id: "
        "some-names-do-not-resolve)</span></p>",
        "evidence line one\n",
        "<p class=\"advice\">What to do: Ask your IT for the &lt;DNS&gt; servers &amp; try "
        "again.</p>",
        "<p class=\"also\">also: a later rule&#39;s sentence <span class=\"id\">(id: "
        "tls-stalls)</span></p>",
        "<p class=\"also\">also: the last rule&#39;s sentence <span class=\"id\">(id: "
        "timed-out)</span></p>",
        "Also red, not explained above:",
        "<li>www.corvane.net: no connection (refused or unreachable)</li>",
        "<li>b.example: &lt;odd&gt;</li>"},
       {}},
      // A diagnosis without an id (made by hand) shows no empty brackets.
      {"a cause alone",
       {"Names do not resolve.", {"evidence line one"}, "", {}, {1}, {}},
       {"Likely cause: Names do not resolve.\n", "  evidence line one\n"},
       {"<p>Names do not resolve.</p>", "evidence line one\n"},
       {"What to do", "Also red", "class=\"advice\"", "class=\"unexplained\"",
        "(id:", "class=\"id\""}},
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
    report::RunView view = report_test::ViewOf(log.name, log.log.runs.at(0));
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
  const report::RunView view = report_test::ViewOf(log.name, log.log.runs.at(0));
  EXPECT_EQ(report::TextOfRun(view, true), report_test::TextSummary({log}, true));
  EXPECT_NE(std::string::npos, report_test::HtmlReport({log}).find(report::HtmlOfRun(view)));
}

// Every view formats the views it is given, made once: what ViewsOf worked out is what the
// summary, the page and the JSON show (none works a run out again from the log), and a refused
// log is shown by the JSON alone.
TEST(ViewsOfTest, TheSummaryThePageAndTheJsonShareOneView) {
  report::LogFile refused;
  refused.error = "not a conncheck log";
  refused.errorLine = 1;
  std::vector<report::LogView> views = report_test::ViewsOf({TwoChecks(), {"notes.txt", refused}});
  ASSERT_EQ(2u, views.size());
  ASSERT_EQ(1u, views[0].runs.size());
  EXPECT_TRUE(views[1].runs.empty());
  EXPECT_EQ("not a conncheck log", views[1].error);
  EXPECT_EQ(1, views[1].errorLine);
  views[0].runs[0].diagnosis.sentence = "A cause only this view holds.";
  views[0].runs[0].rows[0].cells[report::kCheckColumn] = "https://only-in-the-view.example";
  const std::string text = report_test::TextSummaryOf(views, false);
  const std::string page = report_test::HtmlReportOf(views);
  const std::string json = report_test::JsonReportOf(views, nullptr, {}, true);
  for (const std::string* shown : {&text, &page, &json}) {
    EXPECT_NE(std::string::npos, shown->find("A cause only this view holds.")) << *shown;
    EXPECT_NE(std::string::npos, shown->find("https://only-in-the-view.example")) << *shown;
    EXPECT_EQ(std::string::npos, shown->find("https://a.example")) << *shown;
  }
  EXPECT_EQ(std::string::npos, text.find("notes.txt"));
  EXPECT_EQ(std::string::npos, page.find("notes.txt"));
  EXPECT_NE(std::string::npos, json.find("\"error\": \"not a conncheck log\"")) << json;
}

// ViewOfLog works each run's facts and diagnosis out once.
TEST(ViewsOfTest, EachRunWorkedOutOnce) {
  report::NamedLog log = TwoChecks();
  log.log.runs.push_back(log.log.runs.front());
  const report::WorkCounts before = report::WorkDone();
  const report::LogView view = report::ViewOfLog(log.name, log.log);
  const report::WorkCounts after = report::WorkDone();
  EXPECT_EQ(2u, view.runs.size());
  EXPECT_EQ(4u, after.checkFacts - before.checkFacts);
  EXPECT_EQ(2u, after.diagnoses - before.diagnoses);
}

// The summary's free-text cells (the check, the size, the code's text) and its why-lines are cut
// at their column's cap, ending in "...", never inside a character; a cell at its cap is whole.
// The page and the JSON show the whole text. The columns are as wide as the cut cells.
TEST(TextSummaryTest, WideCellsAreCutThePageAndTheJsonKeepThem) {
  const std::string e = "\xc3\xa9";  // e acute: two bytes, one character
  std::string accented = "https://x.example/";
  for (int i = 0; i < 200; ++i) {
    accented += e;
  }
  std::string accentedCut = "https://x.example/";
  for (int i = 0; i < 79; ++i) {
    accentedCut += e;
  }
  const std::string longName = "https://long.example/" + std::string(300, 'n');
  const std::string atCap = "https://cap.example/" + std::string(80, 'c');  // 100 characters
  const std::string wideText = std::string(500, 'w');
  struct Case {
    const char* name;
    std::string check;  // the check's address
    std::string size;   // its size text
    std::string error;  // libcurl's text for a code the table does not know
    std::string why;    // a line of libcurl's account
    std::string whole;  // what the page and the JSON show whole
    std::string cut;    // and the summary in its place
  };
  const std::vector<Case> kCases = {
      {"a long address", longName, "1 kB", "x", "y", longName, longName.substr(0, 97) + "..."},
      {"an address of two-byte characters", accented, "1 kB", "x", "y", accented,
       accentedCut + "..."},
      {"an address at the cap", atCap, "1 kB", "x", "y", atCap, atCap},
      {"a long size", "https://a.example", wideText, "x", "y", wideText,
       wideText.substr(0, 29) + "..."},
      {"a long error text", "https://a.example", "1 kB", wideText, "y", "99999 " + wideText,
       ("99999 " + wideText).substr(0, 97) + "..."},
      {"a long why-line", "https://a.example", "1 kB", "x", wideText, wideText,
       wideText.substr(0, 197) + "..."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    report::NamedLog log = TwoChecks();
    report::Check& red = log.log.runs[0].checks[1];
    red.name = red.url = c.check;
    red.size = c.size;
    red.errorCode = 99999;
    red.errorText = c.error;
    red.info = {"  Trying 192.0.2.3:443...", c.why};
    const std::vector<report::LogView> views = report_test::ViewsOf({log});
    const std::string text = report_test::TextSummaryOf(views, false);
    const std::string page = report_test::HtmlReportOf(views);
    const std::string json = report_test::JsonReportOf(views, nullptr, {}, true);
    // The table and the why-lines under it; the diagnosis above names a check in full, once.
    const std::size_t header = text.find("#  check");
    ASSERT_NE(std::string::npos, header) << text;
    const std::string table = text.substr(header);
    EXPECT_NE(std::string::npos, table.find(c.cut)) << text;
    if (c.cut != c.whole) {
      EXPECT_EQ(std::string::npos, table.find(c.whole)) << text;
    }
    EXPECT_NE(std::string::npos, page.find(c.whole));
    EXPECT_NE(std::string::npos, json.find(c.whole));
    // Each row of the table is as wide as the cut cells make it.
    const std::size_t headerEnd = table.find('\n');
    const std::size_t rowEnd = table.find('\n', headerEnd + 1);
    const std::string firstRow = table.substr(headerEnd + 1, rowEnd - headerEnd - 1);
    EXPECT_LE(firstRow.size(), 100 + 100 + 8 * 32 + 9 * 2) << firstRow;
    EXPECT_EQ(table.find("verdict"), firstRow.find("success")) << text;
  }
}

}  // namespace
