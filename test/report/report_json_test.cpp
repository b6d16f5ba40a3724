#include "report/report_json.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "report_views.h"
#include "sample_checks.h"
#include "shared/text.h"

namespace {

using Json = nlohmann::json;

// Parses the way a script would: strictly, so invalid UTF-8 or a stray control character fails.
Json Parse(const std::string& text) {
  Json parsed = Json::parse(text, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << text;
  return parsed;
}

// Every string anywhere in the document, for checks that hold for all of them.
void Strings(const Json& j, std::vector<std::string>* out) {
  if (j.is_string()) {
    out->push_back(j.get<std::string>());
  } else if (j.is_structured()) {
    for (const Json& child : j) {
      Strings(child, out);
    }
    if (j.is_object()) {
      for (const auto& [key, value] : j.items()) {
        out->push_back(key);
      }
    }
  }
}

// A run with one check of each kind the phase numbers tell apart: plain HTTP (no TLS phase),
// HTTPS with the CA bundle's part in its TLS phase, and a TLS failure libcurl gave no times for;
// the places a run cut short never reached follow.
report::Run MixedRun() {
  report::Run run;
  run.line = 1;
  run.startStamp = "2026-12-15 07:06:11";
  // The tile test from the second check on: a tile request is HTTPS, as the tile service is.
  run.tileTestReached = true;
  run.firstTileCheck = 1;
  run.machine.caBundle.file = "cacert.pem";
  run.machine.caBundle.read = true;
  run.machine.caBundle.loadMs = 4.5;
  report::Check plain = MakeCheck("http://plain.example/", report::Verdict::kSuccess, 0);
  plain.elapsedMs = 250;
  report::Check secure = MakeCheck("https://secure.example/", report::Verdict::kSuccess, 0);
  report::Check cut = MakeCheck("https://cut.example/", report::Verdict::kFailed, 35);
  cut.connectSeconds = cut.preTransferSeconds = cut.startTransferSeconds = 0;
  cut.info = {"  Trying 192.0.2.3:443...", "Connected to cut.example (192.0.2.3) port 443 (#0)",
              "OpenSSL SSL_connect: Connection reset by peer"};
  run.checks = {plain, secure, cut};
  return run;
}

TEST(JsonReportTest, OneEntryPerLogInTheOrderNamedWithErrorsInTheirPlace) {
  report::LogFile unread;
  unread.error = "cannot be read";
  report::LogFile good;
  good.runs = {MixedRun(), MixedRun()};
  const std::vector<report::NamedLog> logs = {
      {"first.txt", good},
      {"notes.txt", report::ReadLog("shopping list\nmilk\n")},
      {"missing.txt", unread},
      {"last.txt", good},
  };
  const Json doc = Parse(report_test::JsonReport(logs));
  EXPECT_EQ(report::kJsonSchemaVersion, doc.at("schemaVersion"));
  EXPECT_EQ(5, doc.at("schemaVersion"));
  ASSERT_EQ(4u, doc.at("logs").size());
  for (std::size_t i = 0; i < logs.size(); ++i) {
    const Json& entry = doc["logs"][i];
    EXPECT_EQ(logs[i].name, entry.at("name"));
    const bool refused = !logs[i].log.error.empty();
    EXPECT_EQ(refused, entry.contains("error")) << entry.dump();
    EXPECT_EQ(!refused, entry.contains("runs")) << entry.dump();
    if (refused) {
      EXPECT_EQ(logs[i].log.error, entry["error"]);
    } else {
      EXPECT_EQ(2u, entry["runs"].size());
      EXPECT_EQ(0, entry.at("runsLeftOut"));
    }
  }
  EXPECT_EQ(1, doc["logs"][1].at("errorLine")) << "the reader's line, for a file that is no log";
  EXPECT_TRUE(doc["logs"][2].at("errorLine").is_null()) << "no line in a file never read";
  EXPECT_EQ(0u, Parse(report_test::JsonReport({})).at("logs").size());
}

// The overview and what changed beside the logs, and the overview alone without them.
TEST(JsonReportTest, OverviewAndChangesWithOrWithoutTheLogs) {
  report::Run before = MixedRun();
  report::Run after = MixedRun();
  after.startStamp = "2026-12-15 08:00:00";
  after.checks[2].verdict = report::Verdict::kSuccess;
  after.checks[2].errorCode = 0;
  report::LogFile both;
  both.runs = {before, after};
  const std::vector<report::NamedLog> logs = {{"log_1.txt", both}};
  std::vector<report::RunSummary> runs;
  for (const report::Run& run : both.runs) {
    runs.push_back(
        report::SummaryOf("log_1.txt", report::FactsOf(run), report_test::Diagnose(run)));
  }
  const report::Overview overview =
      report::OverviewOf(runs, {{"x.txt", "cannot be read", 0}}, 1, 0);
  const std::vector<report::Comparison> changes = {
      report_test::Compare("log_1.txt", before, "log_1.txt", after)};
  for (const bool withLogs : {true, false}) {
    const Json doc = Parse(report_test::JsonReport(logs, &overview, changes, withLogs));
    EXPECT_EQ(withLogs, doc.contains("logs"));
    const Json& o = doc.at("overview");
    EXPECT_EQ(2, o.at("runs"));
    EXPECT_EQ(1, o.at("logs"));
    std::size_t counted = 0;
    for (const Json& cause : o.at("causes")) {
      counted += cause.at("runs").size();
      EXPECT_EQ(cause.at("count"), cause.at("runs").size());
    }
    EXPECT_EQ(2u, counted);
    EXPECT_EQ("x.txt", o.at("refused")[0].at("file"));
    EXPECT_TRUE(o.at("refused")[0].at("errorLine").is_null());
    ASSERT_EQ(1u, doc.at("changes").size());
    const Json& c = doc["changes"][0];
    EXPECT_EQ("2026-12-15 08:00:00", c.at("after").at("start"));
    ASSERT_EQ(1u, c.at("turnedGreen").size());
    EXPECT_EQ("https://cut.example/", c["turnedGreen"][0].at("check"));
  }
  EXPECT_FALSE(Parse(report_test::JsonReport(logs)).contains("overview"));
}

// The inspecting product a cause names is a field of its own, in the run's diagnosis and the
// overview's runs (null where none is named), and the overview counts the runs by product.
TEST(JsonReportTest, TheInspectingProductIsAFieldOfItsOwn) {
  const report::Run run = MixedRun();
  report::RunSummary inspected =
      report::SummaryOf("log_1.txt", report::FactsOf(run), report_test::Diagnose(run));
  report::RunSummary other = inspected;
  other.file = "log_2.txt";
  inspected.product = report::InspectingProductOf("Zscaler Root CA", "Zscaler Inc.");
  ASSERT_TRUE(inspected.product);
  const report::Overview overview = report::OverviewOf({inspected, other}, {}, 2, 0);
  report::LogFile log;
  log.runs = {run};
  const Json doc = Parse(report_test::JsonReport({{"log_1.txt", log}}, &overview, {}, true));
  EXPECT_TRUE(doc.at("logs")[0].at("runs")[0].at("diagnosis").at("product").is_null());
  const Json& o = doc.at("overview");
  ASSERT_EQ(1u, o.at("products").size());
  EXPECT_EQ(Json::parse(R"({"name": "Zscaler", "kind": "company cloud gateway",
                            "audience": "company"})"),
            o["products"][0].at("product"));
  EXPECT_EQ(1, o["products"][0].at("count"));
  EXPECT_DOUBLE_EQ(0.5, o["products"][0].at("share").get<double>());
  const Json& runs = o.at("causes")[0].at("runs");
  ASSERT_EQ(2u, runs.size());
  EXPECT_EQ("Zscaler", runs[0].at("product").at("name"));
  EXPECT_TRUE(runs[1].at("product").is_null());
}

// Each phase is a number in ms where its cell shows one, and null where it shows "-" or "n/r".
TEST(JsonReportTest, PhasesAreNumbersInMsOrNullWhereNotReported) {
  const report::Run run = MixedRun();
  const Json rows = Parse(
      report_test::JsonReport({{"log.txt", {{run}, 0, "", 0}}}))["logs"][0]["runs"][0]["rows"];
  const report::RunView view = report_test::ViewOf("log.txt", run);
  ASSERT_EQ(view.rows.size(), rows.size());
  ASSERT_EQ(3u, rows.size()) << "a row for each check reached; what was not, in one line";
  const Json notReached = Parse(report_test::JsonReport(
      {{"log.txt", {{run}, 0, "", 0}}}))["logs"][0]["runs"][0]["notReached"];
  ASSERT_TRUE(notReached.is_string());
  EXPECT_EQ(view.notReached, notReached.get<std::string>());
  EXPECT_EQ("Not reached (the run ended before them): #4, #5: rotterdam, eindhoven.",
            view.notReached)
      << view.notReached;
  const Json null;
  struct Case {
    std::size_t row;
    const char* kind;
    Json connect, tls, bundle, wait, total;
  };
  const Case cases[] = {
      {0, "success", 10.0, null, null, 100.0, 250.0},  // plain HTTP: no TLS phase
      {1, "success", 10.0, 20.0, 4.5, 100.0, 200.0},   // HTTPS, the bundle's part in its TLS
      {2, "failed", null, null, null, 0.0, 200.0},     // libcurl reported no connect or TLS
  };
  for (const Case& c : cases) {
    const Json& row = rows.at(c.row);
    SCOPED_TRACE(row.dump());
    EXPECT_EQ(c.kind, row.at("kind"));
    const Json& ms = row.at("phasesMs");
    for (const auto& [name, expected] : {std::pair{"connect", c.connect},
                                         {"tls", c.tls},
                                         {"bundle", c.bundle},
                                         {"wait", c.wait},
                                         {"total", c.total}}) {
      ASSERT_TRUE(ms.contains(name)) << name;
      if (expected.is_null()) {
        EXPECT_TRUE(ms[name].is_null()) << name;
      } else {
        ASSERT_TRUE(ms[name].is_number()) << name;
        EXPECT_NEAR(expected.get<double>(), ms[name].get<double>(), 1e-6) << name;
      }
    }
  }
  // The cells are the views' own, under the column titles.
  for (std::size_t i = 0; i < view.rows.size(); ++i) {
    for (std::size_t col = 0; col < report::kColumnCount; ++col) {
      EXPECT_EQ(view.rows[i].cells[col],
                rows[i].at("cells").at(std::string(report::kColumns[col].title)));
    }
  }
  EXPECT_EQ("n/r", rows[2]["cells"]["connect ms"]);
  EXPECT_EQ("-", rows[0]["cells"]["TLS ms"]);
}

// The document says what the model says: the cause and its texts, the unexplained checks, the
// why-lines shared and not, the machine and the notes; a script reads the same as a desk.
TEST(JsonReportTest, RunCarriesTheModelsDiagnosisAndWhyLines) {
  // A real run, cut short: one name that does not resolve (the cause), one host that refuses (no
  // cause covers it), and a why-line the two share (libcurl's closing of the connection, which
  // both end with, is no reason and not shared).
  std::ifstream file(std::string(SOURCE_DIR) + "/test/report/cut_short_run.log", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), {}};
  const report::LogFile real = report::ReadLog(bytes);
  ASSERT_EQ(1u, real.runs.size()) << real.error;
  report::Run named = real.runs[0];
  for (report::Check& check : named.checks) {
    if (check.verdict == report::Verdict::kFailed) {
      check.info.push_back("Network is unreachable");
    }
  }
  report::Run allGreen = MixedRun();
  allGreen.checks.resize(2);
  report::Run none;
  none.startStamp = "2026-12-15 07:06:11";
  // The same run with a connection that did not answer: more causes, which show as "also".
  report::Run withAlso = named;
  withAlso.checks[1].verdict = report::Verdict::kFailed;
  withAlso.checks[1].errorCode = 28;
  withAlso.checks[1].connectSeconds = 0.02;
  report::LogFile log;
  log.runs = {named, allGreen, none, withAlso};
  const Json runs = Parse(report_test::JsonReport({{"log.txt", log}}))["logs"][0]["runs"];
  ASSERT_EQ(4u, runs.size());
  // The maker's hosts that ran fail each its own way (a name not found, a host that refuses, one
  // that did not answer): no block of the maker's hosts, but the name's cause, the time-out as
  // "also" with its id beside its sentence, and the refused host on a line of its own.
  const Json& also = runs[3]["diagnosis"]["also"];
  ASSERT_EQ(1u, also.size()) << runs[3]["diagnosis"].dump();
  EXPECT_EQ("timed-out", also[0].at("id"));
  EXPECT_EQ(0u, also[0].at("sentence").get<std::string>().rfind("Timed out: ", 0));
  EXPECT_EQ(1u, runs[3]["diagnosis"]["unexplained"].size());
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < log.runs.size(); ++i) {
    const report::RunView view = report_test::ViewOf("log.txt", log.runs[i]);
    const Json& run = runs[i];
    const Json& d = run.at("diagnosis");
    SCOPED_TRACE(run.dump(1));
    EXPECT_EQ(view.heading, run.at("heading"));
    EXPECT_EQ(view.machine, run.at("machine").get<std::vector<std::string>>());
    EXPECT_FALSE(view.diagnosis.id.empty());
    EXPECT_EQ(view.diagnosis.id, d.at("id"));
    EXPECT_EQ(view.diagnosis.sentence, d.at("sentence"));
    EXPECT_EQ(view.diagnosis.evidence, d.at("evidence").get<std::vector<std::string>>());
    EXPECT_EQ(view.diagnosis.advice, d.at("advice"));
    // Each "also" carries its rule's id beside its sentence.
    ASSERT_EQ(view.diagnosis.also.size(), d.at("also").size());
    ASSERT_EQ(view.diagnosis.also.size(), view.diagnosis.alsoIds.size());
    for (std::size_t a = 0; a < view.diagnosis.also.size(); ++a) {
      EXPECT_EQ(view.diagnosis.alsoIds[a], d["also"][a].at("id"));
      EXPECT_EQ(view.diagnosis.also[a], d["also"][a].at("sentence"));
    }
    EXPECT_EQ(view.diagnosis.covered, d.at("covered").get<std::vector<std::size_t>>());
    EXPECT_EQ(view.diagnosis.unexplained, d.at("unexplained").get<std::vector<std::string>>());
    ASSERT_EQ(view.sharedWhy.size(), run.at("sharedWhy").size());
    for (std::size_t g = 0; g < view.sharedWhy.size(); ++g) {
      const Json& group = run["sharedWhy"][g];
      EXPECT_EQ(view.sharedWhy[g].checks, group.at("checks").get<std::vector<std::size_t>>());
      EXPECT_EQ(view.sharedWhy[g].checksText, group.at("checksText"));
      EXPECT_EQ(view.sharedWhy[g].lines, group.at("lines").get<std::vector<std::string>>());
    }
    for (std::size_t r = 0; r < view.rows.size(); ++r) {
      EXPECT_EQ(view.rows[r].why, run["rows"][r].at("why").get<std::vector<std::string>>());
      EXPECT_EQ(view.rows[r].whyShared, run["rows"][r].at("whyShared"));
    }
    const auto noteOrNull = [](const std::string& note) {
      return note.empty() ? Json(nullptr) : Json(note);
    };
    EXPECT_EQ(noteOrNull(view.bundleNote), run.at("bundleNote"));
    EXPECT_EQ(noteOrNull(view.unreportedNote), run.at("unreportedNote"));
    ids.push_back(d["id"]);
  }
  // Each part was there to compare; the ids are the fixed words scripts key on.
  EXPECT_FALSE(runs[0]["sharedWhy"].empty());
  EXPECT_FALSE(runs[0]["diagnosis"]["evidence"].empty());
  EXPECT_FALSE(runs[0]["diagnosis"]["unexplained"].empty());
  EXPECT_FALSE(runs[0]["diagnosis"]["advice"].get<std::string>().empty());
  EXPECT_EQ("some-names-do-not-resolve", ids[0]);
  EXPECT_EQ("all-passed", ids[1]);
  EXPECT_EQ("nothing-ran", ids[2]);
  EXPECT_EQ("some-names-do-not-resolve", ids[3]);
}

// Raw bytes in a file's name (Linux allows any but '/' and NUL) and control characters in the
// log's texts come out as valid JSON, each shown the way ShownText shows it, never raw.
TEST(JsonReportTest, InvalidUtf8AndControlCharactersAreShownNotPassedOn) {
  const std::string hostile = "\xff\xfe\x1b]0;owned\x07\xc2\x9b\r";
  const std::string name = "log " + hostile + ".txt";
  report::Run run = MixedRun();
  run.checks[2].info.push_back("why " + hostile);
  run.checks[2].errorText = "error " + hostile;
  run.checks[2].errorCode = 99999;  // no meaning of its own: libcurl's text is shown
  run.stoppedEarly = "reason " + hostile;
  report::LogFile refused;
  refused.error = "refused " + hostile;
  const std::string text = report_test::JsonReport({{name, {{run}, 0, "", 0}}, {name, refused}});
  const Json doc = Parse(text);
  EXPECT_EQ(ShownText(name), doc["logs"][0]["name"]);
  EXPECT_EQ(ShownText(name), doc["logs"][1]["name"]);
  EXPECT_EQ(ShownText(refused.error), doc["logs"][1]["error"]);
  std::vector<std::string> strings;
  Strings(doc, &strings);
  std::size_t shown = 0;
  for (const std::string& s : strings) {
    EXPECT_EQ(ShownAgain(s), s) << "a string as given, not as shown";
    shown += s.find(ShownText(hostile)) != std::string::npos ? 1 : 0;
  }
  // The name in both entries and the heading, the error text, the why-line, the reason.
  EXPECT_GE(shown, 5u) << text;
  for (const char raw : {'\x1b', '\x07', '\r'}) {
    EXPECT_EQ(std::string::npos, text.find(raw)) << static_cast<int>(raw);
  }
}

}  // namespace
