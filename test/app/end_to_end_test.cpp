// The real conncheck executable, unchanged, in a simulated internet: a private network where
// every host it asks for is a loopback server of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "pki.h"
#include "test_env.h"

namespace {

// The addresses a run must fetch, in order, exactly as it must print them.
const std::vector<std::string> kAddresses = {
    "http://www.google.com/",
    "https://www.corvane.com/index.html",
    "https://www.corvane.net",
    "https://backup1.corvane.com",
    "https://backup2.corvane.com",
    "https://api.corvane.com",
    "http://a.tile.openstreetmap.org",
    "http://b.tile.openstreetmap.org",
    "http://c.tile.openstreetmap.org",
    "https://tiles.corvane.com",
    "https://nominatim.openstreetmap.org",
    "https://elevation.corvane.com",
    "https://preview.corvane.com",
    "https://preview2.corvane.com",
    "https://tile.openstreetmap.org",
    "https://api.open-elevation.com",
    "https://server.arcgisonline.com",
};
// Index i here goes with index i of kTilePaths: the console shows the name, while the log and the
// servers show the tile URL. Keep both lists in the same order and of the same length.
const std::vector<std::string> kLocations = {"amsterdam", "den haag", "rotterdam", "eindhoven"};
// The first four draws of the generator give these longitudes in every run.
const std::vector<std::string> kTilePaths = {
    "/api/tiles/binary/stream/52.373000/4.879251/500/4",
    "/api/tiles/binary/stream/52.075000/4.864585/500/4",
    "/api/tiles/binary/stream/52.908000/4.681304/500/4",
    "/api/tiles/binary/stream/51.439800/6.285340/500/4",
};
// The log's size line follows from this number: 2048 bytes is what "2.00 kB - (2048)" in the
// green-run test stands for, so change the two together.
constexpr std::size_t kBodyBytes = 2048;

std::string HostOf(const std::string& address) {
  const std::size_t start = address.find("://") + 3;
  return address.substr(start, address.find('/', start) - start);
}
// The search begins after "://" so that the slashes of the scheme are not taken for the path. An
// address without a path gives "/", which is what an HTTP client then asks for.
std::string PathOf(const std::string& address) {
  const std::size_t slash = address.find('/', address.find("://") + 3);
  return slash == std::string::npos ? "/" : address.substr(slash);
}
// The index is not checked: i must be below kTilePaths.size().
std::string TileUrl(std::size_t i) {
  return "https://tiles.corvane.com" + kTilePaths[i];
}

// Filled by RunCommand. status is the exit status, or 128 plus the signal number if a signal ended
// the child, so SIGKILL shows as 137.
struct RunResult {
  int status = -1;
  std::vector<std::string> console;
  std::vector<std::string> log;       // without timestamps
  std::vector<std::string> requests;  // as simnet records them
};

// GoogleTest makes a new fixture object for each test, so each has its own directory, certificates
// and copy of the program. SetUp lays out "bin" for the executable and its log and "work" as the
// current directory of the run. Tests then go through RunInSimulatedInternet, or call RunCommand
// directly when they need another launcher in front of the program.
class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      // CI runs as root and must run these; elsewhere they are skipped with the reason.
      if (std::getenv("CI") != nullptr) {
        // FAIL and GTEST_SKIP both return from SetUp, and GoogleTest then does not run the test
        // body, so no test meets a half-built directory.
        FAIL() << "the end-to-end tests need root for a private network namespace";
      }
      GTEST_SKIP() << "needs root for a private network namespace (unshare --net --mount)";
    }
    // The server certificate is requested for the host of each address, so that a run with all
    // hosts served can pass name verification on every HTTPS address.
    std::vector<std::string> names;
    for (const std::string& address : kAddresses) {
      names.push_back(HostOf(address));
    }
    pki_ = WriteTestPki(dir_.path(), names);
    std::filesystem::create_directory(dir_.File("bin"));
    std::filesystem::create_directory(dir_.File("work"));
    // The program is copied because its log is looked for beside the executable: in a directory of
    // the test's own, RunCommand can delete and count log files freely.
    binary_ = dir_.File("bin") + "/conncheck";
    std::filesystem::copy_file(CONNCHECK_BINARY, binary_);
    std::filesystem::copy_file(pki_.caFile, dir_.File("work") + "/cacert.pem");
  }

  // simnet arguments for a world where every host answers on 127.0.0.1.
  std::vector<std::string> AllHostsServed() const {
    std::vector<std::string> args = {
        "--http",       "127.0.0.1:80",
        "--https",      "127.0.0.1:443:" + pki_.serverCertFile + ":" + pki_.serverKeyFile,
        "--body-bytes", std::to_string(kBodyBytes)};
    for (const std::string& address : kAddresses) {
      args.insert(args.end(), {"--host", HostOf(address) + "=127.0.0.1"});
    }
    return args;
  }

  // Runs `command` from the work directory with standard input not a terminal, and collects
  // what it printed, the log beside the executable and, for simnet, what the servers received.
  RunResult RunCommand(std::vector<std::string> command) {
    // Removed before the run, so that requests left by an earlier run cannot be read as this
    // one's.
    const std::string record = dir_.File("requests.txt");
    std::filesystem::remove(record);
    // Old logs go too, since the check after the run expects exactly one log file.
    for (const std::string& file : LogFilesIn(dir_.File("bin"))) {
      std::filesystem::remove(dir_.File("bin") + "/" + file);
    }
    int out[2];
    EXPECT_EQ(0, pipe(out));
    const pid_t child = fork();
    if (child == 0) {
      // Reading /dev/null gives end of file at once, so the program cannot wait for a key.
      // Standard error is not redirected and stays that of the test program.
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      if (chdir(dir_.File("work").c_str()) != 0) {
        // _exit, not exit: the forked copy must not run the test program's exit handlers or flush
        // its buffered output a second time.
        _exit(71);
      }
      std::vector<char*> argv;
      for (std::string& arg : command) {
        // These pointers lead into the strings of `command`, which must not change before execv.
        // The parameter is taken by value, so the child has writable strings of its own.
        argv.push_back(arg.data());
      }
      argv.push_back(nullptr);
      // execv does not search PATH, so command[0] must be a path, and it returns only on failure.
      // Status 127 then tells a failed start from the 71 of a failed chdir.
      execv(argv[0], argv.data());
      _exit(127);
    }
    // The parent must give up its write end: read reports end of file only once every copy is
    // closed, and otherwise the loop would run until the deadline.
    close(out[1]);
    RunResult run;
    std::string text;
    // Bounded: a run that has not ended after two minutes is a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
      pollfd fd{out[0], POLLIN, 0};
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        ADD_FAILURE() << "the run did not end within two minutes";
        break;
      }
      // The 200 ms limit brings the loop back to the deadline check even when the child prints
      // nothing. A closed pipe also wakes poll, and read then returns 0.
      if (poll(&fd, 1, 200) > 0) {
        char buffer[4096];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
          break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
      }
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Only text ended by a newline becomes a line: "a\n\nb" gives "a" and "", and the unfinished
    // "b" is left out.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      run.console.push_back(text.substr(start, end - start));
    }
    const std::vector<std::string> logs = LogFilesIn(dir_.File("bin"));
    // Not fatal, so that the rest of the result is still returned. With no log file, run.log stays
    // empty.
    EXPECT_EQ(1u, logs.size()) << "one log file beside the executable";
    if (!logs.empty()) {
      for (const std::string& line : ReadLines(dir_.File("bin") + "/" + logs[0])) {
        EXPECT_TRUE(line.empty() || StartsWithTimestamp(line)) << line;
        run.log.push_back(WithoutTimestamp(line));
      }
    }
    run.requests = ReadLines(record);
    return run;
  }

  // Everything after "--" is the command that simnet starts, so simnet's own arguments must come
  // before it. The record path must be the one RunCommand clears and reads.
  RunResult RunInSimulatedInternet(std::vector<std::string> simnetArgs) {
    std::vector<std::string> command = {SIMNET_BINARY};
    command.insert(command.end(), simnetArgs.begin(), simnetArgs.end());
    command.insert(command.end(), {"--record", dir_.File("requests.txt"), "--", binary_});
    RunResult run = RunCommand(command);
    // Reported here with its cause, because otherwise the test would show only a wrong status and
    // an empty console.
    if (run.status == 77) {
      ADD_FAILURE() << "simnet could not make a private network namespace";
    }
    return run;
  }

  TempDir dir_;
  TestPki pki_;
  std::string binary_;
};

// The console of a whole run, given the verdict of each address and location.
std::vector<std::string> ExpectedConsole(const std::set<std::string>& failed) {
  // `failed` holds full addresses and location names exactly as listed above; an entry that
  // matches neither changes nothing. A blank line follows each address but no location, so two
  // blank lines stand before the second heading.
  std::vector<std::string> lines = {"Testing connections...", ""};
  for (const std::string& address : kAddresses) {
    lines.push_back(address + " - " + (failed.count(address) ? "failed" : "success"));
    lines.push_back("");
  }
  lines.push_back("");
  lines.push_back("Testing connection Openstreetmap...");
  for (const std::string& name : kLocations) {
    lines.push_back(name + " - " + (failed.count(name) ? "failed" : "success"));
  }
  return lines;
}

// Walks a log from its first line, checking the blocks in order.
class LogReader {
 public:
  explicit LogReader(const std::vector<std::string>& lines) : lines_(lines) {}
  void Expect(const std::string& want) {
    // ASSERT returns from this method alone, so the caller goes on. Past the end of the log each
    // later call fails here again instead of reading out of range.
    ASSERT_LT(next_, lines_.size()) << "log ended before: " << want;
    EXPECT_EQ(want, lines_[next_]) << "log line " << next_;
    // Moves on after a mismatch too: one wrong line gives one failure, while a missing or extra
    // line shifts all that follow.
    ++next_;
  }
  void ExpectMatch(const std::string& pattern) {
    ASSERT_LT(next_, lines_.size()) << "log ended before: " << pattern;
    // regex_match must cover the whole line, so extra text at either end fails.
    EXPECT_TRUE(std::regex_match(lines_[next_], std::regex(pattern)))
        << lines_[next_] << " !~ " << pattern;
    ++next_;
  }
  // The number of these lines is left open, none included; the first line with another prefix
  // stops the skip.
  void SkipInfo() {
    while (next_ < lines_.size() && lines_[next_].rfind("== Info: ", 0) == 0) {
      ++next_;
    }
  }
  // One job's lines from its Start line to its final line.
  void ExpectTransfer(const std::string& url, int destinationPort, int httpStatus, int code,
                      const std::string& sizeLine) {
    Expect("+++Download Start: " + url);
    SkipInfo();
    Expect("+++Download Performed: " + url);
    // A successful transfer must have had a real local port, hence no leading zero. A failed one
    // may never have connected, so 0 is accepted.
    ExpectMatch(code == 0 ? R"(\+\+\+Download HTTP Connect on local port: [1-9][0-9]*)"
                          : R"(\+\+\+Download HTTP Connect on local port: [0-9]+)");
    Expect("+++Download HTTP Connect on destination port: " + std::to_string(destinationPort));
    ExpectMatch(R"(\+\+\+Download HTTP Connect time: [0-9]+\.[0-9]{6} seconds)");
    ExpectMatch(R"(\+\+\+Download Pre transfer time: [0-9]+\.[0-9]{6} seconds)");
    ExpectMatch(R"(\+\+\+Download Start transfer time: [0-9]+\.[0-9] seconds)");
    ExpectMatch(R"(\+\+\+Download Download speed: [0-9.]+ (B|kB|MB|GB)/sec)");
    Expect(sizeLine);
    Expect("+++Download HTTP Response: " + std::to_string(httpStatus));
    ExpectMatch(code == 0 ? R"(\+\+\+Download CURL error: No error)"
                          : R"(\+\+\+Download CURL error: .+)");
    Expect("+++Download CURL error code: " + std::to_string(code));
    ExpectMatch(R"(\+\+\+Download Total Time: [0-9]+\.[0-9] seconds)");
    // The fixed "1" makes a retry fail the test, even if the transfer succeeds in the end.
    ExpectMatch(code == 0 ? R"(\+\+\+Download Completed with 1 try\(tries\) in [0-9]+ ms)"
                          : R"(\+\+\+Download failed! with 1 try\(tries\) in [0-9]+ ms)");
  }
  void ExpectEnd() { EXPECT_EQ(lines_.size(), next_) << "unexpected lines at the end of the log"; }

 private:
  // A reference, not a copy: the lines must outlive the reader.
  const std::vector<std::string>& lines_;
  std::size_t next_ = 0;
};

std::string Banner(const std::string& text) {
  return "+++ " + text + " ****************************************************";
}

TEST_F(EndToEndTest, AllHostsReachableGivesGreenRunAndFullLog) {
  const RunResult run = RunInSimulatedInternet(AllHostsServed());
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(ExpectedConsole({}), run.console);

  const std::string size = "+++Download Download size: 2.00 kB - (2048)";
  LogReader log(run.log);
  log.Expect("Testing connections...");
  log.Expect("");
  for (const std::string& address : kAddresses) {
    log.Expect(Banner(address));
    // rfind with position 0 can match only at the start, so it is a prefix test: "https" gives
    // port 443, the plain HTTP addresses 80.
    log.ExpectTransfer(address, address.rfind("https", 0) == 0 ? 443 : 80, 200, 0, size);
    log.Expect(address + " - success");
    log.Expect("");
  }
  log.Expect("");
  log.Expect("Testing connection Openstreetmap...");
  for (std::size_t i = 0; i < kLocations.size(); ++i) {
    log.Expect(Banner(kLocations[i]));
    log.ExpectTransfer(TileUrl(i), 443, 200, 0, size);
    log.Expect(TileUrl(i) + " - success");
  }
  log.ExpectEnd();

  // What the servers received: each address once, in order, then the four tile requests.
  ASSERT_EQ(kAddresses.size() + kTilePaths.size(), run.requests.size());
  for (std::size_t i = 0; i < run.requests.size(); ++i) {
    // With 17 addresses, request 16 is the last address and request 17 is tile 0.
    const bool tile = i >= kAddresses.size();
    const std::string url = tile ? TileUrl(i - kAddresses.size()) : kAddresses[i];
    const std::string scheme = url.substr(0, url.find(':'));
    // The vectors are compared in order, so this follows the order of the record: request line,
    // Accept, the version header for tiles, then Host.
    std::vector<std::string> want = {scheme + " GET " + HostOf(url) + " " + PathOf(url),
                                     "Accept: */*"};
    if (tile) {
      want.push_back("CorvaneVersion: 9.0");
    }
    want.push_back("Host: " + HostOf(url));
    std::vector<std::string> fields;
    // On the last field find gives npos: substr takes the rest, and the loop condition ends the
    // loop before the wrapped start is used.
    for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
      end = run.requests[i].find('\t', start);
      fields.push_back(run.requests[i].substr(start, end - start));
    }
    EXPECT_EQ(want, fields) << "request " << i;  // no header more, none twice
  }
}

TEST_F(EndToEndTest, OnlyHostsThatFailShowRed) {
  std::vector<std::string> args = AllHostsServed();
  // Later --host entries for a name replace nothing: drop the ones changed below.
  std::vector<std::string> changed;
  // Stops one short so that args[i + 1] exists; the last element is added after the loop. This
  // relies on the final --host pair being one that is kept.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    const bool hostEntry = args[i] == "--host";
    if (hostEntry && (args[i + 1].rfind("www.corvane.net=", 0) == 0 ||
                      args[i + 1].rfind("backup1.corvane.com=", 0) == 0 ||
                      args[i + 1].rfind("backup2.corvane.com=", 0) == 0)) {
      // Skips the value, and the loop's own step passes the "--host" before it, so the pair goes
      // as a whole.
      ++i;
      continue;
    }
    changed.push_back(args[i]);
  }
  changed.push_back(args.back());
  changed.insert(
      changed.end(),
      {
          "--host", "www.corvane.net=127.0.0.3",      // nothing listens there
          "--host", "backup2.corvane.com=127.0.0.2",  // a certificate from another authority
          "--https", "127.0.0.2:443:" + pki_.otherServerCertFile + ":" + pki_.otherServerKeyFile,
          "--status", "api.corvane.com=500",  // an error status alone stays green
          "--status", "a.tile.openstreetmap.org=404",
          // backup1.corvane.com has no entry: its name is unknown.
      });
  const RunResult run = RunInSimulatedInternet(changed);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(ExpectedConsole({"https://www.corvane.net", "https://backup1.corvane.com",
                             "https://backup2.corvane.com"}),
            run.console);

  std::map<std::string, std::string> codeByAddress;
  std::map<std::string, std::string> statusByAddress;
  std::string current;
  for (const std::string& line : run.log) {
    if (line.rfind("+++Download Start: ", 0) == 0) {
      // The offsets are the lengths of the prefixes: 19 here, 29 and 27 below. Each code and
      // status is filed under the latest Start line.
      current = line.substr(19);
    } else if (line.rfind("+++Download CURL error code: ", 0) == 0) {
      codeByAddress[current] = line.substr(29);
    } else if (line.rfind("+++Download HTTP Response: ", 0) == 0) {
      statusByAddress[current] = line.substr(27);
    }
  }
  // These are libcurl's codes: 7 could not connect, 6 could not resolve the host, 60 the server's
  // certificate failed verification. A transfer absent from the log yields an empty string from
  // the map and fails the comparison.
  EXPECT_EQ("7", codeByAddress["https://www.corvane.net"]);
  EXPECT_EQ("6", codeByAddress["https://backup1.corvane.com"]);
  EXPECT_EQ("60", codeByAddress["https://backup2.corvane.com"]);
  EXPECT_EQ("0", codeByAddress["https://api.corvane.com"]);
  EXPECT_EQ("500", statusByAddress["https://api.corvane.com"]);
  EXPECT_EQ("404", statusByAddress["http://a.tile.openstreetmap.org"]);
  // No response arrived, so there is no HTTP status to report.
  EXPECT_EQ("0", statusByAddress["https://www.corvane.net"]);
}

TEST_F(EndToEndTest, NoNetworkAtAllGivesAllRedAndEnds) {
  // Run without simnet: a new network namespace has only a loopback interface, which is down, and
  // no server runs in it. The record file was deleted before the run, so no requests are expected.
  const RunResult run = RunCommand({"/usr/bin/unshare", "--net", "--", binary_});
  EXPECT_EQ(0, run.status);
  std::set<std::string> all(kAddresses.begin(), kAddresses.end());
  all.insert(kLocations.begin(), kLocations.end());
  EXPECT_EQ(ExpectedConsole(all), run.console);
  EXPECT_TRUE(run.requests.empty());
}

TEST_F(EndToEndTest, ThreadsThatCannotStartGiveRedVerdictsNotAHang) {
  // A 64 GiB default thread stack cannot be mapped, so every thread start fails.
  std::vector<std::string> args = AllHostsServed();
  // The command is built by hand because RunInSimulatedInternet puts the program straight after
  // "--", and prlimit has to stand between. 68719476736 is 64 * 1024^3, and the trailing colon
  // sets the soft limit alone, from which glibc takes its default thread stack size.
  args.insert(args.end(), {"--record", dir_.File("requests.txt"), "--", "/usr/bin/prlimit",
                           "--stack=68719476736:", "--", binary_});
  args.insert(args.begin(), SIMNET_BINARY);
  const RunResult run = RunCommand(args);
  EXPECT_EQ(0, run.status);
  std::set<std::string> all(kAddresses.begin(), kAddresses.end());
  all.insert(kLocations.begin(), kLocations.end());
  EXPECT_EQ(ExpectedConsole(all), run.console);
  EXPECT_TRUE(run.requests.empty()) << "a withdrawn job must never run later";
  int notStarted = 0;
  for (const std::string& line : run.log) {
    notStarted += line.rfind("+++Download not started, no thread: ", 0) == 0 ? 1 : 0;
  }
  // One for each check, 17 addresses and 4 tile requests, so a job that is not started is logged
  // once and not tried again.
  EXPECT_EQ(21, notStarted);
}

}  // namespace
