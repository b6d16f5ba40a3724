#include "report/compare.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "report_views.h"
#include "sample_checks.h"

namespace {

using report::Verdict;

// One machine's run: the checks named, each green or red as given, with the sample timings.
report::Run RunOf(const std::string& start,
                  const std::vector<std::pair<std::string, Verdict>>& checks) {
  report::Run run;
  run.line = 1;
  run.startStamp = start;
  run.machine.system = "Windows 11 (build 22631)";
  for (const auto& [name, verdict] : checks) {
    report::Check check = MakeCheck(name, verdict, verdict == Verdict::kSuccess ? 0 : 7);
    check.startStamp = start;
    check.elapsedMs = 200;
    run.checks.push_back(check);
  }
  return run;
}

TEST(CompareTest, PhaseMovedNeedsMoreThanTwiceAndMoreThan50Ms) {
  const struct {
    double before, after;
    bool moved;
  } cases[] = {
      {10, 80, true},     // 8 times, 70 ms
      {80, 10, true},     // faster counts too
      {10, 55, false},    // 5.5 times but 45 ms
      {100, 190, false},  // 90 ms but under twice
      {100, 201, true},   // just over both
      {100, 200, false},  // twice is not more than twice
      {0, 51, true},      // from nothing
      {0, 50, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(report::PhaseMoved(c.before, c.after), c.moved) << c.before << " -> " << c.after;
  }
}

TEST(CompareTest, ChecksThatTurnedGreenOrRedWithTheirReasons) {
  const report::Run before =
      RunOf("2026-12-15 09:00:00", {{"https://a.example/", Verdict::kFailed},
                                    {"https://b.example/", Verdict::kSuccess},
                                    {"https://c.example/", Verdict::kFailed},
                                    {"https://d.example/", Verdict::kSuccess}});
  report::Run after = RunOf("2026-12-15 10:00:00", {{"https://a.example/", Verdict::kSuccess},
                                                    {"https://b.example/", Verdict::kFailed},
                                                    {"https://c.example/", Verdict::kFailed},
                                                    {"https://d.example/", Verdict::kSuccess},
                                                    {"https://new.example/", Verdict::kFailed}});
  // A red check that libcurl saw no error in: its HTTP status is the reason.
  after.checks[1].errorCode = 0;
  after.checks[1].httpStatus = 407;
  const report::Comparison c = report_test::Compare("log_1.txt", before, "log_1.txt", after);
  ASSERT_EQ(c.turnedGreen.size(), 1u);
  EXPECT_EQ(c.turnedGreen[0].check, "https://a.example/");
  EXPECT_EQ(c.turnedGreen[0].reason, "7 no connection (refused or unreachable)");
  ASSERT_EQ(c.turnedRed.size(), 1u);  // not c (red both times), not new (no earlier check)
  EXPECT_EQ(c.turnedRed[0].check, "https://b.example/");
  EXPECT_EQ(c.turnedRed[0].reason, "HTTP 407");
  EXPECT_EQ(c.before.start, "2026-12-15 09:00:00");
  EXPECT_EQ(c.after.start, "2026-12-15 10:00:00");
  const std::string text = report::ComparisonsText({c});
  EXPECT_NE(text.find("Turned green:\n    https://a.example/ (was 7 no connection"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Turned red:\n    https://b.example/ (HTTP 407)"), std::string::npos) << text;
}

TEST(CompareTest, PhasesThatMovedAndOnesThatDidNot) {
  const report::Run before =
      RunOf("2026-12-15 09:00:00",
            {{"https://a.example/", Verdict::kSuccess}, {"https://b.example/", Verdict::kSuccess}});
  report::Run after = before;
  after.startStamp = "2026-12-15 10:00:00";
  // a: TLS 20 ms -> 420 ms, the whole job 200 -> 600 ms; connect 10 -> 40 ms (under 50 ms apart).
  after.checks[0].connectSeconds = 0.040;
  after.checks[0].preTransferSeconds = 0.460;
  after.checks[0].startTransferSeconds = 0.6;
  after.checks[0].totalSeconds = 0.6;
  after.checks[0].elapsedMs = 600;
  // b: the whole job 200 -> 380 ms: 180 ms, but under twice.
  after.checks[1].elapsedMs = 380;
  after.checks[1].totalSeconds = 0.4;
  const report::Comparison c = report_test::Compare("log_1.txt", before, "log_1.txt", after);
  std::vector<std::string> moved;
  for (const report::PhaseMove& m : c.moved) {
    moved.push_back(m.check + " " + m.phase + " " + std::to_string(static_cast<int>(m.beforeMs)) +
                    "->" + std::to_string(static_cast<int>(m.afterMs)));
  }
  EXPECT_EQ(moved, (std::vector<std::string>{"https://a.example/ TLS 20->420",
                                             "https://a.example/ total 200->600"}));
  EXPECT_TRUE(c.turnedGreen.empty() && c.turnedRed.empty());
  EXPECT_NE(report::ComparisonsText({c}).find("https://a.example/: TLS 20 ms -> 420 ms (slower)"),
            std::string::npos)
      << report::ComparisonsText({c});
  // Nothing changed: said so.
  const report::Comparison same = report_test::Compare("a", before, "b", before);
  EXPECT_TRUE(same.moved.empty());
  EXPECT_NE(report::ComparisonsText({same}).find("No check turned green or red"),
            std::string::npos);
}

TEST(CompareTest, TheCauseBeforeAndAfter) {
  const report::Run before =
      RunOf("2026-12-15 09:00:00",
            {{"https://a.example/", Verdict::kFailed}, {"https://b.example/", Verdict::kFailed}});
  const report::Run after =
      RunOf("2026-12-15 10:00:00",
            {{"https://a.example/", Verdict::kSuccess}, {"https://b.example/", Verdict::kSuccess}});
  const report::Comparison c = report_test::Compare("old.txt", before, "new.txt", after);
  EXPECT_NE(c.before.causeId, c.after.causeId);
  EXPECT_EQ(c.after.causeId, "all-passed");
  EXPECT_EQ(c.before.file, "old.txt");
  EXPECT_EQ(c.after.file, "new.txt");
  EXPECT_EQ(c.turnedGreen.size(), 2u);
  const std::string text = report::ComparisonsText({c});
  EXPECT_NE(text.find("The cause changed: " + c.before.causeId + " -> all-passed."),
            std::string::npos)
      << text;
  const std::string page = report::ComparisonsHtml({c});
  EXPECT_NE(page.find("<h2>What changed</h2>"), std::string::npos);
  EXPECT_EQ(Count(page, "<li>"), 4u);  // before, after, two turned green
  // A cut-short run reaches fewer checks: the ones it never reached are not turned red.
  report::Run cut = after;
  cut.checks.pop_back();
  EXPECT_TRUE(report_test::Compare("a", after, "b", cut).turnedRed.empty());
}

// The comparison reads the checks' facts, not their cells: two checks whose cells print alike
// are told apart where their facts differ (the check's name and address; libcurl's code, which
// a text from the log may imitate in the code cell).
TEST(CompareTest, ChecksThatPrintAlikeAreToldApartByTheirFacts) {
  struct Case {
    std::string name;
    std::function<void(report::Check&)> before, after;
    std::size_t turnedRed;
    std::string reason;  // of the check that turned red
  };
  const std::vector<Case> cases = {
      // "A B" both times: a name with an address, then a name alone that holds a blank.
      {"another check of the same cell",
       [](report::Check& c) {
         c.name = "A";
         c.url = "B";
       },
       [](report::Check& c) {
         c.name = "A B";
         c.url = "";
         c.verdict = Verdict::kFailed;
       },
       0, ""},
      // The code cell reads "0 No error" both ways: once libcurl's code 0, once its text alone.
      {"libcurl's code 0", [](report::Check&) {},
       [](report::Check& c) {
         c.verdict = Verdict::kFailed;
         c.errorCode = 0;
         c.httpStatus = 407;
       },
       1, "HTTP 407"},
      {"a text that reads as code 0", [](report::Check&) {},
       [](report::Check& c) {
         c.verdict = Verdict::kFailed;
         c.errorCode = -1;
         c.errorText = "0 No error";
         c.httpStatus = 407;
       },
       1, "0 No error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    report::Run before = RunOf("2026-12-15 09:00:00", {{"https://a.example/", Verdict::kSuccess}});
    report::Run after = RunOf("2026-12-15 10:00:00", {{"https://a.example/", Verdict::kSuccess}});
    c.before(before.checks[0]);
    c.after(after.checks[0]);
    const report::RunView was = report_test::ViewOf("a", before);
    const report::RunView is = report_test::ViewOf("a", after);
    EXPECT_EQ(was.rows[0].cells[report::kCheckColumn], is.rows[0].cells[report::kCheckColumn]);
    const report::Comparison compared = report_test::Compare("a", before, "a", after);
    ASSERT_EQ(c.turnedRed, compared.turnedRed.size());
    if (c.turnedRed > 0) {
      EXPECT_EQ(c.reason, compared.turnedRed[0].reason);
    }
  }
}

// Named the other way (the newer log first), the runs are compared in the order they ran, and
// the comparison says so first; what turned green reads from the older run to the newer.
TEST(CompareTest, RunsAreComparedInTheOrderTheyRan) {
  const report::Run older =
      RunOf("2026-12-15 09:00:00", {{"https://a.example/", Verdict::kFailed}});
  const report::Run newer =
      RunOf("2026-12-16 09:00:00", {{"https://a.example/", Verdict::kSuccess}});
  const report::Comparison named = report_test::Compare("old.txt", older, "new.txt", newer);
  const report::Comparison reversed = report_test::Compare("new.txt", newer, "old.txt", older);
  EXPECT_FALSE(named.reordered);
  EXPECT_TRUE(reversed.reordered);
  for (const report::Comparison* c : {&named, &reversed}) {
    EXPECT_EQ(c->before.file, "old.txt");
    EXPECT_EQ(c->after.file, "new.txt");
    ASSERT_EQ(c->turnedGreen.size(), 1u);
    EXPECT_TRUE(c->turnedRed.empty());
  }
  const std::string text = report::ComparisonsText({reversed});
  EXPECT_EQ(text.find("What changed\n  Compared in the order they ran: old.txt (started 2026-12-15 "
                      "09:00:00) ran before new.txt (started 2026-12-16 09:00:00), though named "
                      "after it.\n"),
            1u)
      << text;
  EXPECT_EQ(report::ComparisonsText({named}).find("Compared in the order"), std::string::npos);
}

// How each pair of runs of one check is told: red to green, green to red, red to red another
// way (both ways named) or the same way (not named), and only green to green has phases that
// moved: a red check that failed sooner is not "faster". The few lines above the details count
// each, the same in the text, the page and the summary the JSON gives.
TEST(CompareTest, RedToRedAnotherWayAndPhasesOfGreenChecksOnly) {
  report::Run before =
      RunOf("2026-12-15 09:00:00", {{"https://dns.example/", Verdict::kFailed},
                                    {"https://same.example/", Verdict::kFailed},
                                    {"https://slow.example/", Verdict::kSuccess},
                                    {"https://status.example/", Verdict::kFailed}});
  report::Run after = before;
  after.startStamp = "2026-12-15 10:00:00";
  // A name that no longer resolves now reaches a proxy that refuses: 6, then 7; the check failed
  // in 1002 ms, then at once.
  before.checks[0].errorCode = 6;
  before.checks[0].elapsedMs = 1002;
  before.checks[0].totalSeconds = 1.002;
  after.checks[0].errorCode = 7;
  after.checks[0].elapsedMs = 0;
  after.checks[0].totalSeconds = 0;
  // Red both times the same way, but 1 s sooner: neither another way nor faster.
  before.checks[1].elapsedMs = 1200;
  before.checks[1].totalSeconds = 1.2;
  // Green both times, 200 ms -> 900 ms: slower.
  after.checks[2].elapsedMs = 900;
  after.checks[2].totalSeconds = 0.9;
  after.checks[2].startTransferSeconds = 0.9;
  // Red both times with no libcurl error, another HTTP status: another way.
  before.checks[3].errorCode = 0;
  before.checks[3].httpStatus = 403;
  after.checks[3].errorCode = 0;
  after.checks[3].httpStatus = 407;
  const report::Comparison c = report_test::Compare("log.txt", before, "log.txt", after);
  ASSERT_EQ(c.redOtherWay.size(), 2u);
  EXPECT_EQ(c.redOtherWay[0].check, "https://dns.example/");
  EXPECT_EQ(c.redOtherWay[0].before, "6 the host name could not be resolved");
  EXPECT_EQ(c.redOtherWay[0].after, "7 no connection (refused or unreachable)");
  EXPECT_EQ(c.redOtherWay[1].before, "HTTP 403");
  EXPECT_EQ(c.redOtherWay[1].after, "HTTP 407");
  EXPECT_TRUE(c.turnedGreen.empty() && c.turnedRed.empty());
  std::vector<std::string> moved;
  for (const report::PhaseMove& m : c.moved) {
    moved.push_back(m.check + " " + m.phase);
  }
  EXPECT_EQ(moved, (std::vector<std::string>{"https://slow.example/ wait",
                                             "https://slow.example/ total"}));
  const std::string text = report::ComparisonsText({c});
  EXPECT_EQ(text.find("faster"), std::string::npos) << text;
  EXPECT_NE(text.find("  Red in both, failing another way:\n    https://dns.example/ (was 6 the "
                      "host name could not be resolved, now 7 no connection (refused or "
                      "unreachable))\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("https://slow.example/: total 200 ms -> 900 ms (slower)"), std::string::npos)
      << text;
  // What changed, first: the summary's lines before the runs' lines and the details.
  ASSERT_EQ(c.summary.size(), 2u);
  EXPECT_EQ(c.summary[1],
            "0 checks turned green, 0 turned red, 2 red in both fail another way; 2 phases of "
            "checks green in both moved.");
  EXPECT_EQ(text.find("  " + c.summary[0] + "\n  " + c.summary[1] + "\n  before: "),
            text.find("What changed\n") + 13)
      << text;
  const std::string page = report::ComparisonsHtml({c});
  EXPECT_LT(page.find(c.summary[1]), page.find("before: ")) << page;
}

}  // namespace
