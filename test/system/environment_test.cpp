// The checker in a hostile environment: no CA bundle, no right to write its log, a console that
// goes away, closed standard streams, Ctrl-C. Each run ends, prints the right verdicts, keeps
// every log line whole and exits 0 (or dies of the Ctrl-C it was given).
#include <signal.h>
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "end_to_end_fixture.h"

namespace {

const std::vector<std::string> kRunAsNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                               "--clear-groups", "--"};

class EnvironmentTest : public EndToEndTest {
 protected:
  void SetUp() override {
    EndToEndTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) {
      return;
    }
    // An unprivileged user may enter the directories, but not write the executable's.
    for (const char* sub : {"", "/bin", "/work"}) {
      chmod((dir_.path() + sub).c_str(), 0755);
    }
    chmod(pki_.serverKeyFile.c_str(), 0600);
  }
};

TEST_F(EnvironmentTest, UnreadableCaBundleFailsHttpsOnly) {
  chmod((dir_.File("work") + "/cacert.pem").c_str(), 0);
  chmod(dir_.File("bin").c_str(), 0777);  // here the log may be written
  const RunResult run = RunInSimulatedInternet(AllHostsServed(), {}, kRunAsNobody);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(ExpectedConsole(HttpsChecks()), run.console);
  EXPECT_EQ(17, CountLines(run.log, "+++Download CURL error code: 77"));
}

TEST_F(EnvironmentTest, UnwritableExecutableDirectoryStillChecksEverything) {
  RunOptions options;
  options.expectLog = false;
  const RunResult run = RunInSimulatedInternet(AllHostsServed(), options, kRunAsNobody);
  EXPECT_EQ(0, run.status);
  // Every verdict, then the one line that says there is no log, and why.
  ASSERT_FALSE(run.console.empty());
  EXPECT_EQ(ExpectedConsole({}),
            std::vector<std::string>(run.console.begin(), run.console.end() - 1));
  EXPECT_TRUE(std::regex_match(
      run.console.back(),
      std::regex("The log file log_[-_0-9]+\\.txt could not be created: Permission denied")))
      << run.console.back();
  EXPECT_EQ(21u, run.requests.size());
}

TEST_F(EnvironmentTest, ConsoleClosedEarlyStillCompletesRunAndLog) {
  RunOptions options;
  options.closeOutputAfterLines = 1;  // conncheck | head -n 1
  const RunResult run = RunInSimulatedInternet(AllHostsServed(), options);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(std::vector<std::string>{"Testing connections..."}, run.console);
  ExpectGreenLog(run.log);
  EXPECT_EQ(21u, run.requests.size());
}

TEST_F(EnvironmentTest, ClosedStandardStreamsNeverReachTheLog) {
  // The shell closes the streams, then becomes conncheck. With standard output closed, the log
  // file would be opened as descriptor 1 and receive every console line.
  for (const char* script :
       {"exec >&- \"$0\"", "exec <&- >&- \"$0\"", "exec <&- >&- 2>&- \"$0\""}) {
    SCOPED_TRACE(script);
    const RunResult run = RunInSimulatedInternet(AllHostsServed(), {}, {"/bin/sh", "-c", script});
    EXPECT_EQ(0, run.status);
    EXPECT_TRUE(run.console.empty());
    ExpectGreenLog(run.log);
  }
}

TEST_F(EnvironmentTest, CtrlCMidRunLeavesOnlyWholeLines) {
  Internet internet;
  internet.options = {"--delay-ms", "100"};
  RunOptions options;
  options.interruptAfterLines = 8;  // after the third verdict
  const RunResult run = RunInSimulatedInternet(SimnetArgs(internet), options);
  EXPECT_EQ(128 + SIGINT, run.status);
  EXPECT_LT(run.requests.size(), 21u);
  ASSERT_GE(run.log.size(), 20u);
  const std::regex whole(
      R"((Testing connections\.\.\.|\+\+\+ .* \*{52}|\+\+\+Machine [A-Za-z. ]+: .*|\+\+\+Download [A-Za-z0-9 -]+: .*|\+\+\+Download Completed with 1 try\(tries\) in [0-9]+ ms|== Info: .*|https?://[^ ]+ - success)?)");
  for (const std::string& line : run.log) {
    EXPECT_TRUE(std::regex_match(line, whole)) << line;
  }
  // The file ends with a line end: no line was cut.
  const std::vector<std::string> logs = LogFilesIn(dir_.File("bin"));
  ASSERT_EQ(1u, logs.size());
  const std::string text = ReadFile(dir_.File("bin") + "/" + logs[0]);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ('\n', text.back());
}

}  // namespace
