#include "shared/platform.h"

#include <gtest/gtest.h>
#include <algorithm>
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "files.h"
#include "test_env.h"

namespace {

TEST(ExecutableDirectoryTest, KeepsEverythingUpToTheLastSeparator) {
  struct Case {
    std::string_view path;
    std::string_view want;
  };
#ifdef _WIN32
  constexpr Case kCases[] = {
      {"C:\\apps\\tool.exe", "C:\\apps\\"},
      {"..\\bin\\tool.exe", "..\\bin\\"},  // kept relative
      {"tool.exe", ""},
      {"C:/apps/tool.exe", ""},  // a forward slash is no separator here
      {"", ""},
      {"\\\\server\\share\\tool.exe", "\\\\server\\share\\"},
      // UTF-8 of a folder in Polish and Japanese letters: no byte of it is a backslash.
      {"C:\\Pobrane \xc5\xbc\xc3\xb3\xc5\x82\xe6\x97\xa5\\tool.exe",
       "C:\\Pobrane \xc5\xbc\xc3\xb3\xc5\x82\xe6\x97\xa5\\"},
  };
#else
  constexpr Case kCases[] = {
      {"/opt/conncheck/conncheck", "/opt/conncheck/"},
      {"../bin/conncheck", "../bin/"},
      {"./conncheck", "./"},
      {"/conncheck", "/"},
      {"conncheck", ""},
      {"", ""},
      {"dir/", "dir/"},
      {"C:\\apps\\tool.exe", ""},  // a backslash is no separator here
  };
#endif
  for (const Case& c : kCases) {
    EXPECT_EQ(c.want, ExecutableDirectory(c.path)) << c.path;
  }
}

TEST(RandTest, ClassicSequenceFromTheDefaultState) {
  LinearCongruentialRandom generator;
  const int kWant[] = {41, 18467, 6334, 26500, 19169};
  for (const int want : kWant) {
    EXPECT_EQ(want, generator.Next());
  }
  // The process-wide generator starts from the same state.
  for (const int want : kWant) {
    EXPECT_EQ(want, Rand());
  }
}

// Each draw is masked to 0..kRandMax, so a draw out of range cannot happen; what can go wrong is
// a mask or shift that leaves part of the range unreachable, which moves every tile request.
TEST(RandTest, DrawsReachBothEndsOfTheRange) {
  LinearCongruentialRandom generator;
  int lowest = kRandMax + 1, highest = -1;
  for (int i = 0; i < 1000000 && (lowest > 0 || highest < kRandMax); ++i) {
    const int value = generator.Next();
    lowest = std::min(lowest, value);
    highest = std::max(highest, value);
  }
  EXPECT_EQ(0, lowest);
  EXPECT_EQ(kRandMax, highest);
}

TEST(OpenFileToAppendTest, NamesTheFileByItsUtf8PathAndAppends) {
  // Polish and Japanese letters: outside any ANSI code page of Windows but one, so a path read
  // in that code page would name another file.
  const std::string name = "log za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 \xe6\x97\xa5\xe6\x9c\xac.txt";
  TempDir dir;
  const std::string path = dir.path() + kPathSeparator + name;
  for (const char* line : {"first\n", "second\n"}) {
    std::FILE* file = OpenFileToAppend(path);
    ASSERT_NE(nullptr, file) << line;
    std::fputs(line, file);
    std::fclose(file);
  }
  const std::filesystem::path named(std::u8string(path.begin(), path.end()));
  ASSERT_TRUE(std::filesystem::exists(named)) << "no file of that name";
  std::ifstream in(named, std::ios::binary);
  const std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
#ifdef _WIN32
  EXPECT_EQ("first\r\nsecond\r\n", back) << "text mode: CR LF";
#else
  EXPECT_EQ("first\nsecond\n", back);
#endif
  EXPECT_EQ(nullptr,
            OpenFileToAppend(dir.path() + kPathSeparator + "missing" + kPathSeparator + "x"))
      << "a folder that does not exist";
}

// What a planted name can hold where the log is to be: a link to another file, a FIFO (with a
// reader, so that opening it would succeed; without one, so that a blocking open would wait), a
// folder. None takes the log: the open fails at once, and the link's target is untouched.
#ifndef _WIN32
TEST(OpenFileToAppendTest, RefusesALinkOrAFifoPlantedAtTheName) {
  TempDir dir;
  WriteFile(dir.File("target.txt"), "someone's file\n");
  ASSERT_EQ(0, symlink(dir.File("target.txt").c_str(), dir.File("link.txt").c_str()));
  ASSERT_EQ(0, symlink(dir.File("nowhere.txt").c_str(), dir.File("dangling.txt").c_str()));
  ASSERT_EQ(0, mkfifo(dir.File("fifo.txt").c_str(), 0600));
  ASSERT_EQ(0, mkfifo(dir.File("read-fifo.txt").c_str(), 0600));
  const int reader = open(dir.File("read-fifo.txt").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::filesystem::create_directory(dir.File("folder.txt"));
  for (const char* name : {"link.txt", "dangling.txt", "fifo.txt", "read-fifo.txt", "folder.txt"}) {
    SCOPED_TRACE(name);
    const auto start = std::chrono::steady_clock::now();
    std::FILE* file = OpenFileToAppend(dir.File(name));
    EXPECT_EQ(nullptr, file);
    if (file != nullptr) {
      std::fclose(file);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  close(reader);
  EXPECT_EQ("someone's file\n", ReadFile(dir.File("target.txt")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("nowhere.txt"))) << "created through the link";
  // A regular file already there is appended to, as a second run in the same second does.
  WriteFile(dir.File("log.txt"), "first\n");
  std::FILE* file = OpenFileToAppend(dir.File("log.txt"));
  ASSERT_NE(nullptr, file);
  std::fputs("second\n", file);
  std::fclose(file);
  EXPECT_EQ("first\nsecond\n", ReadFile(dir.File("log.txt")));
}
#else
TEST(OpenFileToAppendTest, RefusesADeviceName) {
  TempDir dir;
  for (const char* name : {"NUL", "con.txt", "COM1", "aux"}) {
    SCOPED_TRACE(name);
    std::FILE* file = OpenFileToAppend(dir.path() + kPathSeparator + name);
    EXPECT_EQ(nullptr, file);
    if (file != nullptr) {
      std::fclose(file);
    }
  }
}
#endif

// Windows' device names, read the same on every platform.
TEST(IsWindowsDeviceNameTest, NamesWindowsReadsAsDevices) {
  for (const char* name : {"CON", "con", "NUL", "nul.txt", "Con .", "aux", "PRN", "COM1",
                           "com9.log", "LPT3", "CONIN$", "conout$", "NUL:stream"}) {
    EXPECT_TRUE(IsWindowsDeviceName(name)) << name;
  }
  for (const char* name : {"", "CONS", "console.txt", "log_NUL.txt", "COM", "COM10", "LPTX", "NULL",
                           "xcon", "log_2026-12-15_07-06-11.txt"}) {
    EXPECT_FALSE(IsWindowsDeviceName(name)) << name;
  }
}

// Signals, fork and terminals: the POSIX side of the platform layer. Windows' pause is the
// command processor's, tested where the whole program runs under Wine.
#ifndef _WIN32

TEST(IgnoreBrokenPipeTest, WriteToClosedPipeFailsInsteadOfEndingTheProcess) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    IgnoreBrokenPipe();
    int fds[2];
    if (pipe(fds) != 0) {
      _exit(2);
    }
    close(fds[0]);
    const bool failedWithEpipe = write(fds[1], "x", 1) == -1 && errno == EPIPE;
    _exit(failedWithEpipe ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST(PauseTest, ReturnsAtOnceWithoutTerminal) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    Pause();
    _exit(0);
  }
  // Bounded: a child that waited for a key is killed after 10 s.
  const int status = WaitForChild(child, std::chrono::seconds(10));
  ASSERT_NE(-1, status) << "Pause waited although standard input is no terminal";
  EXPECT_TRUE(WIFEXITED(status));
}

constexpr std::chrono::milliseconds kFiveSeconds{5000};

TEST(PauseTest, WaitsForOneKeyOnTerminalAndRestoresIt) {
  struct Case {
    const char* key;
    bool interrupted;
  };
  const Case kCases[] = {{"x", false}, {"\n", false}, {"\x03", true}};  // Ctrl-C
  for (const Case& c : kCases) {
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
      Pause();
      std::fputs("after pause\n", stdout);
      std::fflush(stdout);
      _exit(0);
    }
    const std::string prompt = ReadUntil(master, "Press any key to continue . . .", kFiveSeconds);
    EXPECT_NE(std::string::npos, prompt.find("Press any key to continue . . .")) << prompt;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(0, waitpid(child, nullptr, WNOHANG)) << "Pause did not wait for a key";
    termios during{};
    tcgetattr(master, &during);
    EXPECT_EQ(0u, during.c_lflag & (ICANON | ECHO)) << "no echo, no line buffering while waiting";

    ASSERT_EQ(1, write(master, c.key, 1));
    const std::string rest = c.interrupted ? "" : ReadUntil(master, "after pause", kFiveSeconds);
    const int status = WaitForChild(child, kFiveSeconds);
    ASSERT_NE(-1, status) << "child still waiting after 5 s";
    if (c.interrupted) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      EXPECT_NE(std::string::npos, rest.find("after pause"));
      if (c.key[0] == 'x') {
        EXPECT_EQ(std::string::npos, rest.find('x')) << "the key was echoed";
      }
    }
    termios after{};
    tcgetattr(master, &after);
    EXPECT_EQ(static_cast<tcflag_t>(ICANON | ECHO), after.c_lflag & (ICANON | ECHO))
        << "terminal not restored, key " << int{c.key[0]};
    close(master);
  }
}

#endif

}  // namespace
