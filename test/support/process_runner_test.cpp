// The process runner the tests and simnet start programs with: what it hands a program, what it
// reads back, and that no run outlives its limit.
#include "process_runner.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "files.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// More than a pipe holds in either direction: a runner that wrote all input before reading any
// output would wait forever on a program that echoes it.
TEST(ProcessTest, HandsOverInputEnvironmentAndDirectoryAndReadsAllOutput) {
  TempDir dir;
  ProcessOptions how;
  how.input = std::string(300000, 'x');
  how.env = {"GREETING=hello there", "HOME=" + dir.path()};
  how.directory = dir.path();
  how.limit = seconds(30);
  const ProcessResult ended = RunProcess({"sh", "-c", "cat; exit 3"}, how);  // found on $PATH
  EXPECT_FALSE(ended.timedOut);
  EXPECT_EQ(3, ended.status);
  EXPECT_EQ(how.input, ended.output);

  how.errorsToOutput = true;
  how.input.clear();
  const ProcessResult joined =
      RunProcess({"/bin/sh", "-c", "echo \"|$GREETING|$(pwd)|$HOME\" >&2"}, how);
  EXPECT_EQ("|hello there|" + dir.path() + "|" + dir.path() + "\n", joined.output);
}

TEST(ProcessTest, StatusOfAnExitASignalAndAProgramThatCannotStart) {
  struct Case {
    std::vector<std::string> argv;
    int status;
  };
  const Case kCases[] = {
      {{"/bin/sh", "-c", "exit 0"}, 0},
      {{"/bin/sh", "-c", "exit 42"}, 42},
      {{"/bin/sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
      {{"/no/such/program"}, 127},
      {{"no-such-program-on-the-path"}, 127},
  };
  for (const Case& c : kCases) {
    ProcessOptions how;
    how.limit = seconds(30);
    const ProcessResult ended = RunProcess(c.argv, how);
    EXPECT_EQ(c.status, ended.status) << c.argv.back();
    EXPECT_FALSE(ended.timedOut) << c.argv.back();
  }
}

// At its limit a run is killed with everything it started in its group, even while a program it
// started in the background still holds its output open.
TEST(ProcessTest, AtItsLimitTheRunAndItsGroupAreKilled) {
  ProcessOptions how;
  how.ownProcessGroup = true;
  how.limit = milliseconds(500);
  const auto started = std::chrono::steady_clock::now();
  Process process({"/bin/sh", "-c", "sleep 60 & echo $!; wait"}, how);
  const std::string& pid = process.ReadUntil("\n", seconds(10));
  const ProcessResult ended = process.Wait();
  EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(10));
  EXPECT_TRUE(ended.timedOut);
  EXPECT_EQ(128 + SIGKILL, ended.status);
  ASSERT_FALSE(pid.empty());
  // Dead, or a zombie its new parent has yet to reap (bounded: it was killed with the group).
  const auto dead = [](const std::string& id) {
    const std::string stat = ReadFile("/proc/" + id + "/stat");
    const std::size_t state = stat.rfind(") ");
    return stat.empty() || (state != std::string::npos && stat.compare(state, 3, ") Z") == 0);
  };
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = dead(pid.substr(0, pid.find('\n')));
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the background sleep " << pid << " outlived the run";
}

// On a terminal the program sees one on every standard stream, and gets the keys typed.
TEST(ProcessTest, OnATerminalItSeesOneAndGetsTheKeysTyped) {
  ProcessOptions how;
  how.console = ProcessOptions::Console::kTerminal;
  how.limit = seconds(30);
  Process process(
      {"/bin/sh", "-c",
       "test -t 0 && test -t 1 && test -t 2 && echo ready; read key; echo \"got $key\""},
      how);
  ASSERT_NE(std::string::npos, process.ReadUntil("ready", seconds(10)).find("ready"))
      << process.output();
  EXPECT_FALSE(process.Ended());
  ASSERT_TRUE(process.Write("x\n"));
  const ProcessResult ended = process.Wait();
  EXPECT_EQ(0, ended.status);
  EXPECT_NE(std::string::npos, ended.output.find("got x")) << ended.output;
}

}  // namespace
