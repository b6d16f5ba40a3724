// conncheck_bench: what the checker costs, measured against the curl command-line tool in the
// same run. Every figure is a median over several runs; every comparison is a ratio.
//
//   conncheck_bench [--runs N] [--out FILE] [--only whole|large|digest|waiting|startup]
//                   [--windows conncheck-<version>-windows-x86_64.zip]
//
// With --windows, the whole runs also start the Windows package's program under Wine, against
// the Linux program in the same namespace, servers and relay.
// Needs root (the whole-run figures run in a private network namespace of simulated hosts).
#include <httplib.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/driver.h"
#include "download/download_manager.h"
#include "files.h"
#include "http_server.h"
#include "log/log.h"
#include "log/text_format.h"
#include "pki.h"
#include "report/check_facts.h"
#include "report/log_reader.h"
#include "report/report.h"
#include "shared/addresses.h"
#include "shared/platform.h"
#include "shared/text.h"
#include "test_env.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The vector is taken by value, so sorting leaves the caller's order alone. An even count averages
// the two middle values: {4, 1, 3, 2} sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5. An empty
// vector gives 0 rather than reading past the end.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// What RunChild learns about one finished process. A firstLineSeconds still at -1 means that the
// child never wrote a newline. The peak is in kilobytes, the unit Linux uses for ru_maxrss, so
// callers scale it themselves.
struct ChildResult {
  int status = -1;
  double wallSeconds = 0, cpuSeconds = 0;
  long peakKilobytes = 0;
  double firstLineSeconds = -1;  // from the start until the first line on standard output
  std::string output;
};

// Runs `body` in a child process (or execs `argv` when given), with standard output on a pipe.
ChildResult RunChild(const std::function<int()>& body, std::vector<std::string> argv = {},
                     const std::string& workDir = "") {
  // Only standard output goes through this pipe. Standard error is inherited, so a child's
  // diagnostics reach the console and never mix with the output that callers parse.
  int out[2];
  if (pipe(out) != 0) {
    std::abort();
  }
  // The clock starts before the fork, so both the wall time and the first-line time include
  // creating the process and, for a command, its exec.
  const auto started = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDONLY);
    // With /dev/null as standard input, a child that reads its input sees end of file at once and
    // can neither block on the terminal nor consume what was typed for the bench.
    dup2(null, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    // A failed chdir shows up as exit status 71 and a failed exec as 127. Both reach the parent as
    // an ordinary nonzero status, so the callers' status checks catch them.
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) {
      _exit(71);
    }
    // _exit skips the exit handlers and the flushing of stdio buffers that the child copied from
    // its parent. A body that prints must therefore call fflush itself before it returns, or its
    // output is lost.
    if (argv.empty()) {
      _exit(body());
    }
    // The pointers refer to this function's own copy of argv, and the list ends with the null
    // pointer that execv requires. execv does not search PATH, so the first element has to be a
    // path to the program.
    std::vector<char*> args;
    for (std::string& arg : argv) {
      args.push_back(arg.data());
    }
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent must give up its copy of the write end. While any copy is open, read never reports
  // end of file and the loop below would wait forever after the child had ended.
  close(out[1]);
  ChildResult result;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
    // The time is taken when the chunk holding the first newline arrives, and only once, because
    // the value is no longer negative afterwards. Later chunks are just appended.
    if (result.firstLineSeconds < 0 && std::find(buffer, buffer + n, '\n') != buffer + n) {
      result.firstLineSeconds = Seconds(Clock::now() - started);
    }
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  rusage usage{};
  // wait4 reaps this one child and returns its own resource usage, which also covers descendants
  // that it waited for. getrusage for children would add up every child the bench has run so far.
  wait4(child, &status, 0, &usage);
  result.wallSeconds = Seconds(Clock::now() - started);
  // A normal exit keeps its code. A death by signal becomes 128 plus the signal number, as in a
  // shell, so SIGABRT (6) gives 134 and cannot be mistaken for success.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  result.peakKilobytes = usage.ru_maxrss;
  return result;
}

// A file name on tmpfs, where a file's pages are memory, as a kept body's are; empty when
// /dev/shm is not tmpfs.
std::string MemoryFilePath() {
  struct statfs fs {};
  // The file system type is checked, not just the path: on a disk-backed /dev/shm, curl's write
  // would measure something other than memory.
  if (statfs("/dev/shm", &fs) != 0 || fs.f_type != TMPFS_MAGIC) {
    return "";
  }
  // The process id in the name keeps two benches running at once from writing to the same file.
  return "/dev/shm/conncheck-bench-" + std::to_string(getpid());
}

// Reads pairs of a name and a number until one does not parse. A file that cannot be opened gives
// an empty map, and callers that index it with [] then see 0 for the figure they ask for.
std::map<std::string, double> ReadUsage(const std::string& path) {
  std::map<std::string, double> values;
  std::ifstream in(path);
  std::string key;
  for (double value; in >> key >> value;) {
    values[key] = value;
  }
  return values;
}

// The 21 requests of a run: the 17 addresses, then the four tile streams with their header.
std::vector<std::string> RequestList() {
  std::vector<std::string> specs(kConnectionTestAddresses.begin(), kConnectionTestAddresses.end());
  // One generator serves all four places, so each takes the next number of the same sequence. Only
  // the longitude is shifted; the latitude stays as listed.
  LinearCongruentialRandom generator;
  const double places[][2] = {{52.373, 4.878}, {52.075, 4.301}, {52.908, 4.488}, {51.4398, 5.4766}};
  for (const auto& place : places) {
    TestLocation location;
    location.latitude = place[0];
    location.longitude = place[1] + RandomOffset(generator.Next());
    // The address and its header are joined by '|' into one string, so every request remains a
    // single argument when the list is appended to the curl command.
    specs.push_back(TileStreamUrl(location) + "|CorvaneVersion: 9.0");
  }
  return specs;
}

// One line of a table: a figure, what it is compared with, their ratio, and the goal with
// whether the figure met it.
struct Row {
  // All cells are text already formatted, and an empty one leaves its column blank, as in rows
  // that have no reference. The missed flag is decided by whoever builds the row, from the
  // unrounded figures.
  std::string measure, value, reference, ratio, goal;
  bool missed = false;
};

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A figure and its goal: the ratio of `value` to `reference` at most (or at least) `limit`.
Row Compared(std::string measure, double value, double reference, int decimals,
             const char* goal = "", double limit = 0) {
  // The ratio is taken before rounding, so a goal is judged on the real figures. With 2.2 against
  // 2.0 and "<=" 1.05 the ratio is 1.10 and the goal is missed; a ratio equal to the limit meets
  // it. With the default empty goal nothing can be missed and the goal column stays blank.
  const double ratio = value / reference;
  const std::string op(goal);
  const bool missed = (op == "<=" && ratio > limit) || (op == ">=" && ratio < limit);
  return {std::move(measure),
          Fixed(value, decimals),
          Fixed(reference, decimals),
          Fixed(ratio, 2),
          op.empty() ? "" : op + " " + Fixed(limit, 2),
          missed};
}

// What a run's log says: the transfers' own time, and the median connect and TLS phases of its
// HTTPS checks (the four tile streams among them).
struct LogFigures {
  // The units differ: the transfers' sum is in seconds, to be subtracted from a wall time, while
  // the two phases are in milliseconds as the tables show them.
  double transferSeconds = 0;
  double connectMs = 0, tlsMs = 0;
};

// Holds the setting that the measurements share: a temporary directory with the program's copy in
// bin, a work directory with the CA bundle, and the test certificates. Each public measuring
// method runs its children, checks them with Expect and appends finished rows to the caller's
// list. A method that changes the shared bundle puts it back before it returns, so the methods can
// run in any order or alone.
class Bench {
 public:
  Bench(int runs, std::string conncheck, std::string simnet, std::string windowsPackage)
      : runs_(runs), conncheck_(std::move(conncheck)), simnet_(std::move(simnet)) {
    // The test certificates are made for the host name of every address the program checks; a name
    // left out would fail verification in the HTTPS runs.
    std::vector<std::string> names;
    for (std::string_view address : kConnectionTestAddresses) {
      names.push_back(HostOf(address));
    }
    pki_ = WriteTestPki(dir_.path(), names);
    std::filesystem::create_directories(dir_.File("bin"));
    std::filesystem::create_directories(dir_.File("work"));
    // The program runs from a copy because its log is looked for in the program's own folder. The
    // copy keeps logs inside the temporary directory and lets FiguresFromLog insist on finding
    // exactly one.
    std::filesystem::copy_file(conncheck_, dir_.File("bin") + "/conncheck");
    // A bundle of real size: the test authority in front of the system's authorities, so that
    // reading the bundle costs what it costs on a user's machine.
    WriteFile(dir_.File("work") + "/cacert.pem",
              ReadFile(pki_.caFile) + ReadFile("/etc/ssl/certs/ca-certificates.crt"));
#ifdef WINDOWS_PACKAGE
    // The Windows package as a user unpacks it; its program runs under Wine.
    if (!windowsPackage.empty()) {
      // Set in the bench's own environment, so every child forked later inherits it, the Wine runs
      // among them.
      setenv("WINE_TEMPLATE", WINE_TEMPLATE, 1);
      const ChildResult unzip =
          RunChild(nullptr, {"/usr/bin/unzip", "-q", windowsPackage, "-d", dir_.File("windows")});
      Expect(unzip.status == 0, "unzip of the Windows package");
      // The loop keeps the last entry it sees, which is the right one only while the archive
      // unpacks to a single folder. The check for conncheck.exe below stops the bench if it picked
      // something else.
      for (const auto& entry : std::filesystem::directory_iterator(dir_.File("windows"))) {
        windowsBin_ = entry.path().string();  // the package's one folder
      }
      Expect(std::filesystem::exists(windowsBin_ + "/conncheck.exe"),
             "conncheck.exe in the Windows package");
    }
#else
    (void)windowsPackage;
#endif
  }

  // The Linux program's TLS phase at 0 ms round trip with a bundle of the public authorities
  // (the whole run's) against one with a bundle of one authority, the test's, in the same run:
  // what the bundle adds to every HTTPS check's handshake. Within 3 ms: the phase is the
  // handshake's alone.
  void BundleTls(std::vector<Row>* bundleRows) {
    const std::string bundle = dir_.File("work") + "/cacert.pem";
    // The full bundle is kept in memory, because the file is overwritten in every round and has to
    // be written back for each public run and once more at the end.
    const std::string full = ReadFile(bundle);
    const std::vector<std::string> args = SimnetArgs(0);
    std::vector<double> publicTls, oneTls;
    // The two bundles alternate within each round instead of running in two blocks, so a slow
    // change in the machine's load falls on both sets of figures alike.
    for (int run = 0; run < runs_; ++run) {
      WriteFile(bundle, full);
      publicTls.push_back(RunProgram(args, LinuxProgram(), dir_.File("bin")).log.tlsMs);
      WriteFile(bundle, ReadFile(pki_.caFile));
      oneTls.push_back(RunProgram(args, LinuxProgram(), dir_.File("bin")).log.tlsMs);
    }
    // The last round leaves the one-authority bundle in place. Without this write every later
    // whole run would measure the small bundle.
    WriteFile(bundle, full);
    const double difference = Median(publicTls) - Median(oneTls);
    bundleRows->push_back(Compared("0 ms round trip: TLS phase, median of the HTTPS checks (ms)",
                                   Median(publicTls), Median(oneTls), 2));
    // This goal is on a difference in milliseconds, not on a ratio, so the row is built by hand.
    // Medians of 6.5 and 4.0 give 2.50 and meet it; exactly 3 still does.
    bundleRows->push_back({"0 ms round trip: the bundle's part, the difference (ms)",
                           Fixed(difference, 2), "", "", "<= 3 ms", difference > 3});
  }

  // The TLS phase of both builds with a bundle of one certificate, the test authority's: what
  // the handshake costs without loading the user's 220 kB bundle.
  void SmallBundleTls(std::vector<Row>* windowsRows) {
#ifdef WINDOWS_PACKAGE
    const std::string bundle = dir_.File("work") + "/cacert.pem";
    const std::string full = ReadFile(bundle);
    // One write before the loop is enough here, since both programs start in the same work
    // directory and are meant to see the same small bundle. It is restored after the loop.
    WriteFile(bundle, ReadFile(pki_.caFile));
    std::vector<double> linuxTls, windowsTls;
    // Needs an unpacked Windows package: with windowsBin_ empty, the program's path would be just
    // "/conncheck.exe". Callers ask HasWindowsProgram first.
    const std::vector<std::string> args = SimnetArgs(0);
    for (int run = 0; run < runs_; ++run) {
      linuxTls.push_back(RunProgram(args, LinuxProgram(), dir_.File("bin")).log.tlsMs);
      windowsTls.push_back(RunProgram(args, WindowsProgram(), windowsBin_).log.tlsMs);
    }
    WriteFile(bundle, full);
    windowsRows->push_back(
        Compared("0 ms round trip, a bundle of one certificate: TLS phase, median (ms)",
                 Median(windowsTls), Median(linuxTls), 2));
#else
    (void)windowsRows;
#endif
  }

  // False when no package was given, and also in a build without WINDOWS_PACKAGE, where the
  // constructor ignores the package's name and the folder stays empty.
  bool HasWindowsProgram() const {
    return !windowsBin_.empty();
  }

  // simnet's command line up to the program: every host served on loopback, behind a relay
  // that holds each chunk `relayDelayMs` in each direction.
  std::vector<std::string> SimnetArgs(int relayDelayMs) const {
    // Every command built here names the same usage file, so its figures must be read before the
    // next run begins. The list ends with "--", and the caller appends the program to run and its
    // arguments.
    std::vector<std::string> args = {
        simnet_,
        "--http",
        "127.0.0.1:80",
        "--https",
        "127.0.0.1:443:" + pki_.serverCertFile + ":" + pki_.serverKeyFile,
        "--body-bytes",
        "2048",
        "--relay-delay-ms",
        std::to_string(relayDelayMs),
        "--usage",
        dir_.File("usage")};
    for (std::string_view address : kConnectionTestAddresses) {
      args.insert(args.end(), {"--host", HostOf(address) + "=127.0.0.1"});
    }
    args.push_back("--");
    return args;
  }

  // One run of a program (its path, or a runner and its path) in the simulated internet, from
  // the work directory, as a user starts it; every verdict must be green. Its log is in `folder`.
  struct ProgramRun {
    // These two come from the usage file, not from RunChild's own figures, because the process
    // RunChild starts is simnet, which would bring its own time and memory into the measurement.
    double wallSeconds = 0, peakKilobytes = 0;
    LogFigures log;
  };
  ProgramRun RunProgram(const std::vector<std::string>& args,
                        const std::vector<std::string>& program, const std::string& folder) {
    std::vector<std::string> command = args;
    command.insert(command.end(), program.begin(), program.end());
    // The exit status alone is not enough: the word "failed" anywhere in the console output also
    // rejects the run, so a partly red run cannot supply timings.
    const ChildResult run = RunChild(nullptr, command, dir_.File("work"));
    Expect(run.status == 0 && run.output.find("failed") == std::string::npos,
           ("a green run of " + program.back()).c_str());
    std::map<std::string, double> usage = ReadUsage(dir_.File("usage"));
    // FiguresFromLog also deletes the log it reads. Each run has to pass through it, or the next
    // one would find two logs in the folder and stop the bench.
    return {usage["wall_seconds"], usage["peak_kilobytes"], FiguresFromLog(folder)};
  }
  std::vector<std::string> LinuxProgram() const {
    return {dir_.File("bin") + "/conncheck"};
  }
#ifdef WINDOWS_PACKAGE
  std::vector<std::string> WindowsProgram() const {
    // The runner comes first and the program last. RunProgram relies on this order when it names
    // the last element in its failure message.
    return {WINE_RUN, windowsBin_ + "/conncheck.exe"};
  }
#endif

  // Measures one relay delay. Each round runs the Linux program, then the Windows program and the
  // trivial one when there is a package, then curl, so that all are timed under similar
  // conditions. The medians over the rounds become rows for one or both tables.
  void WholeRun(int relayDelayMs, std::vector<Row>* rows, std::vector<Row>* windowsRows) {
    const std::vector<std::string> args = SimnetArgs(relayDelayMs);
    std::vector<double> checkerWall, curlWall, checkerOverhead, curlOverhead, checkerPeak, curlPeak;
    std::vector<double> linuxTls, linuxConnect, windowsWall, wineStart, windowsTls, windowsConnect;
    for (int run = 0; run < runs_; ++run) {
      const ProgramRun linux = RunProgram(args, LinuxProgram(), dir_.File("bin"));
      checkerWall.push_back(linux.wallSeconds);
      checkerPeak.push_back(linux.peakKilobytes);
      // What remains of the wall time after the transfers, shared over the 21 requests and still
      // in seconds. A wall time of 2.5 s with 0.4 s of transfers gives 0.1 s, which the table
      // shows as 100.0 ms.
      checkerOverhead.push_back((linux.wallSeconds - linux.log.transferSeconds) / 21);
      linuxTls.push_back(linux.log.tlsMs);
      linuxConnect.push_back(linux.log.connectMs);
#ifdef WINDOWS_PACKAGE
      if (HasWindowsProgram()) {
        // The Windows program under Wine, with a Wine prefix and server of its own, then a
        // program that only returns, started the same way: what Wine alone costs.
        const ProgramRun windows = RunProgram(args, WindowsProgram(), windowsBin_);
        windowsWall.push_back(windows.wallSeconds);
        windowsTls.push_back(windows.log.tlsMs);
        windowsConnect.push_back(windows.log.connectMs);
        std::vector<std::string> command = args;
        command.insert(command.end(), {WINE_RUN, WINE_START_PROGRAM});
        // This uses RunChild directly because the trivial program leaves no log to read; only its
        // exit status and the wall time from the usage file matter.
        Expect(RunChild(nullptr, command, dir_.File("work")).status == 0,
               "a trivial program under Wine");
        wineStart.push_back(ReadUsage(dir_.File("usage"))["wall_seconds"]);
      }
#endif
      // the same 21 requests with the curl tool
      std::vector<std::string> command = args;
      // The script gets the file for its times first, then one argument for each request.
      command.insert(command.end(), {"/bin/sh", CURL_SEQUENCE_SCRIPT, dir_.File("times")});
      for (const std::string& request : RequestList()) {
        command.push_back(request);
      }
      const ChildResult curl = RunChild(nullptr, command, dir_.File("work"));
      Expect(curl.status == 0, "curl sequence");
      // Read straight after the curl run. The checker's figures lay under the same name before it,
      // and the next round's will replace these.
      const double curlWallSeconds = ReadUsage(dir_.File("usage"))["wall_seconds"];
      curlWall.push_back(curlWallSeconds);
      curlPeak.push_back(ReadUsage(dir_.File("usage"))["peak_kilobytes"]);
      double curlTransfers = 0;
      int curlCount = 0;
      std::ifstream times(dir_.File("times"));
      // Extraction stops at the first text that is not a number, so a broken or short times file
      // ends the loop early. The count check below then stops the bench before a too small sum can
      // inflate curl's overhead.
      for (double t; times >> t; ++curlCount) {
        curlTransfers += t;
      }
      Expect(curlCount == 21, "curl sequence: 21 transfers");
      curlOverhead.push_back((curlWallSeconds - curlTransfers) / 21);
    }
    // The relay holds a chunk once on the way out and once on the way back, so a delay of 10 is
    // labelled as a 20 ms round trip.
    const std::string rtt = std::to_string(2 * relayDelayMs) + " ms round trip";
    // The limit depends on the delay: with a round trip the checker may take up to 5% longer than
    // curl, without one it may not take longer at all.
    rows->push_back(Compared("Whole run, " + rtt + ": wall time (s)", Median(checkerWall),
                             Median(curlWall), 3, "<=", relayDelayMs > 0 ? 1.05 : 1.00));
    // The factor of 1000 turns seconds into milliseconds for the two cells only; the ratio does
    // not need it because it would cancel out.
    rows->push_back({"Whole run, " + rtt + ": cost per request beyond its transfer (ms)",
                     Fixed(1000 * Median(checkerOverhead), 1),
                     Fixed(1000 * Median(curlOverhead), 1),
                     Fixed(Median(checkerOverhead) / Median(curlOverhead), 2), ""});
    // Reported for the run without delay only, so the table gets one memory row although WholeRun
    // is called once for each delay. Dividing kilobytes by 1024 gives MiB.
    if (relayDelayMs == 0) {
      rows->push_back({"Whole run: peak memory (MiB; curl: its largest process)",
                       Fixed(Median(checkerPeak) / 1024, 1), Fixed(Median(curlPeak) / 1024, 1),
                       Fixed(Median(checkerPeak) / Median(curlPeak), 2), ""});
    }
    // No Windows runs were made, so there is nothing to compare. Going on would add rows built
    // from the 0 that Median returns for an empty list.
    if (windowsWall.empty()) {
      return;
    }
    const double start = Median(wineStart);
    windowsRows->push_back(
        Compared(rtt + ": whole run (s)", Median(windowsWall), Median(checkerWall), 3));
    windowsRows->push_back(
        {rtt + ": Wine's own start, a program that only returns (s)", Fixed(start, 3), "", "", ""});
    // Wine's start is subtracted as a median from a median, not run by run. With 3.4 s for the
    // Windows run, 1.2 s for the start and 1.1 s on Linux, the row shows 2.2 s and a ratio of
    // 2.00, inside the limit of 3.
    windowsRows->push_back(Compared(rtt + ": whole run less Wine's start (s)",
                                    Median(windowsWall) - start, Median(checkerWall), 3, "<=", 3));
    windowsRows->push_back(Compared(rtt + ": TLS phase, median of the HTTPS checks (ms)",
                                    Median(windowsTls), Median(linuxTls), 2, "<=", 2));
    windowsRows->push_back(Compared(rtt + ": connect phase, median of the HTTPS checks (ms)",
                                    Median(windowsConnect), Median(linuxConnect), 2));
  }

  void LargeBody(std::vector<Row>* rows) {
    constexpr std::uint64_t kBytes = 1ull << 30;
    TestHttpServer server;
    // A 64 KiB pattern is repeated to make up the whole body, so the server never holds 1 GiB
    // itself. It is static so that the handler lambdas, which capture nothing, can use it.
    static const std::string block = [] {
      std::string b(1 << 16, '\0');
      for (std::size_t i = 0; i < b.size(); ++i) {
        b[i] = static_cast<char>('a' + i % 26);
      }
      return b;
    }();
    server.routes().Get("/large", [](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(
          kBytes, "application/octet-stream",
          [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // The offset is mapped into the block and each write stops at the block's end; the
            // library asks again from the new offset. At offset 70000, at is 4464 and at most
            // 61072 bytes are sent.
            const std::size_t at = offset % block.size();
            return sink.write(block.data() + at, std::min(length, block.size() - at));
          });
    });
    Expect(server.Start(), "large body server");
    const std::string url = server.Url("/large");
    std::vector<double> jobSeconds, curlSeconds, curlNullSeconds, peakRatio;
    const std::string memoryFile = MemoryFilePath();
    Expect(!memoryFile.empty(), "finding tmpfs at /dev/shm");
    for (int run = 0; run < runs_; ++run) {
      // The job gets a process of its own in every round, so its peak memory is that of one
      // download and not of whatever earlier rounds allocated.
      const ChildResult job = RunChild([&] {
        auto download = std::make_shared<OSM::Download>(Utf8ToUtf16(url));
        const auto started = Clock::now();
        // Only Run is timed here, inside the child, so the fork is left out. The figure travels to
        // the parent as one line of text, flushed because the child leaves through _exit.
        download->Run();
        std::printf("%.6f\n", Seconds(Clock::now() - started));
        std::fflush(stdout);
        // A job that ended short of the full size must not count as a fast one, so the byte count
        // is checked along with the state. The message goes to standard error because standard
        // output carries the figure.
        if (download->state.load() != DownloadState::Completed ||
            download->sink.byteCount != kBytes) {
          std::fprintf(stderr, "job ended with code %d (%s) after %llu bytes\n",
                       download->resultCode, download->errorText.c_str(),
                       static_cast<unsigned long long>(download->sink.byteCount));
          return 1;
        }
        return 0;
      });
      Expect(job.status == 0, "1 GiB download job");
      // Parsed only after the status check, since std::stod throws when the output holds no
      // number.
      jobSeconds.push_back(std::stod(job.output));
      // Kilobytes times 1024 over the body's bytes: a peak of 2097152 kB for the 1 GiB body gives
      // 2.00, the largest value that still meets the goal.
      peakRatio.push_back(static_cast<double>(job.peakKilobytes) * 1024 /
                          static_cast<double>(kBytes));
      // The job keeps the body in memory; so does curl writing to a file on tmpfs, whose pages
      // are memory too. Writing to /dev/null keeps nothing and is shown for scale only.
      const ChildResult curlToMemory = RunChild(nullptr, {CURL_TOOL, "-s", "-o", memoryFile, url});
      Expect(curlToMemory.status == 0, "curl -o a file on tmpfs");
      curlSeconds.push_back(curlToMemory.wallSeconds);
      // Deleting the file gives its tmpfs pages back. Left in place, they would hold 1 GiB of
      // memory during the next round's job.
      std::remove(memoryFile.c_str());
      const ChildResult curlToNothing =
          RunChild(nullptr, {CURL_TOOL, "-s", "-o", "/dev/null", url});
      Expect(curlToNothing.status == 0, "curl -o /dev/null");
      curlNullSeconds.push_back(curlToNothing.wallSeconds);
    }
    server.Stop();
    // Turns a set of times into MiB/s through their median: 0.5 s for 1 GiB is 2048. Since higher
    // is better here, a ratio above 1 means the job was faster than curl, the reverse of the time
    // rows.
    const auto rate = [&](const std::vector<double>& seconds) {
      return kBytes / Median(seconds) / (1 << 20);
    };
    rows->push_back(
        Compared("1 GiB body over loopback, kept in memory: throughput (MiB/s; curl: "
                 "to a file on tmpfs)",
                 rate(jobSeconds), rate(curlSeconds), 0));
    rows->push_back(
        Compared("1 GiB body over loopback: throughput (MiB/s; curl: to /dev/null, "
                 "keeping nothing)",
                 rate(jobSeconds), rate(curlNullSeconds), 0));
    rows->push_back({"1 GiB body: job's peak memory / body size", Fixed(Median(peakRatio), 2), "",
                     "", "<= 2", Median(peakRatio) > 2});
  }

  // The body's digest: one download job's own figures (curl's total time, which the log's
  // Total Time line shows, and the milliseconds of its Completed line, read from its log) and
  // Run's whole time, with the digest and without it, on one loopback server, the two runs of
  // each pair in turn in either order.
  void BodyDigest(std::vector<Row>* rows) {
    constexpr std::uint64_t kBytes = 1ull << 30;
    TestHttpServer server;
    static const std::string block = [] {
      std::string b(1 << 16, '\0');
      for (std::size_t i = 0; i < b.size(); ++i) {
        b[i] = static_cast<char>('a' + i % 26);
      }
      return b;
    }();
    server.routes().Get("/large", [](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(
          kBytes, "application/octet-stream",
          [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const std::size_t at = offset % block.size();
            return sink.write(block.data() + at, std::min(length, block.size() - at));
          });
    });
    server.routes().Get("/small", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string(2048, 'x'), "text/plain");
    });
    Expect(server.Start(), "digest bench server");
    struct Figures {
      // The child prints the first and third of these on its output line; the second is filled in
      // by the parent from the log.
      double totalSeconds = 0, completedMs = 0, wholeSeconds = 0;
    };
    // Jobs in a process of its own (fresh memory, as the program's run has), each logging into a
    // folder of its own: the medians of their figures.
    int folders = 0;
    const auto jobs = [&](const std::string& path, bool digest, int times) {
      // The counter gives each call an empty folder, so the lines counted below can only come from
      // this call's jobs.
      const std::string folder = dir_.File("digest-" + std::to_string(++folders));
      std::filesystem::create_directory(folder);
      const ChildResult child = RunChild([&] {
        // The log is opened in the child, after the fork, so each batch writes to its own log and
        // the bench process keeps its logging as it was.
        OpenLogFile(folder + "/");
        std::vector<double> total, whole;
        for (int i = 0; i < times; ++i) {
          auto download = std::make_shared<OSM::Download>(Utf8ToUtf16(server.Url(path)));
          // Has to be set before Run, which does the whole download in this one call.
          download->digestBody = digest;
          const auto started = Clock::now();
          download->Run();
          whole.push_back(Seconds(Clock::now() - started));
          total.push_back(download->totalTime);
          if (download->state.load() != DownloadState::Completed) {
            return 1;
          }
        }
        std::printf("%.6f %.6f\n", Median(total), Median(whole));
        std::fflush(stdout);
        return 0;
      });
      Expect(child.status == 0, "digest bench job");
      Figures figures;
      std::istringstream(child.output) >> figures.totalSeconds >> figures.wholeSeconds;
      std::vector<double> completed;
      std::size_t digests = 0;
      // The time is taken only from lines that report a single try. A job that needed another try
      // does not match, so the count falls short of times and the check below stops the bench
      // instead of averaging in a retry.
      for (const std::string& file : LogFilesIn(folder)) {
        for (const std::string& line : ReadLines(folder + "/" + file)) {
          const std::string message = WithoutTimestamp(line);
          const std::string lead = "+++Download Completed with 1 try(tries) in ";
          if (message.rfind(lead, 0) == 0) {
            // std::stod reads the number right after the lead and stops at the text that follows
            // it, so the rest of the line does not matter.
            completed.push_back(std::stod(message.substr(lead.size())));
          }
          digests += message.rfind("+++Download Body SHA-256: ", 0) == 0 ? 1 : 0;
        }
      }
      Expect(completed.size() == static_cast<std::size_t>(times), "the jobs' Completed lines");
      // Confirms that digestBody really took effect: as many digest lines as jobs when it is on,
      // and none when it is off. Otherwise the two sides of the comparison could be the same work.
      Expect(digests == (digest ? completed.size() : 0), "a digest line for each job with one");
      figures.completedMs = Median(completed);
      return figures;
    };
    // Indexed directly by the bool, false being 0 and true 1.
    std::vector<Figures> large[2], small[2];  // [1]: with the digest
    for (int run = 0; run < runs_; ++run) {
      // Even rounds go with the digest first and odd rounds without it first, so an advantage of
      // running first or second falls on both sides in turn.
      for (const bool digest : {run % 2 == 0, run % 2 != 0}) {
        large[digest].push_back(jobs("/large", digest, 1));
        // A 2 kB transfer is too short to judge from one sample, so the child runs 50 and returns
        // their median. The table then shows the median of those medians over the rounds.
        small[digest].push_back(jobs("/small", digest, 50));
      }
    }
    server.Stop();
    const auto median = [](const std::vector<Figures>& figures, double Figures::*field) {
      std::vector<double> values;
      for (const Figures& f : figures) {
        values.push_back(f.*field);
      }
      return Median(values);
    };
    // Takes the pair of lists and puts the one with the digest as the value and the one without as
    // the reference, so a ratio above 1 is what the digest adds. The scale turns seconds into
    // milliseconds for the small body.
    const auto compare = [&](const std::string& measure, const std::vector<Figures>* figures,
                             double Figures::*field, double scale, int decimals) {
      rows->push_back(Compared(measure, median(figures[1], field) * scale,
                               median(figures[0], field) * scale, decimals));
    };
    compare("1 GiB body over loopback: the log's Total Time, unrounded (s)", large,
            &Figures::totalSeconds, 1, 3);
    compare("1 GiB body over loopback: the log's Completed line (ms)", large, &Figures::completedMs,
            1, 0);
    compare("1 GiB body over loopback: the job's whole time, its last line written (s)", large,
            &Figures::wholeSeconds, 1, 3);
    compare("2 kB body over loopback: the log's Total Time, unrounded (ms, median of 50)", small,
            &Figures::totalSeconds, 1000, 3);
    compare("2 kB body over loopback: the job's whole time (ms, median of 50)", small,
            &Figures::wholeSeconds, 1000, 3);
  }

  void Waiting(std::vector<Row>* rows) {
    TestHttpServer server;
    server.routes().Get("/wait", [](const httplib::Request&, httplib::Response& response) {
      // Nothing is sent before the 5 s are over, so nearly all the client's time is idle waiting,
      // and the CPU time measured is what that waiting costs.
      std::this_thread::sleep_for(std::chrono::seconds(5));
      response.set_content("late", "text/plain");
    });
    Expect(server.Start(), "waiting server");
    const std::string url = server.Url("/wait");
    std::vector<double> checkerCpu, curlCpu;
    // At most three rounds whatever --runs says: each one waits 5 s for the job and 5 s for curl,
    // so three already take about 30 s.
    for (int run = 0; run < std::min(runs_, 3); ++run) {
      // The program's own path: the manager starts the job, the driver polls it.
      const ChildResult job = RunChild([&] {
        OSM::DownloadManager manager;
        auto download = manager.Add(url, {}, "");
        manager.Update();
        const bool completed = WaitForDownload(download) == DownloadState::Completed;
        std::fflush(stdout);
        return completed ? 0 : 1;
      });
      // The wall time shows that the job really sat through the wait. An answer that came early
      // would make its CPU time look good for the wrong reason.
      Expect(job.status == 0 && job.wallSeconds >= 5, "waiting job");
      checkerCpu.push_back(job.cpuSeconds);
      const ChildResult curl = RunChild(nullptr, {CURL_TOOL, "-s", "-o", "/dev/null", url});
      curlCpu.push_back(curl.cpuSeconds);
    }
    server.Stop();
    // curl's CPU time can be too small to register, so the divisor is held at 1 ms or more: 0.010
    // s against 0 then gives a ratio of 10.00 instead of a division by zero. The goal is on the
    // CPU time itself, not on the ratio.
    rows->push_back({"Answer after 5 s: CPU time of the process (s)", Fixed(Median(checkerCpu), 3),
                     Fixed(Median(curlCpu), 3),
                     Fixed(Median(checkerCpu) / std::max(Median(curlCpu), 1e-3), 2), "< 0.05 s",
                     Median(checkerCpu) >= 0.05});
  }

  void StartUp(std::vector<Row>* rows) {
    // Offline (a network namespace of its own with nothing in it), so that nothing leaves the
    // machine; the first line comes before any transfer anyway.
    std::vector<double> checker, curl;
    // At least ten rounds even when --runs asks for fewer, because a start takes so little time
    // that single samples scatter widely.
    for (int run = 0; run < std::max(runs_, 10); ++run) {
      const ChildResult c =
          RunChild(nullptr, {"/usr/bin/unshare", "--net", "--", dir_.File("bin") + "/conncheck"},
                   dir_.File("work"));
      checker.push_back(c.firstLineSeconds);
      // curl starts through the same unshare command, so its cost is in both figures. The file URL
      // needs no network, and curl itself turns the escaped \n of its -w format into the newline
      // that stops the first-line clock; without it the figure would stay at -1.
      const ChildResult t =
          RunChild(nullptr, {"/usr/bin/unshare", "--net", "--", CURL_TOOL, "-s", "-o", "/dev/null",
                             "-w", "first line\\n", "file:///dev/null"});
      curl.push_back(t.firstLineSeconds);
    }
    rows->push_back({"Start-up: exec to first console line (ms)", Fixed(1000 * Median(checker), 1),
                     Fixed(1000 * Median(curl), 1), Fixed(Median(checker) / Median(curl), 2), ""});
  }

 private:
  // Ends the whole bench with status 1 at the first condition that does not hold. The tables are
  // printed only at the end of main, so a run that fails here prints none of them.
  static void Expect(bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "conncheck_bench: %s failed\n", what);
      std::exit(1);
    }
  }

  // The figures of the one log in `directory`, read as conncheck-report reads it; then the log
  // is removed, so that the next run's is the only one.
  static LogFigures FiguresFromLog(const std::string& directory) {
    const std::vector<std::string> files = LogFilesIn(directory);
    Expect(files.size() == 1, "one log beside the program");
    const std::string path = directory + "/" + files[0];
    // The file is read whole into memory before it is removed, so the checks below work on the
    // parsed copy.
    const report::LogFile log = report::ReadLog(ReadFile(path));
    std::filesystem::remove(path);
    // The count of 21 matches the divisor in WholeRun and the number of curl requests; a log with
    // fewer checks would make the cost per request wrong.
    Expect(log.error.empty() && log.runs.size() == 1 && log.runs[0].checks.size() == 21,
           "a log of one run of 21 checks");
    LogFigures figures;
    std::vector<double> connect, tls;
    for (const report::Check& check : log.runs[0].checks) {
      Expect(check.verdict == report::Verdict::kSuccess, "every check green in the log");
      // Every check adds to the transfer time, plain HTTP ones included, while only HTTPS checks
      // enter the phase medians, since the others have no TLS phase to measure.
      figures.transferSeconds += static_cast<double>(check.elapsedMs) / 1000;
      if (check.url.starts_with("https://")) {
        const report::Phases phases = report::FactsOf(check, 1, false).phases;
        connect.push_back(phases.connectMs);
        tls.push_back(phases.tlsMs);
      }
    }
    figures.connectMs = Median(connect);
    figures.tlsMs = Median(tls);
    return figures;
  }

  int runs_;
  std::string conncheck_, simnet_;
  std::string windowsBin_;  // the Windows program's folder, when there is one
  TempDir dir_;
  // Filled in the constructor's body. Its files are written under dir_, so they last only as long
  // as that directory.
  TestPki pki_;
};

// How the Windows figures are made, and where the Windows program's extra time goes (traced
// once with strace; docs/windows.md has the traced figures).
constexpr const char* kWindowsNotes =
    "- The Windows program under Wine: conncheck.exe from the Windows package, run by\n"
    "  test/support/wine/wine_run.sh (a Wine prefix and Wine server of its own) in the same "
    "namespace,\n"
    "  servers, relay and CA bundle as the Linux program, right after it. Wine's own start is a\n"
    "  Windows program that only returns, run the same way in the same run; it is subtracted from\n"
    "  the Windows whole run. The TLS phase is pre transfer minus connect, the connect phase the\n"
    "  connect time (name lookup included), each the median over the 17 HTTPS checks of a run's\n"
    "  log, read as conncheck-report reads it. The one-certificate rows give the program only the\n"
    "  test authority as its bundle.\n"
    "- Where the rest goes. Connect phase: libcurl on Windows looks a name up on a thread of its\n"
    "  own, started for each transfer and woken through a pair of loopback TCP sockets made for\n"
    "  each lookup (Windows has no socketpair). Under Wine every socket call is made by the Wine\n"
    "  server for the program, and a thread start goes through the server too: traced, the socket\n"
    "  pair and the thread's start take about half of the Windows connect phase, the lookup and\n"
    "  the connection the rest, against about 1 ms for all of it on Linux. The work is libcurl's\n"
    "  on any Windows; its cost here is Wine's. TLS phase: with one certificate the two builds\n"
    "  differ by a few milliseconds; the rest is the 220 kB bundle, read in about 57 system calls\n"
    "  and then parsed by OpenSSL (about 145 certificates), work that takes about twice as long\n"
    "  under Wine as on Linux. How long Windows itself takes for it was not measured here.\n";

// A Markdown table of rows; a goal that was missed is marked.
std::string TableText(const std::array<const char*, 2>& columns, const std::vector<Row>& rows) {
  // The columns name the two sides being compared; the other three headings are the same in every
  // table. Cells are written as they are, so a '|' in a measure's text would split its row.
  std::ostringstream text;
  text << "| Measure | " << columns[0] << " | " << columns[1]
       << " | ratio | goal |\n|---|---:|---:|---:|---|\n";
  for (const Row& row : rows) {
    text << "| " << row.measure << " | " << row.value << " | " << row.reference << " | "
         << row.ratio << " | " << row.goal << (row.missed ? " **missed**" : "") << " |\n";
  }
  return text.str();
}

std::string MachineText() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string model = "unknown CPU";
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) {
      // The value follows a colon and one space, so skipping two characters from the colon leaves
      // just the name. The loop stops at the first processor, and a system without such a line
      // keeps "unknown CPU".
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  utsname system{};
  uname(&system);
  return model + ", " + std::to_string(std::thread::hardware_concurrency()) + " cores, Linux " +
         system.release;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::string out, only, windowsPackage;
  // Options are read in pairs of a name and a value. A last argument without a value is never
  // looked at, and an unknown option is skipped together with the value after it.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--runs") {
      // atoi returns 0 for text that is not a number, and the lower bound of 1 turns that, or a
      // negative count, into a single run. No median is then ever taken over nothing.
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (arg == "--out") {
      out = argv[i + 1];
    } else if (arg == "--only") {
      only = argv[i + 1];
    } else if (arg == "--windows") {
      windowsPackage = argv[i + 1];
    }
  }
  // Checked before Bench is built, so a refused start creates no directory, certificates or copy
  // of the program.
  if (geteuid() != 0) {
    std::fprintf(stderr, "conncheck_bench: run as root (it makes private network namespaces)\n");
    return 77;
  }
  // A client that closes its connection early would otherwise end the bench through SIGPIPE while
  // one of its own servers is writing. The ignored signal is inherited by the children too, also
  // across exec.
  signal(SIGPIPE, SIG_IGN);
  Bench bench(runs, CONNCHECK_BINARY, SIMNET_BINARY, windowsPackage);
  std::vector<Row> rows, windowsRows, bundleRows;
  // An empty --only selects every group. A name that matches none selects nothing, and the report
  // then has its headings and an empty first table.
  const auto selected = [&](const char* name) { return only.empty() || only == name; };
  if (selected("whole")) {
    // Progress goes to standard error, so standard output carries only the finished report and can
    // be redirected.
    std::fprintf(stderr, "whole run, no delay...\n");
    bench.WholeRun(0, &rows, &windowsRows);
    std::fprintf(stderr, "whole run, 20 ms round trip...\n");
    bench.WholeRun(10, &rows, &windowsRows);
    std::fprintf(stderr, "TLS phase, the public bundle against one authority...\n");
    bench.BundleTls(&bundleRows);
    if (bench.HasWindowsProgram()) {
      std::fprintf(stderr, "TLS phase with a bundle of one certificate...\n");
      bench.SmallBundleTls(&windowsRows);
    }
  }
  if (selected("large")) {
    std::fprintf(stderr, "1 GiB body...\n");
    bench.LargeBody(&rows);
  }
  // Kept apart from the main rows because the two columns mean something else here: with and
  // without the digest, not conncheck and curl.
  std::vector<Row> digestRows;
  if (selected("digest")) {
    std::fprintf(stderr, "the body's digest...\n");
    bench.BodyDigest(&digestRows);
  }
  if (selected("waiting")) {
    std::fprintf(stderr, "waiting 5 s...\n");
    bench.Waiting(&rows);
  }
  if (selected("startup")) {
    std::fprintf(stderr, "start-up...\n");
    bench.StartUp(&rows);
  }

  const std::time_t now = std::time(nullptr);
  // The report is built completely in memory, so the console and the --out file receive the same
  // text.
  std::ostringstream table;
  table << "# conncheck benchmarks\n\n"
        << "- Date: " << TimestampText("now", now) << "\n"
        << "- Machine: " << MachineText() << "\n"
        << "- libcurl: " << curl_version() << "\n"
        << "- Runs: median of " << runs << " (3 for the 5 s wait, 10 or more for start-up)\n\n"
        << TableText({"conncheck", "curl tool"}, rows);
  // The optional tables appear only when their measurements ran, so a run limited by --only has no
  // empty sections for them.
  if (!bundleRows.empty()) {
    table << "\n## The CA bundle in the Linux program's TLS phase\n\n"
          << TableText({"the public authorities", "one authority"}, bundleRows);
  }
  if (!digestRows.empty()) {
    table << "\n## The body's digest\n\n" << TableText({"with the digest", "without"}, digestRows);
  }
  if (!windowsRows.empty()) {
    table << "\n## The Windows program under Wine, against the Linux program\n\n"
          << TableText({"Windows, under Wine", "Linux"}, windowsRows);
  }
  table
      << "\nHow each figure is made:\n\n"
      << "- Whole run: conncheck, started as a user starts it, in a private network namespace "
         "where\n"
      << "  all 17 hosts are loopback servers (every verdict green), against the same 21 requests "
         "made\n"
      << "  one after another by `curl -s -o /dev/null` with the same headers, in the same "
         "namespace.\n"
      << "  The round trip comes from a relay in front of each server that holds every chunk 10 ms "
         "in\n"
      << "  each direction. Cost per request beyond its transfer: (wall time - the transfers' own\n"
      << "  time) / 21, the transfers' time from the log's Completed lines and from curl's\n"
      << "  time_total. The CA bundle is the test authority plus the system's bundle, as large as "
         "a\n"
      << "  user's.\n"
      << "- 1 GiB body: one download job, which keeps the body in memory, against the curl tool\n"
      << "  writing to a file on tmpfs (whose pages are memory too) and, for scale, to /dev/null\n"
      << "  (keeping nothing), on the same loopback server; peak memory is the job process's peak\n"
      << "  resident size. The throughputs carry no goal: a profile (perf) puts most of the job's\n"
      << "  time in the kernel's first touch of fresh memory (page faults, zeroing, charging)\n"
      << "  and in the copies of the in-memory stream, which doubles its buffer as the body\n"
      << "  grows: 2 GiB of fresh pages and 1 GiB copied again for a 1 GiB body. A file on tmpfs\n"
      << "  is written in place, its pages never zeroed first. The growing stream is how the\n"
      << "  program holds a body; the memory goal bounds what it costs.\n"
      << "- The body's digest: download jobs, each run in a process of its own and logging as\n"
      << "  the program does, their SHA-256 taken as the program takes it, against the same jobs\n"
      << "  told to take none (digestBody), on one loopback server, each pair in turn in either\n"
      << "  order. Total Time is curl's own figure, which the log's line shows rounded; the\n"
      << "  Completed line's milliseconds are read from the log; the whole time is Run's, from\n"
      << "  its start to its last line, the digest's own work included.\n"
      << "- Answer after 5 s: the job started by the manager and awaited as the driver does it; "
         "the\n"
      << "  CPU time is user plus system time of the whole process.\n"
      << "- Start-up: from fork to the first console line, both programs started offline.\n";
  // The notes explain only the Windows table, so they are added under the same condition as that
  // table.
  if (!windowsRows.empty()) {
    table << kWindowsNotes;
  }
  std::cout << table.str();
  if (!out.empty()) {
    // An existing file is replaced, not appended to.
    std::ofstream(out, std::ios::trunc) << table.str();
  }
  return 0;
}
