#include "log/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#ifndef _WIN32
#include <pty.h>
#include <termios.h>
#endif

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "shared/passwords.h"
#include "test_env.h"

namespace {

// Runs `write` with standard output sent to `fd`, then puts standard output back.
void WithStdoutOn(int fd, const std::function<void()>& write) {
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  write();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
}

// What `write` puts on standard output when it is a regular file (not a terminal), with "\n"
// for each line end. On Windows standard output is a text stream: every line end must be CR LF.
std::string ConsoleText(const std::function<void()>& write) {
  TempDir dir;
  const int fd = open(dir.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  WithStdoutOn(fd, write);
  close(fd);
  std::string text = ReadFile(dir.File("out"));
#ifdef _WIN32
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;  // the '\n' comes next
    }
    EXPECT_FALSE(text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
        << "a line end without CR at " << i;
    lines += text[i];
  }
  text = lines;
#endif
  return text;
}

#ifndef _WIN32
// What `write` puts on standard output when it is a terminal in raw mode.
std::string TerminalText(const std::function<void()>& write) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return {};
  }
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);  // Keep "\n" as it is written.
  tcsetattr(slave, TCSANOW, &raw);
  WithStdoutOn(slave, write);
  close(slave);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(master);
  return text;
}
#endif

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    consoleVerbosity = 8;
    fileVerbosity = 8;
    OpenLogFile(dir_.path() + "/");
  }
  // The lines of the one log file in the directory.
  std::vector<std::string> Lines() {
    const std::vector<std::string> files = LogFilesIn(dir_.path());
    EXPECT_EQ(1u, files.size());
    return files.empty() ? std::vector<std::string>{} : ReadLines(dir_.File(files.front()));
  }
  TempDir dir_;
};

TEST_F(LogFileTest, FileIsNamedAfterStartTimeInGivenDirectory) {
  const std::vector<std::string> files = LogFilesIn(dir_.path());
  ASSERT_EQ(1u, files.size());
  const std::string& name = files.front();
  ASSERT_EQ(std::string("log_YYYY-MM-DD_HH-MM-SS.txt").size(), name.size()) << name;
  std::string stamp = name.substr(4, 19);
  stamp[10] = ' ', stamp[13] = ':', stamp[16] = ':';
  EXPECT_TRUE(StartsWithTimestamp(stamp)) << name;
}

TEST_F(LogFileTest, LineIsTimestampThenMessage) {
  LogPrint(kColourFileOnly, false, true, "abc");
  LogPrint(kColourFileOnly, false, true, "+++Download HTTP Response: %i", 404);
  LogPrint(kColourFileOnly, false, true, "%s - %s", std::string("http://x/"), "failed");
  LogPrint(kColourFileOnly, false, true, "time: %f and %.1f", 0.25, 1.25);
  LogNewLine();
  LogPrint(kColourFileOnly, false, true, "ends in its own line end\n");
  LogPrint(kColourFileOnly, false, true, "last");
  const std::vector<std::string> lines = Lines();
  const std::vector<std::string> want = {"abc",
                                         "+++Download HTTP Response: 404",
                                         "http://x/ - failed",
                                         "time: 0.250000 and 1.2",
                                         "",
                                         "ends in its own line end",
                                         "",
                                         "last"};
  ASSERT_EQ(want.size(), lines.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(want[i], WithoutTimestamp(lines[i])) << i;
    // Blank lines carry no timestamp; every other line starts with one.
    EXPECT_EQ(!want[i].empty(), StartsWithTimestamp(lines[i])) << lines[i];
  }
}

TEST_F(LogFileTest, WideTextReachesBothDestinationsAsUtf8) {
  const std::u16string address = u"https://caf\u00e9.example/\U0001F5FA";
  const std::string utf8 = "https://caf\xc3\xa9.example/\xf0\x9f\x97\xba";
  const std::string console = ConsoleText(
      [&] { LogPrint(kColourGreen, true, true, "%ls|%ws|%s", address, address, "narrow"); });
  EXPECT_EQ(utf8 + "|" + utf8 + "|narrow\n", console);
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(utf8 + "|" + utf8 + "|narrow", WithoutTimestamp(lines[0]));
}

TEST_F(LogFileTest, OutsideTextIsNeverAFormat) {
  const std::string hostile = "100% %s %n %ls \r";
  LogPrint(kColourFileOnly, false, true, "== Info: %s", hostile);
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("== Info: " + hostile, WithoutTimestamp(lines[0]));
}

// libcurl writes a proxy variable's value verbatim, in free text that may hold quotes.
TEST_F(LogFileTest, ARegisteredPasswordReachesNeitherDestination) {
  HideInLog("http://carol:it's@127.0.0.1:9", "http://carol:***@127.0.0.1:9");
  const std::string console = ConsoleText([] {
    LogPrint(kColourRed, true, true, "== Info: Uses proxy env variable ALL_PROXY == '%s'",
             "http://carol:it's@127.0.0.1:9");
  });
  const std::string want =
      "== Info: Uses proxy env variable ALL_PROXY == 'http://carol:***@127.0.0.1:9'";
  EXPECT_EQ(want + "\n", console);
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(want, WithoutTimestamp(lines[0]));
}

TEST_F(LogFileTest, VerbosityDecidesWhereLevelMessagesGo) {
  struct Case {
    int verbosity;
    bool plainShown, noticeShown;
  };
  constexpr Case kCases[] = {{-1, false, false}, {0, false, false}, {1, true, false},
                             {5, true, false},   {6, true, true},   {8, true, true}};
  for (const Case& c : kCases) {
    for (const bool console : {true, false}) {
      consoleVerbosity = console ? c.verbosity : 8;
      fileVerbosity = console ? 8 : c.verbosity;
      const std::size_t linesBefore = Lines().size();
      const std::string shown = ConsoleText([] {
        LogPlain("plain");
        LogNotice("notice");
      });
      std::string inFile;
      const std::vector<std::string> lines = Lines();
      for (std::size_t i = linesBefore; i < lines.size(); ++i) {
        inFile += WithoutTimestamp(lines[i]) + "\n";
      }
      const std::string& destination = console ? shown : inFile;
      const std::string& other = console ? inFile : shown;
      const std::string want =
          std::string(c.plainShown ? "plain\n" : "") + (c.noticeShown ? "notice\n" : "");
      EXPECT_EQ(want, destination)
          << "verbosity " << c.verbosity << (console ? " console" : " file");
      EXPECT_EQ("plain\nnotice\n", other) << "verbosity " << c.verbosity;
    }
  }
}

TEST_F(LogFileTest, FlagsAloneDecideForLogPrint) {
  consoleVerbosity = 0;
  fileVerbosity = 0;
  const std::string shown = ConsoleText([] {
    LogPrint(kColourPlain, false, false, "nowhere");
    LogPrint(kColourPlain, true, false, "console");
    LogPrint(kColourPlain, false, true, "file");
    LogNewLine();
  });
  EXPECT_EQ("console\n\n", shown);
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("file", WithoutTimestamp(lines[0]));
  EXPECT_EQ("", lines[1]);
}

TEST_F(LogFileTest, ManyThreadsNeverMixWithinALine) {
  constexpr int kThreads = 8;
  constexpr int kLines = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        LogPrint(kColourFileOnly, false, true, "thread %i line %i %s", t, i,
                 std::string(static_cast<std::size_t>(50 + t * 10), static_cast<char>('a' + t)));
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  std::map<int, int> nextLine;
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(static_cast<std::size_t>(kThreads * kLines), lines.size());
  for (const std::string& line : lines) {
    ASSERT_TRUE(StartsWithTimestamp(line)) << line;
    int t = -1, i = -1;
    char padding[200] = {};
    ASSERT_EQ(3, std::sscanf(line.c_str() + 19, "thread %d line %d %199s", &t, &i, padding))
        << line;
    EXPECT_EQ(nextLine[t]++, i) << line;
    EXPECT_EQ(std::string(static_cast<std::size_t>(50 + t * 10), static_cast<char>('a' + t)),
              padding)
        << line;
  }
}

TEST(LogTest, FileOutputSkippedSilentlyWithoutFile) {
  TempDir dir;
  OpenLogFile(dir.path() + "/missing/directory/");
  const std::string shown = ConsoleText([] {
    LogPrint(kColourFileOnly, false, true, "file only");
    LogPrint(kColourRed, true, true, "both");
    LogNewLine();
  });
  EXPECT_EQ("both\n\n", shown);
  EXPECT_TRUE(LogFilesIn(dir.path()).empty());
}

// A link planted at the name the next log takes (its start time's, to the second: one for each
// of the next seconds) never takes the log: the file it leads to is left as it was. POSIX links:
// Wine makes no reparse points.
#ifndef _WIN32
TEST(LogTest, ALinkPlantedAtTheLogsNameTakesNothing) {
  TempDir dir;
  WriteFile(dir.File("someone-else.txt"), "someone else's file\n");
  const std::time_t now = std::time(nullptr);
  for (int second = 0; second < 5; ++second) {
    const std::time_t at = now + second;
    std::tm local{};
    localtime_r(&at, &local);
    char name[64];
    std::strftime(name, sizeof name, "log_%Y-%m-%d_%H-%M-%S.txt", &local);
    ASSERT_EQ(0, symlink(dir.File("someone-else.txt").c_str(), dir.File(name).c_str())) << name;
  }
  OpenLogFile(dir.path() + "/");
  ASSERT_LT(std::time(nullptr), now + 5) << "the open came after the links planted";
  (void)ConsoleText([] { LogPrint(kColourFileOnly, false, true, "the log's line"); });
  OpenLogFile(dir.path() + "/missing/");  // closed, as at the program's end
  EXPECT_EQ("someone else's file\n", ReadFile(dir.File("someone-else.txt")));
}
#endif

TEST(LogTest, EmptyDirectoryMeansWorkingDirectory) {
  TempDir dir;
  ScopedWorkingDirectory cwd(dir.path());
  OpenLogFile("");
  LogPrint(kColourFileOnly, false, true, "here");
  const std::vector<std::string> files = LogFilesIn(dir.path());
  ASSERT_EQ(1u, files.size());
  EXPECT_EQ(std::vector<std::string>{"here"},
            std::vector<std::string>{WithoutTimestamp(ReadLines(dir.File(files[0])).at(0))});
}

TEST(LogTest, ReopeningAppendsToTheSameNamedFile) {
  TempDir dir;
  const std::string path = dir.path() + "/";
  // Two opens in the same second name the same file; try until they do (bounded).
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directory(dir.path());
    OpenLogFile(path);
    LogPrint(kColourFileOnly, false, true, "first");
    OpenLogFile(path);
    LogPrint(kColourFileOnly, false, true, "second");
    if (LogFilesIn(dir.path()).size() == 1) {
      break;
    }
  }
  const std::vector<std::string> files = LogFilesIn(dir.path());
  ASSERT_EQ(1u, files.size());
  const std::vector<std::string> lines = ReadLines(dir.File(files[0]));
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("first", WithoutTimestamp(lines[0]));
  EXPECT_EQ("second", WithoutTimestamp(lines[1]));
}

#ifndef _WIN32
TEST(ConsoleColourTest, TerminalGetsColourThenResetBeforeLineEnd) {
  struct Case {
    int colourIndex;
    std::string_view sequence;
  };
  constexpr Case kCases[] = {
      {0, "\x1b[30m"},  {1, "\x1b[31m"},  {2, "\x1b[32m"},  {3, "\x1b[33m"},  {4, "\x1b[34m"},
      {5, "\x1b[35m"},  {6, "\x1b[36m"},  {7, "\x1b[37m"},  {8, "\x1b[93m"},  {9, "\x1b[91m"},
      {10, "\x1b[92m"}, {11, "\x1b[94m"}, {12, "\x1b[95m"}, {13, "\x1b[96m"}, {14, "\x1b[97m"},
      {15, "\x1b[30m"}, {16, "\x1b[37m"}, {-1, "\x1b[37m"},
  };
  for (const Case& c : kCases) {
    const std::string shown =
        TerminalText([&] { LogPrint(c.colourIndex, true, false, "text %i", 5); });
    EXPECT_EQ(std::string(c.sequence) + "text 5\x1b[0m\n", shown)
        << "colour index " << c.colourIndex;
  }
}
#endif

TEST(ConsoleColourTest, NoEscapeCodeWhenNotATerminal) {
  const auto write = [] {
    LogPrint(kColourRed, true, false, "failed");
    LogPrint(kColourGreen, true, false, "success");
    LogPlain("plain");
    LogNotice("notice");
    LogNewLine();
  };
  const std::string want = "failed\nsuccess\nplain\nnotice\n\n";
  EXPECT_EQ(want, ConsoleText(write)) << "a file";
#ifndef _WIN32
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  WithStdoutOn(fds[1], write);
  close(fds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  EXPECT_EQ(want, text) << "a pipe";
#endif
}

TEST(NarrowWideConversionsTest, OnlyWideStringConversionsChange) {
  struct Case {
    const char* format;
    std::string_view want;
  };
  constexpr Case kCases[] = {
      {"%ls", "%s"},    {"%ws - %s", "%s - %s"}, {"%-20ls|", "%-20s|"}, {"%.5ws", "%.5s"},
      {"%%ls", "%%ls"}, {"%lu %li", "%lu %li"},  {"100%", "100%"},      {"", ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.want, log_detail::NarrowWideConversions(c.format)) << c.format;
  }
}

}  // namespace
