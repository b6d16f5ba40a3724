// conncheck-report's road, as the program takes it: each run of each log read is diagnosed once
// and each of its checks' facts worked out once for each reading of the log (at most two: the
// overview first, then each run's views), whatever views are asked for and however many runs a
// log holds. The counts are the report's own (WorkDone, check_facts.h); the program runs in this
// process on real field logs, its standard output sent to /dev/null.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "report/check_facts.h"
#include "shared/platform.h"

namespace {

namespace fs = std::filesystem;

const std::string kFieldLogs = std::string(SOURCE_DIR) + "/test/report/field-logs/";

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Two runs of one machine appended in one log, a year before the field logs' own.
std::string Appended() {
  std::string text =
      ReadWhole(kFieldLogs + "linux-proxy.txt") + ReadWhole(kFieldLogs + "linux-proxyauth.txt");
  for (std::size_t at = text.find("2026-"); at != std::string::npos; at = text.find("2026-", at)) {
    if (at == 0 || text[at - 1] == '\n') {
      text.replace(at, 5, "2025-");
    }
    at += 5;
  }
  return text;
}

class ReportMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/report_main_test.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    root_ = pattern;
    Write(root_ / "one.txt", ReadWhole(kFieldLogs + "linux-dns.txt"));
    Write(root_ / "two.txt", Appended());
    Write(root_ / "folder" / "log_dns.txt", ReadWhole(kFieldLogs + "linux-dns.txt"));
    Write(root_ / "folder" / "log_partial.txt", ReadWhole(kFieldLogs + "linux-partial.txt"));
    Write(root_ / "folder" / "sub" / "log_appended.txt", Appended());
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs conncheck-report with `args` (file names under the test's folder), its standard output
  // to /dev/null; returns its exit status.
  int Run(const std::vector<std::string>& args) {
    std::vector<ProgramArgument> arguments = {{"conncheck-report", "conncheck-report"}};
    for (const std::string& arg : args) {
      const bool file = !arg.starts_with("--");
      arguments.push_back({arg, file ? root_ / arg : fs::path(arg)});
    }
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    const int status = ProgramMain(arguments);
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return status;
  }

  fs::path root_;
};

TEST_F(ReportMainTest, EachRunDiagnosedOnceAndEachCheckWorkedOutOnceAReading) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::size_t runs;  // the runs the inputs hold
  };
  const std::vector<Case> cases = {
      {"one run", {"one.txt"}, 1},
      {"one run, every view", {"--json", "--html", "p.html", "--csv", "c.csv", "one.txt"}, 1},
      {"two appended runs", {"two.txt"}, 2},
      {"two appended runs, every view",
       {"--json", "--html", "p.html", "--csv", "c.csv", "two.txt"},
       2},
      {"a folder, every view", {"--json", "--html", "p.html", "--csv", "c.csv", "folder"}, 4},
      {"a folder, the overview alone",
       {"--overview", "--json", "--html", "p.html", "--csv", "c.csv", "folder"},
       4},
      {"a folder and a comparison",
       {"--json", "--html", "p.html", "--compare", "one.txt", "two.txt", "folder"},
       7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const report::WorkCounts before = report::WorkDone();
    EXPECT_EQ(0, Run(c.args));
    const report::WorkCounts after = report::WorkDone();
    const std::size_t runsRead = after.runsRead - before.runsRead;
    const std::size_t checksRead = after.checksRead - before.checksRead;
    EXPECT_GE(runsRead, c.runs);
    EXPECT_LE(runsRead, 2 * c.runs) << "a log read more than twice";
    EXPECT_GE(checksRead, 21 * c.runs);
    EXPECT_EQ(checksRead, after.checkFacts - before.checkFacts) << "a check worked out again";
    EXPECT_EQ(runsRead, after.diagnoses - before.diagnoses) << "a run diagnosed again";
  }
}

}  // namespace
