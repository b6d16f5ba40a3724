// Runs the real conncheck executable, unchanged, in a simulated internet: a private network
// where every host it asks for is a loopback server of the test's own (simnet).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "netns.h"
#include "pki.h"
#include "report/report.h"
#include "test_env.h"

// The addresses a run must fetch, in order, exactly as it must print them.
inline const std::vector<std::string> kAddresses = {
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
inline const std::vector<std::string> kLocations = {"amsterdam", "den haag", "rotterdam",
                                                    "eindhoven"};
// The first four draws of the generator give these longitudes in every run.
inline const std::vector<std::string> kTilePaths = {
    "/api/tiles/binary/stream/52.373000/4.879251/500/4",
    "/api/tiles/binary/stream/52.075000/4.864585/500/4",
    "/api/tiles/binary/stream/52.908000/4.681304/500/4",
    "/api/tiles/binary/stream/51.439800/6.285340/500/4",
};
inline constexpr std::size_t kBodyBytes = 2048;

inline std::string HostOf(const std::string& address) {
  const std::size_t start = address.find("://") + 3;
  return address.substr(start, address.find('/', start) - start);
}
inline std::string PathOf(const std::string& address) {
  const std::size_t slash = address.find('/', address.find("://") + 3);
  return slash == std::string::npos ? "/" : address.substr(slash);
}
inline std::string TileUrl(std::size_t i) {
  return "https://tiles.corvane.com" + kTilePaths[i];
}

// How a run is watched.
struct RunOptions {
  bool expectLog = true;           // a log file must appear beside the executable
  int closeOutputAfterLines = -1;  // close our end of its standard output after this many lines
  int interruptAfterLines = -1;    // send Ctrl-C (SIGINT to its process group) after this many
  bool crlf = false;               // lines end in CR LF (the Windows program), which is checked
};

struct RunResult {
  int status = -1;
  std::string consoleText;           // every byte it printed
  std::vector<std::string> console;  // its lines, without line ends
  std::string logPath;
  std::vector<std::string> log;       // without timestamps and line ends
  std::vector<std::string> requests;  // as simnet records them
};

// The simulated internet and a run in it, for any build of the program: a subclass installs the
// program into binDir_ and says how to start it.
class SimulatedInternetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      // CI runs as root and must run these; elsewhere they are skipped with the reason.
      if (std::getenv("CI") != nullptr) {
        FAIL() << "the end-to-end tests need root for a private network namespace";
      }
      GTEST_SKIP() << "needs root for a private network namespace (unshare --net --mount)";
    }
    std::vector<std::string> names;
    for (const std::string& address : kAddresses) {
      names.push_back(HostOf(address));
    }
    pki_ = WriteTestPki(dir_.path(), names);
    std::filesystem::create_directory(dir_.File("work"));
    std::filesystem::copy_file(pki_.caFile, dir_.File("work") + "/cacert.pem");
    InstallProgram();
  }

  // Puts the program into a directory of the test's and sets binDir_ and binary_.
  virtual void InstallProgram() = 0;

  // What starts the program: its path, or a runner followed by its path.
  virtual std::vector<std::string> ProgramCommand() const { return {binary_}; }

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
  RunResult RunCommand(std::vector<std::string> command, const RunOptions& options = {}) {
    const std::string record = dir_.File("requests.txt");
    std::filesystem::remove(record);
    for (const std::string& file : LogFilesIn(binDir_)) {
      std::filesystem::remove(binDir_ + "/" + file);
    }
    int out[2];
    EXPECT_EQ(0, pipe(out));
    const pid_t child = fork();
    if (child == 0) {
      setpgid(0, 0);  // its own process group, as a terminal's foreground job
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      if (chdir(dir_.File("work").c_str()) != 0) {
        _exit(71);
      }
      std::vector<char*> argv;
      for (std::string& arg : command) {
        argv.push_back(arg.data());
      }
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    RunResult run;
    std::string text;
    bool open = true;
    // Bounded: a run that has not ended after two minutes is a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
      pollfd fd{out[0], POLLIN, 0};
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        ADD_FAILURE() << "the run did not end within two minutes";
        break;
      }
      if (poll(&fd, 1, 200) > 0) {
        char buffer[4096];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
          break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
        if (lines == options.interruptAfterLines) {
          kill(-child, SIGINT);
        }
        if (lines >= options.closeOutputAfterLines && options.closeOutputAfterLines >= 0) {
          close(out[0]);  // as `conncheck | head -n 1` does
          open = false;
          break;
        }
      }
    }
    if (open) {
      close(out[0]);
    }
    int status = 0;
    for (int i = 0; i < 12000 && waitpid(child, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (waitpid(child, &status, WNOHANG) == 0) {
      kill(-child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the run did not end within two minutes";
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      run.console.push_back(text.substr(start, end - start));
      if (options.crlf && !run.console.back().empty() && run.console.back().back() == '\r') {
        run.console.back().pop_back();
      }
    }
    const auto shown = static_cast<std::size_t>(options.closeOutputAfterLines);
    if (options.closeOutputAfterLines >= 0 && run.console.size() > shown) {
      run.console.resize(shown);  // what `head -n` would have shown
    }
    run.consoleText = text;
    const std::vector<std::string> logs = LogFilesIn(binDir_);
    EXPECT_EQ(options.expectLog ? 1u : 0u, logs.size()) << "log files beside the executable";
    if (!logs.empty()) {
      run.logPath = binDir_ + "/" + logs[0];
      for (std::string line : ReadLines(run.logPath)) {
        if (options.crlf) {
          EXPECT_TRUE(!line.empty() && line.back() == '\r') << "not a CR LF line: " << line;
          line.pop_back();
        }
        EXPECT_TRUE(line.empty() || StartsWithTimestamp(line)) << line;
        run.log.push_back(WithoutTimestamp(line));
      }
    }
    run.requests = ReadLines(record);
    return run;
  }

  // Runs simnet with these arguments, then the program, or `wrapper...` followed by the program.
  RunResult RunInSimulatedInternet(std::vector<std::string> simnetArgs,
                                   const RunOptions& options = {},
                                   std::vector<std::string> wrapper = {}) {
    std::vector<std::string> command = {SIMNET_BINARY};
    command.insert(command.end(), simnetArgs.begin(), simnetArgs.end());
    command.insert(command.end(), {"--record", dir_.File("requests.txt"), "--"});
    command.insert(command.end(), wrapper.begin(), wrapper.end());
    const std::vector<std::string> program = ProgramCommand();
    command.insert(command.end(), program.begin(), program.end());
    RunResult run = RunCommand(command, options);
    if (run.status == 77) {
      ADD_FAILURE() << "simnet could not make a private network namespace";
    }
    return run;
  }

  // Starts `command` from the work directory with a new terminal as its console; returns the
  // child and puts the terminal's other end in *terminal.
  pid_t StartOnTerminal(const std::vector<std::string>& command, int* terminal) {
    const pid_t child = forkpty(terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
      if (chdir(dir_.File("work").c_str()) != 0) {
        _exit(71);
      }
      std::vector<char*> argv;
      for (const std::string& arg : command) {
        argv.push_back(const_cast<char*>(arg.c_str()));
      }
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return child;
  }

  // Runs the program where every HTTPS host is nghttpd, which offers HTTP/2 through ALPN, and
  // every HTTP host is the test's own server. "/" and "/index.html" are found; other paths 404.
  RunResult RunWithHttp2Servers(const RunOptions& options = {}) {
    const std::string docroot = dir_.File("docroot");
    std::filesystem::create_directory(docroot);
    WriteFile(docroot + "/index.html", "ok\n");
    std::vector<std::string> args = {"--http", "127.0.0.1:80"};
    for (const std::string& address : kAddresses) {
      args.insert(args.end(), {"--host", HostOf(address) + "=127.0.0.1"});
    }
    // Starts nghttpd in the run's namespace, waits (bounded) until it listens, runs the program,
    // then stops the server.
    const std::string script = R"(
      nghttpd -a 127.0.0.1 -d "$3" 443 "$1" "$2" >/dev/null 2>&1 & server=$!
      shift 3
      for i in $(seq 200); do (exec 3<>/dev/tcp/127.0.0.1/443) 2>/dev/null && break; sleep 0.05; done
      status=0; "$@" || status=$?
      kill $server; wait $server 2>/dev/null
      exit $status)";
    return RunInSimulatedInternet(
        args, options,
        {"/bin/bash", "-c", script, "h2", pki_.serverKeyFile, pki_.serverCertFile, docroot});
  }

  TempDir dir_;
  TestPki pki_;
  std::string binDir_;
  std::string binary_;
};

#ifdef CONNCHECK_BINARY
// The Linux program, as the build made it.
class EndToEndTest : public SimulatedInternetTest {
 protected:
  void InstallProgram() override {
    binDir_ = dir_.File("bin");
    std::filesystem::create_directory(binDir_);
    binary_ = binDir_ + "/conncheck";
    std::filesystem::copy_file(CONNCHECK_BINARY, binary_);
  }
};
#endif

// The console of a whole run, given the verdict of each address and location.
inline std::vector<std::string> ExpectedConsole(const std::set<std::string>& failed) {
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
    ASSERT_LT(next_, lines_.size()) << "log ended before: " << want;
    EXPECT_EQ(want, lines_[next_]) << "log line " << next_;
    ++next_;
  }
  void ExpectMatch(const std::string& pattern) {
    ASSERT_LT(next_, lines_.size()) << "log ended before: " << pattern;
    EXPECT_TRUE(std::regex_match(lines_[next_], std::regex(pattern)))
        << lines_[next_] << " !~ " << pattern;
    ++next_;
  }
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
    ExpectMatch(code == 0 ? R"(\+\+\+Download Completed with 1 try\(tries\) in [0-9]+ ms)"
                          : R"(\+\+\+Download failed! with 1 try\(tries\) in [0-9]+ ms)");
  }
  void ExpectEnd() { EXPECT_EQ(lines_.size(), next_) << "unexpected lines at the end of the log"; }

 private:
  const std::vector<std::string>& lines_;
  std::size_t next_ = 0;
};

// Every check that goes over HTTPS: the addresses so named and the four tile requests.
inline std::set<std::string> HttpsChecks() {
  std::set<std::string> https(kLocations.begin(), kLocations.end());
  for (const std::string& address : kAddresses) {
    if (address.rfind("https://", 0) == 0) {
      https.insert(address);
    }
  }
  return https;
}

// Every check of a run.
inline std::set<std::string> AllChecks() {
  std::set<std::string> all(kAddresses.begin(), kAddresses.end());
  all.insert(kLocations.begin(), kLocations.end());
  return all;
}

// For a child showing its final prompt on `terminal`: it waits for a key, and one key ends it,
// with status 0, within `limit`.
inline void ExpectWaitsForAKeyThenEnds(pid_t child, int terminal, std::chrono::seconds limit) {
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int status = 0;
  EXPECT_EQ(0, waitpid(child, &status, WNOHANG)) << "it did not wait for a key";
  ASSERT_EQ(1, write(terminal, "x", 1));
  status = WaitForChild(child, limit);
  ASSERT_NE(-1, status) << "a key press did not end it";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// How many lines start with `prefix`.
inline int CountLines(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.rfind(prefix, 0) == 0;
  }));
}

inline std::string Banner(const std::string& text) {
  return "+++ " + text + " ****************************************************";
}

// conncheck-report reads the run's log file as the run wrote it: one run, every check in order
// with its verdict, and each check's code, HTTP status and phases equal to its log lines.
inline void ExpectReportMatchesLog(const RunResult& run, const std::set<std::string>& failed) {
  const report::LogFile file = report::ReadLog(ReadFile(run.logPath));
  ASSERT_TRUE(file.error.empty()) << file.error;
  ASSERT_EQ(1u, file.runs.size());
  const report::Run& read = file.runs[0];
  EXPECT_TRUE(read.tileTestReached);
  std::vector<std::string> names(kAddresses);
  names.insert(names.end(), kLocations.begin(), kLocations.end());
  ASSERT_EQ(names.size(), read.checks.size());
  std::size_t at = 0;  // where the next block starts in run.log
  for (std::size_t i = 0; i < names.size(); ++i) {
    const report::Check& check = read.checks[i];
    EXPECT_EQ(names[i], check.name);
    EXPECT_EQ(failed.count(names[i]) ? report::Verdict::kFailed : report::Verdict::kSuccess,
              check.verdict)
        << names[i];
    // The numbers of this check's block, as the log has them.
    std::map<std::string, std::string> value;
    for (at = std::find(run.log.begin() + static_cast<std::ptrdiff_t>(at), run.log.end(),
                        Banner(names[i])) -
              run.log.begin();
         at < run.log.size() && run.log[at].rfind("+++Download Total Time: ", 0) != 0; ++at) {
      const std::size_t colon = run.log[at].find(": ");
      if (run.log[at].rfind("+++Download ", 0) == 0 && colon != std::string::npos) {
        value[run.log[at].substr(12, colon - 12)] = run.log[at].substr(colon + 2);
      }
    }
    EXPECT_EQ(value["CURL error code"], std::to_string(check.errorCode)) << names[i];
    EXPECT_EQ(value["HTTP Response"], std::to_string(check.httpStatus)) << names[i];
    const report::Phases phases = report::PhasesOf(check);
    EXPECT_NEAR(std::stod(value["HTTP Connect time"]) * 1000, phases.connectMs, 1e-6) << names[i];
    EXPECT_NEAR(std::stod(value["Pre transfer time"]) - std::stod(value["HTTP Connect time"]),
                phases.tlsMs / 1000, 1e-6)
        << names[i];
    EXPECT_GE(phases.waitMs, 0) << names[i];
  }
  // The text summary: a row for each check, and what the failed codes mean.
  const std::string summary = report::TextSummary({{"log", file}}, false);
  for (const std::string& name : names) {
    EXPECT_NE(std::string::npos, summary.find(name)) << name;
  }
}

// The log of a run in which every transfer succeeded, block by block.
inline void ExpectGreenLog(const std::vector<std::string>& lines) {
  const std::string size = "+++Download Download size: 2.00 kB - (2048)";
  LogReader log(lines);
  log.Expect("Testing connections...");
  log.Expect("");
  for (const std::string& address : kAddresses) {
    log.Expect(Banner(address));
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
}

// Checks that every HTTPS transfer of a log agreed on HTTP/2 with its server and got an answer.
inline void ExpectHttp2ForEveryHttpsTransfer(const std::vector<std::string>& lines) {
  std::string current;
  bool agreed = false;
  int transfers = 0;
  for (const std::string& line : lines) {
    if (line.rfind("+++Download Start: https://", 0) == 0) {
      current = line.substr(19);
      agreed = false;
    } else if (line == "== Info: ALPN: server accepted h2") {
      agreed = true;
    } else if (!current.empty() && line.rfind("+++Download CURL error code: ", 0) == 0) {
      EXPECT_EQ("+++Download CURL error code: 0", line) << current;
      EXPECT_TRUE(agreed) << current << " did not agree on HTTP/2";
      ++transfers;
      current.clear();
    }
  }
  const auto https = std::count_if(kAddresses.begin(), kAddresses.end(), [](const std::string& a) {
    return a.rfind("https://", 0) == 0;
  });
  EXPECT_EQ(https + static_cast<long>(kTilePaths.size()), transfers) << "HTTPS transfers";
}

#ifdef WINDOWS_PACKAGE
// The folder names inside the Windows packages' zips: the checker's and conncheck-report's.
inline const std::string kWindowsPackageFolder = "conncheck-" CONNCHECK_VERSION "-windows-x86_64";
inline const std::string kWindowsReportPackageFolder =
    "conncheck-report-" CONNCHECK_VERSION "-windows-x86_64";

// Runs a command, inheriting standard input and output, and returns its exit status.
inline int RunToEnd(std::vector<std::string> command) {
  std::vector<char*> argv;
  for (std::string& arg : command) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  return RunCommand(argv.data());
}

// Unpacks a Windows package (by default the checker's) into `directory`, as a user does;
// returns its folder there.
inline std::string UnpackWindowsPackage(const std::string& directory,
                                        const std::string& zip = WINDOWS_PACKAGE,
                                        const std::string& folder = kWindowsPackageFolder) {
  EXPECT_EQ(0, RunToEnd({"/usr/bin/unzip", "-q", zip, "-d", directory})) << "unzip " << zip;
  return directory + "/" + folder;
}

// What the Windows program's console shows: its lines with CR LF, then the prompt of Wine's
// "pause", which returns at once when standard input is not a console.
inline std::string ExpectedWindowsConsole(const std::set<std::string>& failed) {
  std::string text;
  for (const std::string& line : ExpectedConsole(failed)) {
    text += line + "\r\n";
  }
  return text + "Press any key to continue... ";
}
#endif

// A download folder of a user whose letters lie outside the ANSI code page: Polish, Cyrillic,
// Japanese.
inline const std::string kUnicodeFolder = "Pobrane zażółć Загрузки ダウンロード";

// Each build of the program a test runs against.
enum class Build { kLinux, kWindows };
inline std::string BuildName(const ::testing::TestParamInfo<Build>& info) {
  return info.param == Build::kLinux ? "Linux" : "Windows";
}
// The Linux build always; the Windows package when the test program was built with one.
inline std::vector<Build> BuildsUnderTest() {
#ifdef WINDOWS_PACKAGE
  return {Build::kLinux, Build::kWindows};
#else
  return {Build::kLinux};
#endif
}
inline void PrintTo(Build build, std::ostream* out) {
  *out << (build == Build::kLinux ? "Linux" : "Windows");
}

// The same run for each build: the Linux executable, or conncheck.exe from the Windows zip under
// Wine with a Wine prefix and server of its own. Each sits in a folder named in three scripts.
class ProgramTest : public SimulatedInternetTest, public ::testing::WithParamInterface<Build> {
 protected:
  void SetUp() override {
#ifdef WINDOWS_PACKAGE
    setenv("WINE_TEMPLATE", WINE_TEMPLATE, 1);
#endif
    SimulatedInternetTest::SetUp();
  }

  void InstallProgram() override {
    binDir_ = dir_.File(kUnicodeFolder);
#ifdef WINDOWS_PACKAGE
    if (GetParam() == Build::kWindows) {
      std::filesystem::rename(UnpackWindowsPackage(dir_.path()), binDir_);
      binary_ = binDir_ + "/conncheck.exe";
      return;
    }
#endif
    std::filesystem::create_directory(binDir_);
    binary_ = binDir_ + "/conncheck";
#ifdef CONNCHECK_BINARY
    std::filesystem::copy_file(CONNCHECK_BINARY, binary_);
#else
    FAIL() << "this test program was built without the Linux program";
#endif
  }

  std::vector<std::string> ProgramCommand() const override {
#ifdef WINDOWS_PACKAGE
    if (GetParam() == Build::kWindows) {
      return {WINE_RUN, binary_};
    }
#endif
    return {binary_};
  }

  // How a run of this build is read: the Windows program writes CR LF, which is checked.
  RunOptions Options() const {
    RunOptions options;
    options.crlf = GetParam() == Build::kWindows;
    return options;
  }

  // The whole console, given the checks that failed.
  void ExpectConsole(const RunResult& run, const std::set<std::string>& failed) const {
#ifdef WINDOWS_PACKAGE
    if (GetParam() == Build::kWindows) {
      EXPECT_EQ(ExpectedWindowsConsole(failed), run.consoleText);
      return;
    }
#endif
    EXPECT_EQ(ExpectedConsole(failed), run.console);
  }
};
