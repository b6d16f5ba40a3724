#include "report/overview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/html.h"
#include "sample_checks.h"

namespace {

using report::RunSummary;

// Gives each sample run the same system and the same 10 green and 3 red, which the text and CSV
// tests expect to find in their rows. The section is left at its default, and the page test relies
// on that for a page without run links.
RunSummary Summary(const std::string& file, const std::string& start, const std::string& id,
                   const std::string& sentence) {
  RunSummary run;
  run.file = file;
  run.start = start;
  run.system = "Windows 11 (build 22631)";
  run.green = 10;
  run.red = 3;
  run.causeId = id;
  run.sentence = sentence;
  return run;
}

// A desk's table of runs: three causes, their runs out of time order and out of cause order.
std::vector<RunSummary> Table() {
  // Positions matter here: a cause's runs are indexes into this list, so inserting or moving an
  // entry changes the numbers the tests expect.
  return {
      Summary("a/log_1.txt", "2026-12-15 10:00:00", "tls-inspection",
              "A proxy inspects HTTPS: www.corvane.com is signed by Acme Inspect."),
      Summary("a/log_2.txt", "2026-12-14 09:00:00", "dns-filter",
              "A DNS filter answers for tiles.corvane.com."),
      Summary("b/log_3.txt", "2026-12-13 08:00:00", "tls-inspection",
              "A proxy inspects HTTPS: www.corvane.com is signed by Zscaler."),
      Summary("b/log_4.txt", "2026-12-16 11:00:00", "all-passed", "All checks passed."),
      Summary("c/log_5.txt", "2026-12-12 07:00:00", "tls-inspection",
              "A proxy inspects HTTPS: www.corvane.com is signed by Fortinet."),
      Summary("c/log_6.txt", "2026-12-15 10:00:00", "dns-filter",
              "A DNS filter answers for tiles.corvane.com."),
  };
}

TEST(OverviewTest, CountsCausesMostFirstAndGroupsRunsByTime) {
  // The last two arguments are the number of logs read and the number of repeated runs; the text
  // test shows both in its headline.
  const report::Overview o = report::OverviewOf(Table(), {}, 6, 0);
  ASSERT_EQ(o.causes.size(), 3u);
  // Most runs first; equal counts would go by id.
  EXPECT_EQ(o.causes[0].id, "tls-inspection");
  EXPECT_EQ(o.causes[0].count, 3u);
  EXPECT_DOUBLE_EQ(o.causes[0].share, 0.5);
  EXPECT_EQ(o.causes[1].id, "dns-filter");
  EXPECT_EQ(o.causes[1].count, 2u);
  EXPECT_EQ(o.causes[2].id, "all-passed");
  EXPECT_EQ(o.causes[2].count, 1u);
  // Within a cause, by start: log_5 (12th), log_3 (13th), log_1 (15th).
  EXPECT_EQ(o.causes[0].runs, (std::vector<std::size_t>{4, 2, 0}));
  // log_2 (14th) comes before log_6 (15th).
  EXPECT_EQ(o.causes[1].runs, (std::vector<std::size_t>{1, 5}));
  // What the sentences share, the differing part as an ellipsis; one sentence stays whole.
  EXPECT_EQ(o.causes[0].shape, "A proxy inspects HTTPS: www.corvane.com is signed by \u2026.");
  // Both sentences of this cause are identical, so nothing is replaced by an ellipsis.
  EXPECT_EQ(o.causes[1].shape, "A DNS filter answers for tiles.corvane.com.");
}

TEST(OverviewTest, EqualCountsGoByIdAndEqualStartsKeepReadingOrder) {
  std::vector<RunSummary> runs = {Summary("x", "2026-12-15 10:00:00", "timed-out", "T."),
                                  Summary("y", "2026-12-15 10:00:00", "clock-wrong", "C."),
                                  Summary("z", "2026-12-15 10:00:00", "timed-out", "T.")};
  const report::Overview o = report::OverviewOf(runs, {}, 3, 0);
  ASSERT_EQ(o.causes.size(), 2u);
  // Two runs against one: the count decides, although "clock-wrong" sorts first by id.
  EXPECT_EQ(o.causes[0].id, "timed-out");
  EXPECT_EQ(o.causes[0].runs, (std::vector<std::size_t>{0, 2}));
  // Dropping the third run leaves one run per cause, so the id now breaks the tie and each share
  // is 1/2.
  runs.pop_back();
  const report::Overview tie = report::OverviewOf(runs, {}, 2, 0);
  EXPECT_EQ(tie.causes[0].id, "clock-wrong");
  EXPECT_EQ(report::ShareText(tie.causes[0].share), "50%");
}

TEST(OverviewTest, ShapeNeverSplitsACharacter) {
  // The sentences differ inside a two-byte letter's second byte: é (C3 A9) and ê (C3 AA).
  const report::Overview o =
      report::OverviewOf({Summary("x", "1", "proxy-wrong", "Proxy caf\u00e9 refused."),
                          Summary("y", "2", "proxy-wrong", "Proxy caf\u00ea refused.")},
                         {}, 2, 0);
  // A bytewise common start would end after C3, half a letter. The cut moves back to "caf", so the
  // whole letter falls under the ellipsis.
  EXPECT_EQ(o.causes[0].shape, "Proxy caf\u2026 refused.");
}

// The argument is a fraction of 1, not a percentage. 1/10000 is 0.01%, which would round to 0%, so
// it gets its own text; an exact zero still reads "0%".
TEST(OverviewTest, ShareTextRoundsAndShowsATinyShare) {
  EXPECT_EQ(report::ShareText(1.0), "100%");
  EXPECT_EQ(report::ShareText(2.0 / 3), "67%");
  EXPECT_EQ(report::ShareText(1.0 / 10000), "<1%");
  EXPECT_EQ(report::ShareText(0), "0%");
}

TEST(OverviewTest, TextListsCausesThenRunsByCauseAndRefusedFiles) {
  const report::Overview o =
      report::OverviewOf(Table(), {{"a/log_9.txt", "not a conncheck log", 1}}, 6, 1);
  const std::string text = report::OverviewText(o);
  // rfind with position 0 can match only at the very start, so this is a starts-with test.
  EXPECT_EQ(text.rfind("Overview: 6 runs in 6 logs, 1 file not read, 1 run sent twice counted "
                       "once\n",
                       0),
            0u)
      << text;
  // The cause lines: count, share, id, shape.
  EXPECT_NE(text.find("  3  50%  tls-inspection  A proxy inspects HTTPS"), std::string::npos)
      << text;
  // One run of six is 16.7%, shown as 17%. The id is padded to the width of "tls-inspection",
  // which keeps the sentences aligned.
  EXPECT_NE(text.find("  1  17%  all-passed      All checks passed."), std::string::npos) << text;
  // The run lines in the overview's order: by cause, then by time.
  const std::vector<std::string> order = {"c/log_5.txt", "b/log_3.txt", "a/log_1.txt",
                                          "a/log_2.txt", "c/log_6.txt", "b/log_4.txt"};
  // Each search starts at the previous hit, so a file listed too early is not found again and the
  // test fails. The assertion stops the loop before npos could become the next start.
  std::size_t at = 0;
  for (const std::string& file : order) {
    const std::size_t next = text.find("  " + file + "  ", at);
    ASSERT_NE(next, std::string::npos) << file << " after " << at << "\n" << text;
    at = next;
  }
  EXPECT_NE(text.find("  b/log_4.txt  2026-12-16 11:00:00  Windows 11 (build 22631)  10 green, 3 "
                      "red  all-passed: All checks passed.\n"),
            std::string::npos)
      << text;
  // The refused file's third value, 1, appears as the line number after its name.
  EXPECT_NE(text.find("Not read:\n  a/log_9.txt:1: not a conncheck log\n"), std::string::npos);
}

TEST(OverviewTest, PageHasABarPerCauseAndLinksEachRunToItsSection) {
  std::vector<RunSummary> runs = Table();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    runs[i].section = i + 1;
  }
  runs[0].file = "<script>x</script>";
  const std::string page = report::OverviewHtml(report::OverviewOf(runs, {}, 6, 0));
  EXPECT_EQ(Count(page, "class=\"causebar "), 3u);
  EXPECT_NE(page.find("style=\"width:50.0"), std::string::npos) << page;
  for (std::size_t i = 1; i <= runs.size(); ++i) {
    EXPECT_EQ(Count(page, "href=\"#run-" + std::to_string(i) + "\""), 1u) << i;
  }
  EXPECT_EQ(Count(page, "href=\"#cause-"), 3u);
  EXPECT_EQ(Count(page, "id=\"cause-"), 3u);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  std::string unbroken = page;  // the name without its break points
  for (std::size_t at; (at = unbroken.find("<wbr>")) != std::string::npos;) {
    unbroken.erase(at, 5);
  }
  EXPECT_NE(unbroken.find("&lt;script&gt;x&lt;/script&gt;"), std::string::npos);
  // The overview alone has no sections to link to.
  EXPECT_EQ(Count(report::OverviewHtml(report::OverviewOf(Table(), {}, 6, 0)), "href=\"#run-"), 0u);
}

// On the page a cause's sentence stands once, in the causes' table; a run's row adds its own
// words only where they differ. A file's name breaks only after its separators.
TEST(OverviewTest, PageSaysEachSentenceOnceAndBreaksNamesAtSeparators) {
  std::vector<RunSummary> runs = Table();
  runs[1].file = "returned/log_linux-partial.txt";
  const std::string page = report::OverviewHtml(report::OverviewOf(runs, {}, 6, 0));
  EXPECT_EQ(Count(page, "A DNS filter answers for tiles.corvane.com."), 1u) << page;
  EXPECT_EQ(Count(page, "All checks passed."), 1u) << page;
  EXPECT_EQ(Count(page, "A proxy inspects HTTPS: www.corvane.com is signed by \u2026."), 1u);
  for (const char* own : {"Acme Inspect.", "Zscaler.", "Fortinet."}) {
    EXPECT_EQ(Count(page, own), 1u) << own;
  }
  EXPECT_NE(page.find("<td class=\"file\">returned/<wbr>log_<wbr>linux-<wbr>partial.<wbr>txt</td>"),
            std::string::npos)
      << page;
  EXPECT_NE(std::string(report::kPageStyle)
                .find("table.runs td.file { overflow-wrap: normal; word-break: normal; }"),
            std::string::npos);
}

TEST(OverviewCsvTest, QuotesWhatRfc4180Needs) {
  const struct {
    std::string text, field;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rlf", "\"cr\rlf\""},
      {"Z\u00fcrich \u6771\u4eac", "Z\u00fcrich \u6771\u4eac"},  // UTF-8 as it is
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},       // no formula
      {"+1", "'+1"},
      {"-", "'-"},
      {"@SUM(A1)", "'@SUM(A1)"},
      // White space before the sign: a spreadsheet skips it and still runs the formula.
      {" =1+1", "' =1+1"},
      {"\t+1", "'\t+1"},
      {"  \t-2", "'  \t-2"},
      {"\r\n@A1", "\"'\r\n@A1\""},
      {" \v\f=1", "' \v\f=1"},
      {"   ", "   "},    // white space alone is no formula
      {" a=1", " a=1"},  // nor a sign after other text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(report::CsvField(c.text), c.field) << c.text;
  }
}

TEST(OverviewCsvTest, OneRowPerRunAfterABomAndHeader) {
  std::vector<RunSummary> runs = Table();
  runs[1].sentence = "Names, \"quoted\", and a line\nfeed.";
  runs[1].system = "";
  const std::string csv = report::OverviewCsv(report::OverviewOf(runs, {}, 6, 0));
  EXPECT_EQ(csv.rfind("\xEF\xBB\xBF"
                      "file,start,system,green,red,cause,sentence,product,product kind\r\n",
                      0),
            0u);
  EXPECT_EQ(Count(csv, "\r\n"), runs.size() + 1);
  EXPECT_NE(csv.find("a/log_2.txt,2026-12-14 09:00:00,,10,3,dns-filter,\"Names, \"\"quoted\"\", "
                     "and a line\nfeed.\",,\r\n"),
            std::string::npos)
      << csv;
  EXPECT_EQ(Count(csv, "\n"), runs.size() + 2);  // the line feed inside a quoted field
}

// The runs whose cause names an inspecting product, counted by product (most first, as many by
// name), in the text, the page and the CSV's own columns; a run that names none is not counted.
TEST(OverviewTest, CountsRunsByInspectingProduct) {
  const auto zscaler = report::InspectingProductOf("Zscaler Root CA", "Zscaler Inc.");
  const auto fortinet = report::InspectingProductOf("FG100E", "Fortinet");
  const auto avast =
      report::InspectingProductOf("avast! Web/Mail Shield Root", "avast! Web/Mail Shield");
  ASSERT_TRUE(zscaler && fortinet && avast);
  std::vector<RunSummary> runs = Table();
  runs[0].product = avast;
  runs[2].product = zscaler;
  runs[4].product = fortinet;
  runs.push_back(Summary("d/log_7.txt", "2026-12-16 12:00:00", "some-hosts-inspected",
                         "TLS inspection of some hosts by the company's Zscaler cloud gateway."));
  runs.back().product = zscaler;
  const report::Overview o = report::OverviewOf(runs, {}, 7, 0);
  ASSERT_EQ(o.products.size(), 3u);
  EXPECT_EQ(o.products[0].product.name, "Zscaler");
  EXPECT_EQ(o.products[0].count, 2u);
  EXPECT_DOUBLE_EQ(o.products[0].share, 2.0 / 7);
  EXPECT_EQ(o.products[1].product.name, "Avast Antivirus");
  EXPECT_EQ(o.products[2].product.name, "Fortinet");
  const std::string text = report::OverviewText(o);
  EXPECT_NE(text.find("Inspecting products the causes name, most runs first:\n"
                      "  2  29%  Zscaler (company cloud gateway)\n"
                      "  1  14%  Avast Antivirus (antivirus)\n"
                      "  1  14%  Fortinet (company firewall)\n"),
            std::string::npos)
      << text;
  const std::string page = report::OverviewHtml(o);
  EXPECT_NE(page.find("<tr><td>Zscaler (company cloud gateway)</td><td class=\"n\">2</td>"),
            std::string::npos)
      << page;
  const std::string csv = report::OverviewCsv(o);
  EXPECT_NE(csv.find(",Zscaler,company cloud gateway\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",Avast Antivirus,antivirus\r\n"), std::string::npos) << csv;
  EXPECT_EQ(Count(csv, ",Zscaler,"), 2u);
  // No product named: no list.
  EXPECT_EQ(report::OverviewText(report::OverviewOf(Table(), {}, 6, 0)).find("Inspecting products"),
            std::string::npos);
}

// A summary stays a few hundred bytes whatever its run's sentence and system line: each is cut
// at its bound with "...", the file's name kept whole; short ones stay as they are.
TEST(OverviewTest, ASummaryIsAFewHundredBytes) {
  report::Run run;
  run.startStamp = "2026-12-15 10:00:00";
  report::Diagnosis diagnosis;
  diagnosis.id = "no-single-cause";
  const std::string file = "site/" + std::string(1000, 'f') + "/log_1.txt";
  struct Case {
    std::string system, sentence;
    bool cut;
  };
  const Case kCases[] = {
      {"Windows 11 (build 22631)", "All checks passed.", false},
      {std::string(5000, 's'), "See the red checks " + std::string(20000, '#') + ".", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.cut ? "long" : "short");
    run.machine.system = c.system;
    diagnosis.sentence = c.sentence;
    const RunSummary summary = report::SummaryOf(file, report::FactsOf(run), diagnosis);
    EXPECT_EQ(file, summary.file);
    if (c.cut) {
      EXPECT_LE(summary.sentence.size(), report::kSummarySentenceBytes + 3);
      EXPECT_LE(summary.system.size(), report::kSummarySystemBytes + 3);
      EXPECT_TRUE(summary.sentence.ends_with("...")) << summary.sentence;
      EXPECT_EQ(0u, c.sentence.find(summary.sentence.substr(0, 100)));
    } else {
      EXPECT_EQ(c.sentence, summary.sentence);
      EXPECT_EQ(c.system, summary.system);
    }
  }
}

TEST(RunKeyTest, SameRunTheSameAndAnotherRunOfTheMachineNot) {
  report::Run run;
  run.startStamp = "2026-12-15 07:06:11";
  run.machine.system = "Windows 11";
  run.checks = {MakeCheck("https://a.example/", report::Verdict::kSuccess, 0)};
  report::Run copy = run;
  EXPECT_EQ(report::RunKey(run), report::RunKey(copy));
  // Same machine and results at another start time must give another key.
  report::Run later = run;
  later.startStamp = "2026-12-15 08:00:00";
  EXPECT_NE(report::RunKey(run), report::RunKey(later));
  // Here the start and machine agree and a single verdict differs, so the key has to depend on the
  // checks' results as well.
  report::Run other = run;
  other.checks[0].verdict = report::Verdict::kFailed;
  EXPECT_NE(report::RunKey(run), report::RunKey(other));
}

}  // namespace
