// The real conncheck executable, unchanged, in a simulated internet: the Linux build, and, when
// the build is given the Windows package, conncheck.exe from it under Wine, in the same tests.

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "../report/report_views.h"
#include "end_to_end_fixture.h"
#include "log/log_lines.h"
#include "process_runner.h"
#include "report/report.h"
#include "report/report_json.h"
#include "shared/addresses.h"
#include "shared/text.h"

namespace {

// Counts the opens of one file from its making on, whoever opens it, as the system reports them
// (inotify), on whatever path or mount the file is seen through.
class OpenCount {
 public:
  explicit OpenCount(const std::string& file) : watch_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // Closes too: the system merges an event into the one before it when both are the same and
    // unread, so opens alone would count as one however many they were.
    EXPECT_GE(watch_, 0);
    EXPECT_GE(inotify_add_watch(watch_, file.c_str(), IN_OPEN | IN_CLOSE), 0) << file;
  }
  ~OpenCount() { close(watch_); }
  OpenCount(const OpenCount&) = delete;
  OpenCount& operator=(const OpenCount&) = delete;

  // The opens since the last call.
  int Opens() {
    int opens = 0;
    alignas(inotify_event) char events[4096];
    // Each read takes at least one event of a bounded queue, so the loop ends.
    for (ssize_t got = read(watch_, events, sizeof events); got > 0;
         got = read(watch_, events, sizeof events)) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        opens += (event->mask & IN_OPEN) != 0 ? 1 : 0;
        EXPECT_EQ(0u, event->mask & IN_Q_OVERFLOW);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return opens;
  }

 private:
  int watch_;
};

TEST_P(ProgramTest, AllHostsReachableGivesGreenRunAndFullLog) {
  const RunResult run = RunInSimulatedInternet(AllHostsServed(), Options());
  EXPECT_EQ(0, run.status);
  ExpectConsole(run, {});

  ExpectGreenLog(run.log);
  ExpectReportMatchesLog(run, {});

  // What the servers received: each address once, in order, then the four tile requests.
  ASSERT_EQ(kAddresses.size() + kTilePaths.size(), run.requests.size());
  for (std::size_t i = 0; i < run.requests.size(); ++i) {
    const bool tile = i >= kAddresses.size();
    const std::string url = tile ? TileUrl(i - kAddresses.size()) : kAddresses[i];
    const std::string scheme = url.substr(0, url.find(':'));
    std::vector<std::string> want = {scheme + " GET " + HostOf(url) + " " + PathOf(url),
                                     "Accept: */*"};
    if (tile) {
      want.push_back("CorvaneVersion: 9.0");
    }
    want.push_back("Host: " + HostOf(url));
    std::vector<std::string> fields;
    for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
      end = run.requests[i].find('\t', start);
      fields.push_back(run.requests[i].substr(start, end - start));
    }
    EXPECT_EQ(want, fields) << "request " << i;  // no header more, none twice
  }
}

// The faults of one run, each at a host of its own, and what the log must show for each: the
// CURL error code and the HTTP status (unset where the test leaves it open).
struct FaultCase {
  std::string address;
  HostFault::Kind fault;
  std::optional<int> code;
  std::optional<int> httpStatus;  // for kAnswersStatus, also what the server answers
};
const FaultCase kFaultCases[] = {
    {"https://www.corvane.net", HostFault::kRefused, 7, 0},
    {"https://backup1.corvane.com", HostFault::kUnknownName, 6, {}},
    {"https://backup2.corvane.com", HostFault::kUntrustedAuthority, 60, {}},
    // An error status alone stays green.
    {"https://api.corvane.com", HostFault::kAnswersStatus, 0, 500},
    {"http://a.tile.openstreetmap.org", HostFault::kAnswersStatus, {}, 404},
};

TEST_P(ProgramTest, OnlyHostsThatFailShowRed) {
  Internet internet;
  std::set<std::string> failed;  // where no server answered
  for (const FaultCase& c : kFaultCases) {
    internet.faults.push_back({HostOf(c.address), c.fault, c.httpStatus.value_or(0)});
    if (c.fault != HostFault::kAnswersStatus) {
      failed.insert(c.address);
    }
  }
  const RunResult run = RunInSimulatedInternet(SimnetArgs(internet), Options());
  EXPECT_EQ(0, run.status);
  ExpectConsole(run, failed);

  std::map<std::string, std::string> codeByAddress;
  std::map<std::string, std::string> statusByAddress;
  std::string current;
  for (const std::string& line : run.log) {
    if (line.rfind("+++Download Start: ", 0) == 0) {
      current = line.substr(19);
    } else if (line.rfind("+++Download CURL error code: ", 0) == 0) {
      codeByAddress[current] = line.substr(29);
    } else if (line.rfind("+++Download HTTP Response: ", 0) == 0) {
      statusByAddress[current] = line.substr(27);
    }
  }
  for (const FaultCase& c : kFaultCases) {
    if (c.code) {
      EXPECT_EQ(std::to_string(*c.code), codeByAddress[c.address]) << c.address;
    }
    if (c.httpStatus) {
      EXPECT_EQ(std::to_string(*c.httpStatus), statusByAddress[c.address]) << c.address;
    }
  }
  ExpectReportMatchesLog(run, failed);
  const std::string summary =
      report_test::TextSummary({{"log", report::ReadLog(ReadFile(run.logPath))}}, false);
  for (const char* meaning :
       {"7 no connection (refused or unreachable)", "6 the host name could not be resolved",
        "60 the TLS handshake or the server's certificate failed"}) {
    EXPECT_NE(std::string::npos, summary.find(meaning)) << summary;
  }
}

// Where nothing answers, each check ends by its own limit, not the kernel's or the whole
// transfer's: two hosts behind a firewall that drops packets (their connections never stand, 20 s)
// and one server that accepts and never answers (no first byte, 30 s of silence) in one run, every
// other check green. The limits are the program's own, so the run takes about a minute and a
// quarter; each check's time is read from the log, whose figures are the program's, and the run's
// length from its first and last lines.
struct LimitCase {
  std::string address;
  HostFault::Kind fault;
  int limitMs;
  std::string account;  // libcurl's words for the limit, in the check's account
  std::string stage;    // the line of the report above the table that says it
};
// The two connections a firewall dropped share how they ended: one cause (composed: the engine's)
// whose evidence says the connection never stood; the silent server's is "also".
const LimitCase kLimitCases[] = {
    {"https://api.open-elevation.com", HostFault::kDropped, 20000,
     "Failed to connect to api.open-elevation.com port 443 after 20",
     "  2 checks: a time limit ran out: no connection in 20 s, 30 s silent or 360 s in all (code "
     "28): the connection never stood: nothing answered"},
    {"http://c.tile.openstreetmap.org", HostFault::kDropped, 20000,
     "Failed to connect to c.tile.openstreetmap.org port 80 after 20",
     "  2 checks: a time limit ran out: no connection in 20 s, 30 s silent or 360 s in all (code "
     "28): the connection never stood: nothing answered"},
    {"http://b.tile.openstreetmap.org", HostFault::kSilent, 30000,
     "Operation too slow. Less than 1 bytes/sec transferred the last 30 seconds",
     "also: Timed out: b.tile.openstreetmap.org connected but did not answer in time. (id: "
     "timed-out)"},
};

TEST_P(ProgramTest, ChecksThatNothingAnswersEndByTheirLimits) {
  Internet internet;
  std::set<std::string> failed;
  for (const LimitCase& c : kLimitCases) {
    internet.faults.push_back({HostOf(c.address), c.fault});
    failed.insert(c.address);
  }
  const RunResult run = RunInSimulatedInternet(SimnetArgs(internet), Options());
  // The run completes: every verdict, the tile test's too, and the final prompt.
  EXPECT_EQ(0, run.status);
  ExpectConsole(run, failed);
  ExpectReportMatchesLog(run, failed);

  // Each check's block in the log, by its address.
  std::map<std::string, std::vector<std::string>> blocks;
  std::string current;
  for (const std::string& line : run.log) {
    if (line.rfind("+++Download Start: ", 0) == 0) {
      current = line.substr(19);
    }
    blocks[current].push_back(line);
  }
  const std::regex ended(R"(\+\+\+Download failed! with 1 try\(tries\) in ([0-9]+) ms)");
  const std::regex total(R"(\+\+\+Download Total Time: ([0-9.]+) seconds)");
  for (const LimitCase& c : kLimitCases) {
    SCOPED_TRACE(c.address);
    const std::vector<std::string>& block = blocks[c.address];
    std::string shown;
    int elapsedMs = -1;
    double totalSeconds = -1;
    bool named = false;
    for (const std::string& line : block) {
      std::smatch m;
      if (std::regex_match(line, m, ended)) {
        elapsedMs = std::stoi(m[1].str());
      } else if (std::regex_match(line, m, total)) {
        totalSeconds = std::stod(m[1].str());
      }
      named = named || (line.rfind("== Info: ", 0) == 0 && line.find(c.account) != line.npos);
      if (line.find(c.account) != line.npos || line.rfind("+++Download CURL error", 0) == 0 ||
          line.rfind("+++Download Total Time", 0) == 0 ||
          line.rfind("+++Download failed", 0) == 0) {
        shown += "  " + line + "\n";
      }
    }
    EXPECT_NE(block.end(), std::find(block.begin(), block.end(), "+++Download CURL error code: 28"))
        << shown;
    EXPECT_TRUE(named) << "libcurl's account names the limit: " << c.account << "\n" << shown;
    // Its own limit ended it, not the kernel's (over two minutes) nor the whole transfer's.
    // libcurl's difference of two times (Curl_timediff in 7.88) adds the microseconds' part
    // divided toward zero, so it can reach a limit up to 1 ms before the job's own clock does
    // (19,999 ms seen under AddressSanitizer).
    EXPECT_GE(elapsedMs, c.limitMs - 1) << shown;
    EXPECT_LT(elapsedMs, c.limitMs + 3000) << shown;
    EXPECT_GE(totalSeconds, c.limitMs / 1000.0 - 0.05) << shown;
    EXPECT_LT(totalSeconds, c.limitMs / 1000.0 + 3) << shown;
    std::cout << "[ " << BuildName({GetParam(), 0}) << " / " << c.address << " ]\n" << shown;
  }

  // The run's length by the log's own clock: the three limits and the green checks' moments.
  const std::string logText = ReadFile(run.logPath);
  const std::regex stamp(R"((?:^|\n)\d{4}-\d\d-\d\d (\d\d):(\d\d):(\d\d))");
  std::vector<int> seconds;
  for (auto it = std::sregex_iterator(logText.begin(), logText.end(), stamp);
       it != std::sregex_iterator(); ++it) {
    seconds.push_back(std::stoi((*it)[1].str()) * 3600 + std::stoi((*it)[2].str()) * 60 +
                      std::stoi((*it)[3].str()));
  }
  ASSERT_FALSE(seconds.empty());
  const int length = (seconds.back() - seconds.front() + 86400) % 86400;
  EXPECT_GE(length, 70);
  EXPECT_LT(length, 90);
  std::cout << "[ " << BuildName({GetParam(), 0}) << " ] the run took " << length
            << " s by its log\n";

  // The report names the connections that never stood, none as refused, and the stall.
  const std::string text =
      report_test::TextSummary({{"log", report::ReadLog(ReadFile(run.logPath))}}, false);
  const std::string diagnosis = text.substr(0, text.find(" #  check"));
  EXPECT_NE(std::string::npos,
            diagnosis.find("Likely cause: 2 hosts (c.tile.openstreetmap.org, "
                           "api.open-elevation.com): the connection timed out: nothing "
                           "answered; every other check connects. (id: "
                           "connect.connect-timed-out.nobody.hosts)"))
      << diagnosis;
  for (const LimitCase& c : kLimitCases) {
    EXPECT_NE(std::string::npos, diagnosis.find("\n" + c.stage + "\n")) << diagnosis;
  }
  EXPECT_EQ(std::string::npos, diagnosis.find("refused")) << diagnosis;
  std::cout << diagnosis;
}

TEST_P(ProgramTest, Http2IsSpokenWhereTheServerOffersIt) {
  const RunResult run = RunWithHttp2Servers(Options());
  EXPECT_EQ(0, run.status);
  ExpectConsole(run, {});
  ExpectHttp2ForEveryHttpsTransfer(run.log);
}

TEST_P(ProgramTest, NoNetworkAtAllGivesAllRedAndEnds) {
  // The log goes beside the executable, in its folder named in three scripts.
  const RunResult run = RunCommand(Offline(ProgramCommand()), Options());
  EXPECT_EQ(0, run.status);
  ExpectConsole(run, AllChecks());
  EXPECT_TRUE(run.requests.empty());
  EXPECT_EQ(21, CountLines(run.log, "+++Download failed! with 1 try(tries) in "));
  EXPECT_EQ(17, CountLines(run.log, "+++ http"));
  EXPECT_EQ(1, CountLines(run.log, "+++Machine default route: IPv4 no, IPv6 no"));
  // No body came: each digest is of no bytes.
  EXPECT_EQ(21, CountLines(run.log, "+++Download Body SHA-256: " + Sha256Hex("")));
  ExpectReportMatchesLog(run, AllChecks());
  for (const std::string& name : kLocations) {
    EXPECT_EQ(1, CountLines(run.log, Banner(name)));
  }
  // No adapter up: the cause is the network, not the resolver, in both views.
  const std::vector<report::NamedLog> logs = {{"log", report::ReadLog(ReadFile(run.logPath))}};
  const std::string text = report_test::TextSummary(logs, false);
  const std::string cause = "This computer has no network connection: no network adapter is up";
  EXPECT_NE(std::string::npos, text.find("Likely cause: " + cause)) << text;
  EXPECT_NE(std::string::npos, text.find("adapters up beyond loopback 0")) << text;
  EXPECT_EQ(std::string::npos, text.find("No name resolves")) << text;
  EXPECT_NE(std::string::npos,
            report_test::HtmlReport(logs).find("<div class=\"diagnosis\"><p>" + cause));
  std::cout << "[ " << BuildName({GetParam(), 0}) << " / no adapter at all ]\n"
            << text.substr(0, text.find(" #  check"));
}

// The default route of each address family, as the machine's routing tables hold it: simnet's
// network has IPv4's alone; the routes are changed inside it before the program starts (an IPv6
// one through a router's link-local address, as a real network has, or straight out of the
// adapter). The network line says whether there is either, as before; the report reads each
// family's back.
TEST_P(ProgramTest, EachAddressFamilysDefaultRouteIsLogged) {
  const struct {
    const char* name;
    std::string routes;  // ip commands run in the network first
    std::string v4, v6, either;
  } kCases[] = {
      {"IPv4 alone", "", "yes", "no", "yes"},
      {"both", "ip -6 route add default via fe80::1 dev simnet0", "yes", "yes", "yes"},
      {"IPv6 alone", "ip route del default && ip -6 route add default dev simnet0", "no", "yes",
       "yes"},
      {"neither", "ip route del default", "no", "no", "no"},
  };
  // Wine 8.0, as Debian 12 ships it, shows no IPv6 default route in the IP helper's table,
  // whatever the network holds (a route through a router and one straight out of the adapter
  // alike): under it the Windows program sees none. On Windows the table is the system's. Its
  // IPv4 table holds Linux's routes.
  const bool noIpv6Table = GetParam() == Build::kWindows;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string v6 = noIpv6Table ? "no" : c.v6;
    const std::string either = noIpv6Table ? c.v4 : c.either;
    const std::vector<std::string> wrapper =
        c.routes.empty() ? std::vector<std::string>{}
                         : std::vector<std::string>{
                               "/bin/sh", "-c",
                               "PATH=/usr/sbin:/sbin:$PATH; " + c.routes + " && exec \"$@\"", "sh"};
    const RunResult run = RunInSimulatedInternet(AllHostsServed(), Options(), wrapper);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(1, CountLines(run.log, "+++Machine network: default route " + either + ", "))
        << ::testing::PrintToString(run.log);
    EXPECT_EQ(1, CountLines(run.log, "+++Machine default route: IPv4 " + c.v4 + ", IPv6 " + v6))
        << ::testing::PrintToString(run.log);
    const report::LogFile log = report::ReadLog(ReadFile(run.logPath));
    ASSERT_EQ(1u, log.runs.size());
    EXPECT_EQ(c.v4, log.runs[0].machine.defaultRouteV4);
    EXPECT_EQ(v6, log.runs[0].machine.defaultRouteV6);
    EXPECT_EQ(either, log.runs[0].machine.defaultRoute);
  }
}

TEST_P(ProgramTest, MissingCaBundleFailsHttpsOnly) {
  std::filesystem::remove(dir_.File("work") + "/cacert.pem");
  const RunResult run = RunInSimulatedInternet(AllHostsServed(), Options());
  EXPECT_EQ(0, run.status);
  ExpectConsole(run, HttpsChecks());
  EXPECT_EQ(17, CountLines(run.log, "+++Download CURL error code: 77"));
  EXPECT_EQ(4, CountLines(run.log, "+++Download CURL error code: 0"));
}

// Each cacert.pem a user's folder may hold, as the program meets it: every HTTPS check's verdict,
// code and text, and the machine line. A bundle the program cannot use fails every HTTPS check
// with libcurl's CA certificate error and nothing else (no other store is tried); nothing that is
// not a regular file is waited on (a FIFO without a writer); the run ends (a run that outlives its
// limit is killed, and its status shows it). The hosts' own authority in the system's store,
// where an inspecting product puts its own, never makes a check pass.
TEST_P(ProgramTest, EachCaBundleGivesItsVerdictsAndNoneWaits) {
  const std::string bundle = dir_.File("work") + "/cacert.pem";
  const std::string authority = ReadFile(pki_.caFile);
  const std::string other = MakeCertificateAuthority("Other Test CA", "Other Ltd").certificatePem;
  const std::string damaged =
      "-----BEGIN CERTIFICATE-----\nTm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n";
  const std::string padding(static_cast<std::size_t>(16 << 20), '#');
  const bool windows = GetParam() == Build::kWindows;
  // The system's store, as the simulated internet puts it in place of Debian's bundle: the
  // hosts' own authority, as an inspecting product puts its own there.
  const std::string systemStore = dir_.File("system-store.pem");
  WriteFile(systemStore, authority);
  OpenCount systemOpens(systemStore);
  struct Case {
    std::string name;
    std::function<void()> make;  // puts cacert.pem in place (the test's authority is there)
    int code;                    // every HTTPS check's
    std::string machine;         // how the machine line goes on after "cacert.pem: "
    std::vector<std::string> simnet = {};
  };
  const auto write = [&](const std::string& text) {
    return [&bundle, text] { WriteFile(bundle, text); };
  };
  const std::vector<Case> kCases = {
      {"the test's authority", [] {}, 0,
       std::to_string(authority.size()) + " bytes, 1 certificates, "},
      {"missing", [&] { std::filesystem::remove(bundle); }, 77, "cannot be read"},
      {"a FIFO, with no writer",
       [&] {
         std::filesystem::remove(bundle);
         ASSERT_EQ(0, mkfifo(bundle.c_str(), 0644));
       },
       77, "cannot be read"},
      {"a folder",
       [&] {
         std::filesystem::remove(bundle);
         std::filesystem::create_directory(bundle);
       },
       77, "cannot be read"},
      {"no certificate in it", write("not a certificate\n"), 77, "18 bytes, 0 certificates, "},
      {"a damaged block beside the authority", write(authority + damaged), 77,
       std::to_string(authority.size() + damaged.size()) + " bytes, 1 certificates, "},
      {"larger than any bundle", write(authority + padding), 77, "cannot be read"},
      {"another authority alone", write(other), 60,
       std::to_string(other.size()) + " bytes, 1 certificates, "},
      {"another authority, the hosts' own in the system's store",
       write(other),
       60,
       std::to_string(other.size()) + " bytes, 1 certificates, ",
       {"--system-ca", systemStore}},
      {"a user's bundle: the public authorities and the test's",
       [&] { WriteFile(bundle, ReadFile(SHIPPED_CA_BUNDLE) + authority); }, 0,
       std::to_string(std::filesystem::file_size(SHIPPED_CA_BUNDLE) + authority.size()) +
           " bytes, "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(bundle);
    WriteFile(bundle, authority);
    c.make();
    std::vector<std::string> simnet = AllHostsServed();
    simnet.insert(simnet.end(), c.simnet.begin(), c.simnet.end());
    const RunResult run = RunInSimulatedInternet(simnet, Options());
    // Never read by a transfer, whatever the system's store holds.
    EXPECT_EQ(0, systemOpens.Opens());
    EXPECT_EQ(0, run.status);
    ExpectConsole(run, c.code == 0 ? std::set<std::string>{} : HttpsChecks());
    EXPECT_EQ(c.code == 0 ? 21 : 17,
              CountLines(run.log, "+++Download CURL error code: " + std::to_string(c.code)));
    EXPECT_EQ(c.code == 0 ? 21 : 4, CountLines(run.log, "+++Download CURL error code: 0"));
    EXPECT_EQ(c.code == 77 ? 17 : 0,
              CountLines(run.log,
                         "+++Download CURL error: Problem with the SSL CA cert (path? access "
                         "rights?)"));
    // libcurl's own line (once for each of its tries to set the store up) names the bundle in
    // memory; the program's says which file and why.
    const int libcurlLines = CountLines(run.log, "== Info: error importing CA certificate blob");
    EXPECT_TRUE(c.code == 77 ? libcurlLines >= 17 : libcurlLines == 0) << libcurlLines;
    EXPECT_EQ(c.code == 77 ? 17 : 0,
              CountLines(run.log, std::string("== Info: ") + log_lines::kNoServerAuthorities));
    EXPECT_EQ(1, CountLines(run.log, "+++Machine CA bundle cacert.pem: " + c.machine));
    const auto line = std::find_if(run.log.begin(), run.log.end(), [](const std::string& l) {
      return l.rfind("+++Machine CA bundle", 0) == 0;
    });
    if (line != run.log.end()) {
      std::cout << "[ " << (windows ? "Windows" : "Linux") << " / " << c.name << " ]\n  "
                << line->substr(0, 160) << "\n";
    }
    // The first HTTPS check's account and verdict, for the reader of the test's output.
    const auto first = std::find(run.log.begin(), run.log.end(),
                                 "+++Download Start: https://www.corvane.com/index.html");
    for (auto at = first; at != run.log.end() && at - first < 40; ++at) {
      if (at->rfind("== Info: ", 0) == 0 || at->rfind("+++Download CURL", 0) == 0) {
        std::cout << "  " << at->substr(0, 160) << "\n";
      }
      if (at->rfind("+++Download failed!", 0) == 0 || at->rfind("+++Download Completed", 0) == 0) {
        break;
      }
    }
  }
  std::filesystem::remove_all(bundle);
  WriteFile(bundle, authority);
}

// The bundle is read once for the run, however many HTTPS checks it makes (17): the system counts
// one open of cacert.pem, the machine line's, and every check passes against what it read.
TEST_P(ProgramTest, TheBundleIsOpenedOnceForSeventeenHttpsChecks) {
  OpenCount bundle(dir_.File("work") + "/cacert.pem");
  const RunResult run = RunInSimulatedInternet(AllHostsServed(), Options());
  const int opens = bundle.Opens();
  EXPECT_EQ(0, run.status);
  ExpectConsole(run, {});
  EXPECT_EQ(17u, HttpsChecks().size());
  EXPECT_EQ(21, CountLines(run.log, "+++Download CURL error code: 0"));
  EXPECT_EQ(1, CountLines(run.log, "+++Machine CA bundle cacert.pem: "));
  EXPECT_EQ(1, opens);
}

// A log the program cannot write, in a folder on a full disk (a small file system of its own,
// left 16 KiB) or a read-only one: every check still runs and prints its verdict, the run exits 0,
// and one line after the verdicts says the log is cut or missing, and why, so the user does not
// send half a log, or none, without knowing. Each folder is made in a mount namespace of the run's
// own, over the program's; whatever log the full disk took is copied out before it goes.
TEST_P(ProgramTest, ALogThatCannotBeWrittenIsSaidOnTheConsole) {
  const bool windows = GetParam() == Build::kWindows;
  const std::string out = dir_.File("log-out");
  std::filesystem::create_directory(out);
  const struct {
    const char* name;
    std::string folder;  // a script that makes $1, the program's folder, so; "$@" is the run
    std::string says;    // the line after the verdicts, the log's name as a pattern
    bool someLog;        // a log, cut, is left
  } kCases[] = {
      {"a full disk",
       R"(keep=$(mktemp -d); cp -a "$1/." "$keep/"
          mount -t tmpfs -o size=$(( $(du -sb "$keep" | cut -f1) + 4194304 )) tmpfs "$1"
          cp -a "$keep/." "$1/"; rm -rf "$keep"
          head -c 16384 /dev/zero > "$1/room"; cat /dev/zero > "$1/filler" 2>/dev/null || true
          rm "$1/room")",
       "The log file log_[-_0-9]+\\.txt is incomplete, a line could not be written: " +
           std::string(windows ? ".+" : "No space left on device"),
       true},
      {"a read-only folder", R"(mount --bind "$1" "$1"; mount -o remount,bind,ro "$1")",
       "The log file log_[-_0-9]+\\.txt could not be created: " +
           std::string(windows ? ".+" : "Read-only file system"),
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    const std::string script = "set -e\n" + c.folder +
                               "\nbin=$1 out=$2; shift 2; status=0; \"$@\" || status=$?\n"
                               "cp \"$bin\"/log_*.txt \"$out\"/ 2>/dev/null || true\n"
                               "exit $status\n";
    RunOptions options = Options();
    options.expectLog = false;  // not beside the program once its own folder is gone
    const RunResult run =
        RunInSimulatedInternet(AllHostsServed(), options,
                               {"/usr/bin/unshare", "--mount", "--propagation", "private", "--",
                                "/bin/sh", "-c", script, "sh", binDir_, out});
    EXPECT_EQ(0, run.status);
    std::vector<std::string> expected = ExpectedConsole({});
    ASSERT_EQ(expected.size() + 1, run.console.size()) << run.consoleText;
    EXPECT_EQ(expected, std::vector<std::string>(run.console.begin(), run.console.end() - 1));
    EXPECT_TRUE(std::regex_match(run.console.back(), std::regex(c.says))) << run.console.back();
    EXPECT_EQ(21u, run.requests.size()) << "every check ran";
    const std::vector<std::string> logs = LogFilesIn(out);
    ASSERT_EQ(c.someLog ? 1u : 0u, logs.size());
    if (c.someLog) {
      const std::string log = ReadFile(out + "/" + logs[0]);
      EXPECT_GT(log.size(), 0u);
      EXPECT_LE(log.size(), 16384u) << "as much as the disk took";
    }
  }
}

// The report's time axis on a run with real waits: one server holds its first byte 2 s, and every
// byte crosses a relay that holds it 20 ms each way. The bars follow the run: in run order, none
// before the one before it ends, each within its own log second, each as long as its check.
TEST_P(ProgramTest, ReportBarsFollowTheRunOnATrueTimeAxis) {
  Internet internet;
  internet.options = {"--delay", "www.corvane.net=2000", "--relay-delay-ms", "20"};
  const RunResult run = RunInSimulatedInternet(SimnetArgs(internet), Options());
  ASSERT_EQ(0, run.status);
  const report::LogFile file = report::ReadLog(ReadFile(run.logPath));
  ASSERT_EQ(1u, file.runs.size());
  const report::Run& read = file.runs[0];
  const report::RunView view = report_test::ViewOf("log", read);
  ASSERT_EQ(21u, read.checks.size());
  ASSERT_EQ(21u, view.rows.size());
  double end = 0;
  for (std::size_t i = 0; i < read.checks.size(); ++i) {
    const report::Check& check = read.checks[i];
    const report::Bar& bar = view.rows[i].bar;
    ASSERT_TRUE(view.rows[i].hasBar) << check.name;
    EXPECT_GE(bar.startMs, end) << check.name << " starts before the check before it ends";
    const double ownSecond = report::SecondsBetween(read.startStamp, check.startStamp) * 1000;
    EXPECT_GE(bar.startMs, ownSecond) << check.name;
    EXPECT_LT(bar.startMs, ownSecond + 1000) << check.name << " starts after its own log second";
    EXPECT_NEAR(static_cast<double>(check.elapsedMs), bar.EndMs() - bar.startMs, 1e-6)
        << check.name;
    EXPECT_EQ(std::to_string(check.elapsedMs), view.rows[i].cells[report::kTotalColumn]);
    end = bar.EndMs();
  }
  const report::Bar& held = view.rows[2].bar;  // https://www.corvane.net
  EXPECT_GE(held.waitMs, 1900) << "the 2 s the server held its first byte";
  EXPECT_GE(held.EndMs() - held.startMs, 2000);
  EXPECT_LT(view.rows[1].bar.EndMs() - view.rows[1].bar.startMs, 1000) << "a check not held";
  EXPECT_DOUBLE_EQ(end, view.axisMs);
}

// The lines of the block of `address` (its banner to its verdict) that start with `prefix`.
std::vector<std::string> BlockLines(const std::vector<std::string>& log, const std::string& address,
                                    const std::string& prefix) {
  std::vector<std::string> found;
  auto line = std::find(log.begin(), log.end(), Banner(address));
  for (; line != log.end() && line->rfind(address + " - ", 0) != 0; ++line) {
    if (line->rfind(prefix, 0) == 0) {
      found.push_back(*line);
    }
  }
  return found;
}

// A certificate that fails verification leaves in its block what the server sent and why: an
// inspecting proxy's authority by name, a certificate's names for another host, and a hostile
// name bounded and shown. The console is what it always was.
TEST_P(ProgramTest, FailedCertificatesAreLoggedWithTheChainTheServerSent) {
  Internet internet;
  internet.faults = {{"api.corvane.com", HostFault::kInspected},
                     {"backup2.corvane.com", HostFault::kWrongName},
                     {"elevation.corvane.com", HostFault::kHostileCertificate}};
  const RunResult run = RunInSimulatedInternet(SimnetArgs(internet), Options());
  EXPECT_EQ(0, run.status);
  const std::set<std::string> failed = {"https://api.corvane.com", "https://backup2.corvane.com",
                                        "https://elevation.corvane.com"};
  ExpectConsole(run, failed);
  ExpectReportMatchesLog(run, failed);
  const std::regex validity(
      " valid [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} UTC to [0-9]{4}-[0-9]{2}-"
      "[0-9]{2} [0-9:]{8} UTC$");
  const auto withoutValidity = [&](std::vector<std::string> lines) {
    for (std::string& line : lines) {
      std::smatch found;
      if (std::regex_search(line, found, validity)) {
        line = found.prefix().str() + " valid ...";
      }
    }
    return lines;
  };
  const std::string proxy = "CN=Inspecting Proxy CA O=Example Security Ltd";
  EXPECT_EQ(
      (std::vector<std::string>{
          "+++Certificate depth 0: subject CN=api.corvane.com O=-; issuer " + proxy + "; valid ...",
          "+++Certificate depth 1: subject " + proxy + "; issuer " + proxy + "; valid ...",
          "+++Certificate verification failed at depth 1: self-signed certificate in "
          "certificate chain",
          "+++Certificate is for api.corvane.com"}),
      withoutValidity(BlockLines(run.log, "https://api.corvane.com", "+++Certificate ")));
  EXPECT_EQ(
      (std::vector<std::string>{
          "+++Certificate depth 0: subject CN=other.example O=-; issuer CN=conncheck test CA O=-; "
          "valid ...",
          "+++Certificate is not for backup2.corvane.com: its names are DNS:other.example"}),
      withoutValidity(BlockLines(run.log, "https://backup2.corvane.com", "+++Certificate ")));
  const std::vector<std::string> hostile =
      BlockLines(run.log, "https://elevation.corvane.com", "+++Certificate ");
  ASSERT_EQ(3u, hostile.size());
  // A backslash of the name shows escaped: the four characters "\x1b" are not the ESC after them.
  EXPECT_EQ(0u, hostile[0].rfind("+++Certificate depth 0: subject CN=evil\\x1b]0\\x3btitle\\x07"
                                 "\\\\x1b[2J\\x1b[2J\\x0d\\x0aAAA",
                                 0))
      << hostile[0];
  EXPECT_LT(hostile[0].size(), 600u) << "bounded";
  EXPECT_EQ(
      "+++Certificate verification failed at depth 0: unable to get local issuer "
      "certificate",
      hostile[1]);
  EXPECT_EQ("+++Certificate is for elevation.corvane.com", hostile[2]);
  // No control character in the log but its line ends: each line stayed whole.
  const std::string text = ReadFile(run.logPath);
  for (const char c : text) {
    EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r') << int{c};
  }
  // The report shows who signed what the user's computer received.
  const std::vector<report::NamedLog> logs = {{"log", report::ReadLog(ReadFile(run.logPath))}};
  const std::string summary = report_test::TextSummary(logs, false);
  EXPECT_NE(std::string::npos, summary.find("issued by " + proxy)) << summary;
  // And the hostile name as the log has it, in every view: the characters "\x1b" escaped, the
  // ESC an escape (in JSON each backslash is written twice again).
  const std::string shown = "evil\\x1b]0\\x3btitle\\x07\\\\x1b[2J\\x1b[2J";
  EXPECT_NE(std::string::npos, summary.find(shown)) << summary;
  EXPECT_NE(std::string::npos, report_test::HtmlReport(logs).find(shown));
  const std::string json = report_test::JsonReport(logs);
  EXPECT_NE(std::string::npos, json.find("evil\\\\x1b]0\\\\x3btitle\\\\x07"
                                         "\\\\\\\\x1b[2J\\\\x1b[2J"))
      << json;
}

// Through a company's HTTPS proxy (https_proxy=https://...), named or given by its address: the
// proxy is verified against the system's own store, which holds the company's authority as IT
// puts it there (and the shipped bundle does not), the servers against cacert.pem alone; a
// proxy's certificates are logged as the proxy's, never as a server's.
TEST_P(ProgramTest, HttpsProxyIsVerifiedByTheSystemStoreAndLoggedAsTheProxys) {
  const KeyAndCertificate company = MakeCertificateAuthority("Company Proxy CA", "Example Corp");
  const KeyAndCertificate stranger = MakeCertificateAuthority("Own Proxy CA", "Proxy Maker Ltd");
  const std::string systemCa = dir_.File("system-ca.pem");
  WriteFile(systemCa, company.certificatePem);
  const auto files = [&](const std::string& name, const KeyAndCertificate& leaf,
                         const std::string& chain) {
    WriteFile(dir_.File(name + ".pem"), leaf.certificatePem + chain);
    WriteFile(dir_.File(name + ".key"), leaf.keyPem);
    return dir_.File(name + ".pem") + ":" + dir_.File(name + ".key");
  };
  const std::vector<std::string> names = {"proxy.corp.example", "127.0.0.1"};
  const std::string trusted = files("trusted", MakeServerCertificate(company, names), "");
  const std::string own =
      files("own", MakeServerCertificate(stranger, names), stranger.certificatePem);
  const std::string otherName =
      files("other-name", MakeServerCertificate(company, {"other.example"}), "");
  const std::string ownCa = "CN=Own Proxy CA O=Proxy Maker Ltd";
  const std::vector<std::string> ownLines = {
      "+++Proxy certificate depth 0: subject CN=proxy.corp.example O=-; issuer " + ownCa,
      "+++Proxy certificate depth 1: subject " + ownCa + "; issuer " + ownCa,
      "+++Proxy certificate verification failed at depth 1: self-signed certificate in "
      "certificate chain"};
  struct Case {
    std::string name;
    std::string files;                    // the proxy's CERT:KEY
    std::string proxy;                    // https_proxy
    std::vector<std::string> proxyLines;  // in each HTTPS check's block, without validity
    std::string info;                     // in each HTTPS check's block: libcurl's words
    std::string cause = "";               // how the report's likely cause starts
  };
  const Case kCases[] = {
      {"trusted by the system's store",
       trusted,
       "https://proxy.corp.example:8443",
       {},
       "== Info: CONNECT tunnel established, response 200"},
      {"trusted by the system's store, by address",
       trusted,
       "https://127.0.0.1:8443",
       {},
       "== Info: CONNECT tunnel established, response 200"},
      {"its own authority", own, "https://proxy.corp.example:8443", ownLines, "",
       "The HTTPS proxy proxy.corp.example:8443 is not trusted: its certificate is issued by " +
           ownCa},
      {"its own authority, by address", own, "https://127.0.0.1:8443", ownLines, "",
       "The HTTPS proxy 127.0.0.1:8443 is not trusted: its certificate is issued by " + ownCa},
      {"a trusted certificate for another name",
       otherName,
       "https://proxy.corp.example:8443",
       {},
       "== Info: SSL: no alternative certificate subject name matches target host name "
       "'proxy.corp.example'"},
  };
  const std::regex validity(
      "; valid [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} UTC to [0-9]{4}-[0-9]{2}-"
      "[0-9]{2} [0-9:]{8} UTC$");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Internet internet;
    internet.options = {"--host",        "proxy.corp.example=127.0.0.1",
                        "--https-proxy", "127.0.0.1:8443:" + c.files,
                        "--system-ca",   systemCa};
    const RunResult run = RunInSimulatedInternet(SimnetArgs(internet), Options(),
                                                 {"/usr/bin/env", "https_proxy=" + c.proxy});
    EXPECT_EQ(0, run.status);
    const bool green = c.proxyLines.empty() && c.info.find("established") != std::string::npos;
    ExpectConsole(run, green ? std::set<std::string>{} : HttpsChecks());
    EXPECT_EQ(0, CountLines(run.log, "+++Certificate ")) << "no line of the servers'";
    for (const std::string& address : kAddresses) {
      if (address.rfind("https://", 0) != 0) {
        continue;
      }
      std::vector<std::string> proxyLines = BlockLines(run.log, address, "+++Proxy certificate ");
      for (std::string& line : proxyLines) {
        line = std::regex_replace(line, validity, "");
      }
      EXPECT_EQ(c.proxyLines, proxyLines) << address;
      const std::vector<std::string> info = BlockLines(run.log, address, "== Info: ");
      EXPECT_TRUE(c.info.empty() || std::find(info.begin(), info.end(), c.info) != info.end())
          << address << ": no " << c.info;
    }
    const std::vector<report::NamedLog> logs = {{"log", report::ReadLog(ReadFile(run.logPath))}};
    const std::string text = report_test::TextSummary(logs, false);
    EXPECT_EQ(std::string::npos, text.find("TLS inspection")) << text;
    if (!c.cause.empty()) {
      EXPECT_NE(std::string::npos, text.find("Likely cause: " + c.cause)) << text;
      EXPECT_NE(std::string::npos,
                report_test::HtmlReport(logs).find("<div class=\"diagnosis\"><p>" + c.cause));
    }
    if (!c.proxyLines.empty()) {
      EXPECT_NE(std::string::npos, text.find("the proxy refused at depth 1")) << text;
    }
    // What a desk reads of the first check through the proxy.
    std::cout << "[ " << BuildName({GetParam(), 0}) << " / " << c.name << " ]\n";
    for (const std::string& line : BlockLines(run.log, "https://www.corvane.com/index.html", "")) {
      if (line.rfind("+++Proxy", 0) == 0 || line.find("proxy") != std::string::npos ||
          line.find("CONNECT") != std::string::npos || line.find("SSL:") != std::string::npos) {
        std::cout << "  " << line << "\n";
      }
    }
  }
}

// The proxies of the environment in forms libcurl takes and writes verbatim in its own account (no
// scheme; '#' and a quote in the password) and, on Windows, the user's proxy settings with a
// password in the list and a token in the script's query: each stated once with its password
// hidden, and no password in the log, the report's text or its page. The machine's resolver too
// (the simulated internet's, 127.0.0.1).
TEST_P(ProgramTest, ProxyPasswordsAreInNoLogOrReport) {
  const bool windows = GetParam() == Build::kWindows;
  const std::string reg = dir_.File("proxy.reg");
  WriteFile(reg, ProxySettingsReg(2 | 4, "http=dave:Pr0xyList@proxy.corp.example:8080;https=h:1",
                                  "<local>", "http://wpad.corp.example/p.pac?token=T0ken"));
  const RunResult run = RunInSimulatedInternet(
      AllHostsServed(), Options(),
      {"/usr/bin/env", "https_proxy=alice:S3cret@127.0.0.9:3128",
       "http_proxy=http://bob:pa#ss@127.0.0.9:3128", "ALL_PROXY=http://carol:it's@127.0.0.9:3128",
       "WINE_REGISTRY=" + reg});
  EXPECT_EQ(0, run.status);
  // Nothing listens where the HTTPS proxy should be; libcurl refuses the HTTP proxy's '#'.
  ExpectConsole(run, AllChecks());
  EXPECT_EQ(1, CountLines(run.log, "+++Machine DNS servers: 127.0.0.1"));
  const std::string all = windows ? "all_proxy" : "ALL_PROXY";  // one variable per name there
  for (const std::string& line : std::vector<std::string>{
           "+++Machine proxy variable https_proxy: alice:***@127.0.0.9:3128",
           "+++Machine proxy variable http_proxy: http://bob:***@127.0.0.9:3128",
           "+++Machine proxy variable " + all + ": http://carol:***@127.0.0.9:3128"}) {
    EXPECT_EQ(1, CountLines(run.log, line)) << line;
  }
  if (windows) {
    EXPECT_EQ(1, CountLines(run.log,
                            "+++Machine system proxy settings, not used by this program: "
                            "proxy http=dave:***@proxy.corp.example:8080;https=h:1; "
                            "bypass <local>; configuration script "
                            "http://wpad.corp.example/p.pac?***;"));
  }
  // Every HTTPS transfer: 13 addresses and the 4 tile requests.
  EXPECT_EQ(17, CountLines(run.log,
                           "== Info: Uses proxy env variable https_proxy == "
                           "'alice:***@127.0.0.9:3128'"));
  const std::vector<report::NamedLog> logs = {{"log", report::ReadLog(ReadFile(run.logPath))}};
  const std::string text = report_test::TextSummary(logs, false);
  const std::string page = report_test::HtmlReport(logs);
  EXPECT_NE(std::string::npos, text.find("alice:***@127.0.0.9:3128")) << text;
  EXPECT_NE(std::string::npos, page.find("alice:***@127.0.0.9:3128"));
  for (const std::string password : {"S3cret", "pa#ss", "it's", "it&#39;s", "Pr0xyList", "T0ken"}) {
    EXPECT_EQ(std::string::npos, ReadFile(run.logPath).find(password)) << password;
    EXPECT_EQ(std::string::npos, text.find(password)) << password;
    EXPECT_EQ(std::string::npos, page.find(password)) << password;
  }
}

// A password after a percent-encoded ':' ("alice%3AKXkx@"): libcurl decodes the user part, sends
// what follows the ':' as the password to a proxy that asks for one, and states the user it
// decoded. Hidden as every other password: in the machine line, libcurl's own lines and every view.
TEST_P(ProgramTest, APasswordAfterAnEncodedColonIsInNoLogOrReport) {
  Internet internet;
  internet.options = {"--host", "proxy.corp.example=127.0.0.1", "--proxy-answers",
                      "127.0.0.1:3128:407"};
  const RunResult run = RunInSimulatedInternet(
      SimnetArgs(internet), Options(),
      {"/usr/bin/env", "https_proxy=http://alice%3AKXkx@proxy.corp.example:3128",
       "http_proxy=http://alice%3aKXkx@proxy.corp.example:3128"});
  EXPECT_EQ(0, run.status);
  for (const std::string& line : std::vector<std::string>{
           "+++Machine proxy variable https_proxy: http://alice%3A***@proxy.corp.example:3128",
           "+++Machine proxy variable http_proxy: http://alice%3a***@proxy.corp.example:3128"}) {
    EXPECT_EQ(1, CountLines(run.log, line)) << line;
  }
  EXPECT_GT(CountLines(run.log, "== Info: Proxy auth using Basic with user 'alice:***'"), 0);
  const std::vector<report::NamedLog> logs = {{"log", report::ReadLog(ReadFile(run.logPath))}};
  const std::string text = report_test::TextSummary(logs, false);
  EXPECT_NE(std::string::npos, text.find("alice%3A***@proxy.corp.example:3128")) << text;
  for (const std::string& view : {ReadFile(run.logPath), text, report_test::HtmlReport(logs),
                                  report_test::JsonReport(logs)}) {
    EXPECT_EQ(std::string::npos, view.find("KXkx"));
  }
}

// A password of `size` bytes that repeats every 8: a run of 12 or more of its bytes anywhere
// holds one of its PasswordPieces.
std::string PeriodicPassword(std::size_t size) {
  constexpr std::string_view kPeriod = "k7QzR2mX";
  std::string password;
  for (std::size_t i = 0; i < size; ++i) {
    password.push_back(kPeriod[i % kPeriod.size()]);
  }
  return password;
}

std::vector<std::string> PasswordPieces(const std::string& password) {
  std::vector<std::string> pieces;
  for (std::size_t start = 0; start < 8; ++start) {
    pieces.push_back(password.substr(start, 12));
  }
  return pieces;
}

// Proxy values whose password libcurl's own lines cut before the '@' (an error line ends at 255
// bytes, an informational one at 2,047), and one whose password holds a line feed, which libcurl
// writes raw: each stated once with its password hidden, and no part of the password in the
// log, the report's text, its page or its JSON. On Windows, the user's proxy settings beside
// them: a list whose password holds a separator, and script addresses with a session token, a
// token in the fragment, or a user's folder.
TEST_P(ProgramTest, LongAndLineFeedProxyPasswordsAreInNoLogOrReport) {
  const bool windows = GetParam() == Build::kWindows;
  struct Case {
    std::string name;
    std::string value;                  // https_proxy
    std::string stated;                 // on its machine line
    std::vector<std::string> pieces;    // of the password: none may show
    std::vector<std::string> accounts;  // libcurl's lines, 17 of each (every HTTPS check)
    std::string script;                 // the Windows settings' configuration script
    std::string scriptShown;
    std::string scriptPiece;  // what must not show of it
  };
  const std::string uses = "== Info: Uses proxy env variable https_proxy == '";
  const std::string errorCut = PeriodicPassword(213);  // its error line ends before the '@'
  const std::string infoCut = PeriodicPassword(1994);  // its informational line too
  const Case kCases[] = {
      {"a 213-byte password and a port out of range",
       "http://alice:" + errorCut + "@proxy.corp.example:99999",
       "http://alice:***@proxy.corp.example:99999",
       PasswordPieces(errorCut),
       {uses + "http://alice:***@proxy.corp.example:99999'",
        "== Info: Unsupported proxy syntax in 'http://alice:***"},
       "http://wpad.corp.example/p.pac;jsessionid=J5ess10nT0ken?x=1#f",
       "http://wpad.corp.example/p.pac;***",
       "J5ess10nT0ken"},
      {"a 1,994-byte password",
       "http://alice:" + infoCut + "@127.0.0.9:3128",
       "http://alice:***@127.0.0.9:3128",
       PasswordPieces(infoCut),
       {uses + "http://alice:***"},
       "file://C:/Users/Jan Kowalski/proxy.pac",
       "file://***/proxy.pac",
       "Kowalski"},
      {"a line feed in the password",
       "alice:top\nsecret@proxy:3128",
       "alice:***@proxy:3128",
       {"secret", "top\\x0a", "top\\n", "topsecret"},
       {uses + "alice:***@proxy:3128'"},
       "http://wpad.corp.example/p.pac#T0kenInAFragment",
       "http://wpad.corp.example/p.pac#***",
       "T0kenInAFragment"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string reg = dir_.File("proxy.reg");
    WriteFile(reg, ProxySettingsReg(2 | 4, "http=dave:Pa;ss#L1st@proxy.corp.example:8080;https=h:1",
                                    "<local>", c.script));
    const RunResult run =
        RunInSimulatedInternet(AllHostsServed(), Options(),
                               {"/usr/bin/env", "https_proxy=" + c.value, "WINE_REGISTRY=" + reg});
    EXPECT_EQ(0, run.status);
    ExpectConsole(run, HttpsChecks());
    EXPECT_EQ(1, CountLines(run.log, "+++Machine proxy variable https_proxy: " + c.stated));
    std::vector<std::string> pieces = c.pieces;
    if (windows) {
      EXPECT_EQ(1, CountLines(run.log,
                              "+++Machine system proxy settings, not used by this program: "
                              "proxy http=dave:***@proxy.corp.example:8080;https=h:1; "
                              "bypass <local>; configuration script " +
                                  c.scriptShown + ";"));
      pieces.insert(pieces.end(), {"ss#L1st", c.scriptPiece});
    }
    for (const std::string& account : c.accounts) {
      EXPECT_EQ(17, CountLines(run.log, account)) << account;
    }
    const std::vector<report::NamedLog> logs = {{"log", report::ReadLog(ReadFile(run.logPath))}};
    const std::string text = report_test::TextSummary(logs, false);
    const std::string page = report_test::HtmlReport(logs);
    const std::string json = report_test::JsonReport(logs);
    EXPECT_NE(std::string::npos, text.find(c.stated)) << text;
    const std::string file = ReadFile(run.logPath);
    for (const std::string& piece : pieces) {
      EXPECT_EQ(std::string::npos, file.find(piece)) << piece;
      EXPECT_EQ(std::string::npos, text.find(piece)) << piece;
      EXPECT_EQ(std::string::npos, page.find(piece)) << piece;
      EXPECT_EQ(std::string::npos, json.find(piece)) << piece;
    }
  }
}

// Libcurl's account of a run's red checks, as the text summary shows it under "Why": a line
// that stands under two checks should have been shown once, with both.
void ExpectNoWhyLineUnderTwoChecks(const std::string& tableOn) {
  std::istringstream in(tableOn);
  std::map<std::string, std::string> checkOfLine;
  std::string line, check;
  bool why = false;
  while (std::getline(in, line)) {
    if (line == "Why:" || line == "Why, check by check:") {
      why = true;
      continue;
    }
    const std::size_t text = line.find_first_not_of(' ');
    if (!why || text == std::string::npos) {
      continue;
    }
    if (text < 4 && std::isdigit(static_cast<unsigned char>(line[text])) != 0) {
      check = line.substr(text, line.find(' ', text) - text);  // a check's number opens its lines
      continue;
    }
    const auto [at, added] = checkOfLine.emplace(line.substr(text), check);
    EXPECT_TRUE(added || at->second == check)
        << "\"" << at->first << "\" under #" << at->second << " and #" << check;
  }
}

// A run's JSON against what the text summary says of it and what its log holds: the cause, its
// evidence, and one row per check with the check's phases in milliseconds.
// Every document meets the published schema, as a script that trusts it would check it.
void ExpectMeetTheSchema(const std::vector<std::string>& documents) {
  std::vector<std::string> validate = {
      "/usr/bin/python3", "-I", "-c",
      "import json, sys, jsonschema\n"
      "validator = jsonschema.Draft202012Validator(json.load(open(sys.argv[1])))\n"
      "for path in sys.argv[2:]:\n"
      "    validator.validate(json.load(open(path, encoding='utf-8')))\n",
      std::string(SOURCE_DIR) + "/docs/report.schema.json"};
  validate.insert(validate.end(), documents.begin(), documents.end());
  ProcessOptions options;
  options.errorsToOutput = true;
  const ProcessResult validated = RunProcess(validate, options);
  EXPECT_EQ(0, validated.status) << validated.output;
}

void ExpectJsonAsTheLogAndSummary(const nlohmann::json& document, const report::LogFile& log,
                                  const std::string& text) {
  ASSERT_EQ(report::kJsonSchemaVersion, document.at("schemaVersion").get<int>());
  ASSERT_EQ(1u, document.at("logs").size());
  const nlohmann::json& run = document.at("logs")[0].at("runs").at(0);
  const nlohmann::json& diagnosis = run.at("diagnosis");
  // The summary shows the cause's id beside its sentence, and each "also" line's beside its own.
  const std::size_t cause =
      text.find("Likely cause: " + diagnosis.at("sentence").get<std::string>() +
                " (id: " + diagnosis.at("id").get<std::string>() + ")\n");
  ASSERT_NE(std::string::npos, cause) << diagnosis.dump(2);
  EXPECT_FALSE(diagnosis.at("id").get<std::string>().empty());
  for (const nlohmann::json& also : diagnosis.at("also")) {
    EXPECT_NE(std::string::npos, text.find("\nalso: " + also.at("sentence").get<std::string>() +
                                               " (id: " + also.at("id").get<std::string>() + ")\n",
                                           cause))
        << also;
  }
  for (const nlohmann::json& line : diagnosis.at("evidence")) {
    EXPECT_LT(text.find("\n  " + line.get<std::string>() + "\n", cause), text.find(" #  check"))
        << line;
  }
  const std::vector<report::Check>& checks = log.runs.at(0).checks;
  ASSERT_EQ(checks.size(), run.at("rows").size());
  for (std::size_t i = 0; i < checks.size(); ++i) {
    SCOPED_TRACE("check #" + std::to_string(i + 1));
    const report::Check& check = checks[i];
    const nlohmann::json& phases = run.at("rows")[i].at("phasesMs");
    if (phases.at("connect").is_null()) {
      // Not reported: libcurl gave 0 though its account says the connection stood.
      EXPECT_EQ(0, check.connectSeconds);
      EXPECT_TRUE(report::FactsOf(check, i + 1, false).connectedLine);
    } else {
      EXPECT_NEAR(check.connectSeconds * 1000, phases.at("connect").get<double>(), 0.001);
    }
    if (!phases.at("tls").is_null()) {
      EXPECT_NEAR((check.preTransferSeconds - check.connectSeconds) * 1000,
                  phases.at("tls").get<double>(), 0.002);
    }
    EXPECT_EQ(static_cast<double>(check.elapsedMs), phases.at("total").get<double>());
  }
}

// The report names the cause of a real run's red checks, above its table, in both views: each
// cause this simulated internet can make within seconds.
TEST_P(ProgramTest, ReportNamesTheCauseOfARealRun) {
  const bool windows = GetParam() == Build::kWindows;
  std::vector<HostFault> everyHost, everyHttpsHost, makersHosts, makersInspected, makersBlockPage,
      makersReset, signInPage, sinkhole, everyHttpsHostGeneric, makersInspectedGeneric,
      everyHttpsHostByAntivirus, everyHttpsHostByGateway, makersInspectedByGateway;
  for (const std::string& address : kAddresses) {
    const std::string host = HostOf(address);
    everyHost.push_back({host, HostFault::kRefused});
    signInPage.push_back({host, HostFault::kSignInPortal});
    // A DNS filter's one address for names of several owners, where nothing answers.
    if (IsMakersHost(host) || host == "api.open-elevation.com" ||
        host == "server.arcgisonline.com") {
      sinkhole.push_back({host, HostFault::kRefused});
    }
    if (address.rfind("https://", 0) == 0) {
      everyHttpsHost.push_back({host, HostFault::kInspected});
      everyHttpsHostGeneric.push_back({host, HostFault::kInspectedGenericName});
      everyHttpsHostByAntivirus.push_back({host, HostFault::kInspectedByAntivirus});
      everyHttpsHostByGateway.push_back({host, HostFault::kInspectedByGateway});
    }
    if (IsMakersHost(host)) {
      makersHosts.push_back({host, HostFault::kRefused});
      makersInspected.push_back({host, HostFault::kInspected});
      makersInspectedGeneric.push_back({host, HostFault::kInspectedGenericName});
      makersInspectedByGateway.push_back({host, HostFault::kInspectedByGateway});
      makersBlockPage.push_back({host, HostFault::kAnswersStatus, 403});
      makersReset.push_back({host, HostFault::kHandshakeReset});
    }
  }
  std::vector<HostFault> unknown = everyHost;
  for (HostFault& fault : unknown) {
    fault.kind = HostFault::kUnknownName;
  }
  const std::string reg = dir_.File("proxy.reg");
  WriteFile(reg, ProxySettingsReg(1 | 2, "proxy.corp.example:8080", "<local>", ""));
  const std::string scriptReg = dir_.File("script.reg");
  WriteFile(scriptReg, ProxySettingsReg(1 | 4, "", "<local>",
                                        "http://wpad.corp.example/proxy.pac?token=T0ken"));
  const auto faults = [](std::vector<HostFault> list) {
    Internet internet;
    internet.faults = std::move(list);
    return internet;
  };
  Internet signIn;
  signIn.options = {"--host", "proxy.corp.example=127.0.0.1", "--proxy-answers",
                    "127.0.0.1:3128:407"};
  struct Case {
    std::string name;
    Internet internet;
    std::vector<std::string> wrapper;
    bool removeCaBundle;
    std::string sentence;       // how the cause starts
    std::string evidence;       // a piece of its evidence
    std::string tempting = "";  // a cause that must not be named
    // A red check outside the cause, as its line names it; "none": every red check is covered.
    std::string alsoRed = "";
    std::size_t sharedBy = 0;  // checks whose account shares lines, shown once for all of them
    std::string id = "";       // the cause's id, where the case pins it
    // The inspecting product the cause names (the JSON's diagnosis.product.name) and a part of
    // the advice for its user; empty: none named.
    std::string product = "";
    std::string advice = "";
  };
  // A company proxy whose category filter answers CONNECT for the maker's domains with 403 and
  // tunnels every other host.
  Internet makersRefusedByProxy;
  makersRefusedByProxy.options = {"--host", "proxy.corp.example=127.0.0.1", "--proxy-refuses",
                                  "127.0.0.1:3128:403:corvane.com,corvane.net"};
  // A firewall that lets only plain web traffic out: nothing answers port 443 on any host. Each
  // site's page is its own ("ok HOST PATH", unpadded), as real sites' are: one page for all over
  // plain HTTP is a sign-in page's.
  Internet httpsPortClosed;
  httpsPortClosed.simnetServesHttps = false;
  httpsPortClosed.options = {"--body-bytes", "0"};
  // Something between that checks each new connection and holds the first reply 1.1 s: slow
  // handshakes, every check green. Nine of the 17 HTTPS checks (the tile host's five, four of
  // the maker's other hosts), the fewest the report calls slow across the run (half of them).
  std::vector<HostFault> heldHandshakes;
  for (const char* host : {"tiles.corvane.com", "www.corvane.com", "www.corvane.net",
                           "backup1.corvane.com", "backup2.corvane.com"}) {
    heldHandshakes.push_back({host, HostFault::kHeldReply});
  }
  std::vector<HostFault> inspectedAndOneRefused = everyHttpsHost;
  inspectedAndOneRefused.push_back({"a.tile.openstreetmap.org", HostFault::kRefused});
  const Case kCases[] = {
      // A run of normal phases is not slow.
      {"all green",
       faults({}),
       {},
       false,
       "All checks passed",
       "21 of 21 checks green",
       "Slow:",
       "none",
       0,
       "all-passed"},
      {"the TLS handshakes of nine checks held over a second",
       faults(heldHandshakes),
       {},
       false,
       "All checks passed",
       "Slow: 9 of 17 checks spent a second or more in the TLS handshake beyond the CA bundle's "
       "load",
       "\nalso: ",
       "none",
       0,
       "all-passed"},
      {"a proxy that wants a sign-in",
       signIn,
       {"/usr/bin/env", "http_proxy=http://proxy.corp.example:3128",
        "https_proxy=http://proxy.corp.example:3128"},
       false,
       "The proxy proxy.corp.example:3128 wants a sign-in (407)",
       "17 HTTPS checks: the proxy answered 407 to CONNECT",
       "No single cause"},
      {"direct traffic refused, the proxy found by a configuration script",
       faults(everyHost),
       {"/usr/bin/env", "WINE_REGISTRY=" + scriptReg},
       false,
       windows ? "Direct connections are blocked; this computer finds its proxy by a "
                 "configuration script (http://wpad.corp.example/proxy.pac?***)"
               : "No connection to any host",
       windows ? "configuration script http://wpad.corp.example/proxy.pac?***; automatic "
                 "detection off"
               : "21 checks: no connection (refused or unreachable) (code 7)",
       windows ? "No connection to any host" : "finds its proxy"},
      {"TLS inspected",
       faults(everyHttpsHost),
       {},
       false,
       "TLS inspection by Example Security Ltd (Inspecting Proxy CA)",
       "HTTPS hosts sent certificates issued by CN=Inspecting Proxy CA O=Example Security Ltd",
       "A DNS filter",
       "none"},
      // Certificates whose common name is not the host, which the names alone cover: inspection
      // all the same, never a sign-in page's certificate nor "no single cause".
      {"TLS inspected under one generic common name",
       faults(everyHttpsHostGeneric),
       {},
       false,
       "TLS inspection by Example Security Ltd (Inspecting Proxy CA)",
       "HTTPS hosts sent certificates issued by CN=Inspecting Proxy CA O=Example Security Ltd",
       "No single cause",
       "none"},
      {"the maker's hosts alone inspected under one generic common name",
       faults(makersInspectedGeneric),
       {},
       false,
       "TLS inspection of some hosts by Example Security Ltd (Inspecting Proxy CA)",
       "HTTPS hosts sent certificates issued by CN=Inspecting Proxy CA O=Example Security Ltd",
       "No single cause",
       "none"},
      {"TLS inspected, and one plain-HTTP host refused",
       faults(inspectedAndOneRefused),
       {},
       false,
       "TLS inspection by Example Security Ltd (Inspecting Proxy CA)",
       "HTTPS hosts sent certificates issued by CN=Inspecting Proxy CA O=Example Security Ltd",
       "A DNS filter",
       "a.tile.openstreetmap.org: no connection (refused or unreachable)"},
      // An authority named as a product the report knows: the product and its kind in the
      // sentence, advice for its user.
      {"TLS inspected by an antivirus",
       faults(everyHttpsHostByAntivirus),
       {},
       false,
       "TLS inspection by Avast Antivirus on this computer: its HTTPS scanning replaces the "
       "servers' certificates.",
       "CN=avast! Web/Mail Shield Root O=avast! Web/Mail Shield is the inspection authority of "
       "Avast Antivirus (antivirus)",
       "IT department",
       "none",
       0,
       "tls-inspection",
       "Avast Antivirus",
       "In Avast Antivirus's settings, turn off the scanning of secure (HTTPS) connections, or "
       "add www.corvane.com, "},
      {"TLS inspected by a company gateway",
       faults(everyHttpsHostByGateway),
       {},
       false,
       "TLS inspection by the company's Zscaler cloud gateway: it replaces the servers' "
       "certificates.",
       "CN=Zscaler Root CA O=Zscaler Inc. is the inspection authority of Zscaler (company cloud "
       "gateway)",
       "antivirus",
       "none",
       0,
       "tls-inspection",
       "Zscaler",
       "ask your IT department to exempt www.corvane.com, "},
      {"the maker's hosts alone inspected by a company gateway",
       faults(makersInspectedByGateway),
       {},
       false,
       "TLS inspection of some hosts by the company's Zscaler cloud gateway: it replaces the "
       "certificates of www.corvane.com, www.corvane.net",
       "CN=Zscaler Root CA O=Zscaler Inc. is the inspection authority of Zscaler (company cloud "
       "gateway)",
       "blocked",
       "none",
       0,
       "some-hosts-inspected",
       "Zscaler",
       "from the TLS inspection of Zscaler, so that they pass uninspected."},
      {"direct traffic refused",
       faults(everyHost),
       {"/usr/bin/env", "WINE_REGISTRY=" + reg},
       false,
       windows ? "Direct connections are blocked; this computer is set to use proxy "
                 "proxy.corp.example:8080"
               : "No connection to any host",
       windows ? "system proxy settings: proxy proxy.corp.example:8080"
               : "21 checks: no connection (refused or unreachable) (code 7)"},
      {"the environment's proxy does not resolve",
       faults({}),
       {"/usr/bin/env", "https_proxy=http://proxy.invalid:3128"},
       false,
       "The proxy proxy.invalid:3128 is wrong or down",
       "proxy variable https_proxy: http://proxy.invalid:3128"},
      {"the resolver answers nothing",
       faults(unknown),
       {},
       false,
       "No name resolves",
       "DNS servers: 127.0.0.1"},
      {"two certificates not yet valid",
       faults({{"api.corvane.com", HostFault::kNotYetValid},
               {"tile.openstreetmap.org", HostFault::kNotYetValid}}),
       {},
       false,
       "This computer's clock is wrong: it is behind",
       "the log's time: "},
      {"no cacert.pem",
       faults({}),
       {},
       true,
       "cacert.pem was not found",
       "17 checks: `cacert.pem` is missing or unreadable in the working directory (code 77)"},
      {"the maker's hosts alone unreachable",
       faults(makersHosts),
       {},
       false,
       "The maker's own services are blocked",
       "red: www.corvane.com, www.corvane.net",
       "",
       "none",
       13},
      {"the maker's hosts alone inspected",
       faults(makersInspected),
       {},
       false,
       "TLS inspection of some hosts by Example Security Ltd (Inspecting Proxy CA)",
       "HTTPS hosts sent certificates issued by CN=Inspecting Proxy CA O=Example Security Ltd",
       "blocked"},
      {"a block page for the maker's hosts",
       faults(makersBlockPage),
       {},
       false,
       "A filter answers for the maker's hosts with 403",
       "13 checks green with HTTP 403",
       "All checks passed"},
      {"a guest network's sign-in page",
       faults(signInPage),
       {},
       false,
       "A sign-in page holds this network's traffic (login.guest-wifi.example)",
       "every name resolves to 127.0.0.10",
       "TLS inspection"},
      {"a DNS filter's one address for the names of several owners",
       faults(sinkhole),
       {},
       false,
       "A DNS filter answers for 11 names with one address, 127.0.0.3",
       "11 names resolve to 127.0.0.3",
       "blocked"},
      {"handshakes reset for the maker's hosts",
       faults(makersReset),
       {},
       false,
       "A filter cuts the TLS handshakes of www.corvane.com, www.corvane.net",
       "13 checks: the TLS handshake or the server's certificate failed (code 35): connected, "
       "reset",
       "blocked"},
      {"a proxy that refuses the maker's hosts with 403 and tunnels the rest",
       makersRefusedByProxy,
       {"/usr/bin/env", "https_proxy=http://proxy.corp.example:3128"},
       false,
       "The proxy proxy.corp.example:3128 refuses the maker's hosts with 403 to CONNECT: "
       "www.corvane.com, www.corvane.net",
       "13 HTTPS checks: the proxy answered 403 to CONNECT",
       "The maker's own services are blocked",
       "none",
       0,
       "proxy-refuses-makers"},
      {"a firewall that refuses port 443 for every host",
       httpsPortClosed,
       {},
       false,
       "Connections to port 443 are refused for every host; plain HTTP on port 80 works",
       "17 checks: no connection (refused or unreachable) (code 7)",
       "A sign-in page",
       "none",
       0,
       "port-refused"},
      // The run's cacert.pem holds the test's authority alone, never the shipped bundle; a
      // host under an authority it lacks is what an old or edited bundle shows, and as the
      // shipped bundle lacks that authority too, a fresh copy of it would not help.
      {"a bundle without a host's authority",
       faults({{"backup2.corvane.com", HostFault::kUntrustedAuthority}}),
       {},
       false,
       "The certificate of backup2.corvane.com comes from an authority this program does not "
       "know: neither cacert.pem here nor the one it came with holds it.",
       "the program came with SHA-256 ",
       "unpack the program's download again",
       "none",
       0,
       "issuer-unknown"},
  };
  const std::string bundle = dir_.File("work") + "/cacert.pem";
  std::vector<std::string> documents;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.removeCaBundle) {
      std::filesystem::remove(bundle);
    }
    const RunResult run = RunInSimulatedInternet(SimnetArgs(c.internet), Options(), c.wrapper);
    std::filesystem::copy_file(pki_.caFile, bundle,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(0, run.status);
    const std::vector<report::NamedLog> logs = {{"log", report::ReadLog(ReadFile(run.logPath))}};
    const std::string text = report_test::TextSummary(logs, false);
    const std::size_t cause = text.find("Likely cause: " + c.sentence);
    EXPECT_NE(std::string::npos, cause) << text;
    EXPECT_LT(text.find(c.evidence, cause), text.find(" #  check")) << text;
    // Text as the page writes it.
    const auto html = [](const std::string& shown) {
      std::string out;
      for (const char ch : shown) {
        out += ch == '\''  ? std::string("&#39;")
               : ch == '&' ? std::string("&amp;")
               : ch == '<' ? std::string("&lt;")
               : ch == '>' ? std::string("&gt;")
               : ch == '"' ? std::string("&quot;")
                           : std::string(1, ch);
      }
      return out;
    };
    const std::string sentence = html(c.sentence);
    const std::string page = report_test::HtmlReport(logs);
    const std::size_t block = page.find("<div class=\"diagnosis\"><p>" + sentence);
    EXPECT_NE(std::string::npos, block) << sentence;
    EXPECT_LT(block, page.find("<table>"));
    // The evidence stands in the page's cause too, above the table.
    EXPECT_LT(page.find(html(c.evidence), block), page.find("<table>")) << html(c.evidence);
    if (!c.tempting.empty()) {
      EXPECT_EQ(std::string::npos, text.find(c.tempting)) << text;
    }
    const std::size_t table = text.find(" #  check");
    // Every cause carries advice a desk can send, under its evidence, in both views.
    const std::size_t advice = text.find("\n  What to do: ", cause);
    EXPECT_LT(advice, table) << text;
    EXPECT_LT(text.find(c.evidence, cause), advice) << text;
    EXPECT_LT(page.find("<p class=\"advice\">What to do: ", block), page.find("<table>"));
    // Red checks outside the cause are each named; a run the cause explains lists none.
    const std::size_t alsoRed = text.find("Also red, not explained above:\n");
    if (c.alsoRed == "none") {
      EXPECT_EQ(std::string::npos, alsoRed) << text;
    } else if (!c.alsoRed.empty()) {
      EXPECT_LT(alsoRed, table) << text;
      EXPECT_LT(text.find("  " + c.alsoRed + "\n", alsoRed), table) << text;
      EXPECT_NE(std::string::npos, page.find("<li>" + c.alsoRed + "</li>"));
    }
    if (c.sharedBy != 0) {
      EXPECT_NE(std::string::npos,
                text.find("\n  " + std::to_string(c.sharedBy) + " checks, #", table))
          << text;
    }
    ExpectNoWhyLineUnderTwoChecks(text.substr(table));
    // The same run as JSON names the same cause and evidence and holds the log's phases.
    const std::string document = report_test::JsonReport(logs);
    documents.push_back(dir_.File("report-" + std::to_string(documents.size()) + ".json"));
    WriteFile(documents.back(), document);
    const nlohmann::json parsed = nlohmann::json::parse(document);
    ExpectJsonAsTheLogAndSummary(parsed, logs[0].log, text);
    const nlohmann::json& diagnosis = parsed.at("logs")[0].at("runs")[0].at("diagnosis");
    const nlohmann::json& evidence = diagnosis.at("evidence");
    EXPECT_TRUE(std::any_of(evidence.begin(), evidence.end(), [&](const nlohmann::json& line) {
      return line.get<std::string>().find(c.evidence) != std::string::npos;
    })) << evidence;
    if (!c.id.empty()) {
      EXPECT_EQ(c.id, diagnosis.at("id").get<std::string>());
      EXPECT_NE(std::string::npos, text.find(" (id: " + c.id + ")\n", cause)) << text;
      EXPECT_NE(std::string::npos,
                page.find("<span class=\"id\">(id: " + c.id + ")</span></p>", block));
    }
    // The product as a field of its own, and the advice for its user in both views.
    EXPECT_EQ(c.product,
              diagnosis.at("product").is_null() ? "" : diagnosis.at("product").at("name"));
    if (!c.advice.empty()) {
      EXPECT_LT(text.find(c.advice, advice), table) << text;
      EXPECT_LT(page.find(html(c.advice), block), page.find("<table>")) << html(c.advice);
    }
    if (c.id == "all-passed") {
      // A green run, slow or not, names no red cause beside it.
      EXPECT_TRUE(diagnosis.at("also").empty()) << diagnosis.at("also");
      EXPECT_TRUE(diagnosis.at("unexplained").empty()) << diagnosis.at("unexplained");
    }
    std::cout << "[ " << BuildName({GetParam(), 0}) << " / " << c.name << " ]\n"
              << text.substr(0, text.find(" #  check"));
  }
  ExpectMeetTheSchema(documents);
}

// How often `what` occurs in `text`.
std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// A desk's folder of returned logs from several networks, read as one by conncheck-report: the
// overview (causes by count, a line per run by cause and time) in text, page, JSON and CSV; a
// file named as a log that is none and another file, counted in one line; and one machine's runs
// before and after its network stopped inspecting HTTPS, appended in one log and named with
// --compare. For the Windows build, its logs are read by the Linux report and by
// conncheck-report.exe from the Windows package under Wine, offline, which names each file by its
// path with backslashes, as Explorer and a prompt show it, and reads the folders in the same order
// as the Linux report: a folder named "Site-B" comes after "site-a" (A-Z as a-z), whatever order
// the system lists them.
TEST_P(ProgramTest, DeskReadsAFolderOfLogsAsOneOverview) {
  std::vector<HostFault> inspected, makersRefused;
  for (const std::string& address : kAddresses) {
    const std::string host = HostOf(address);
    if (address.rfind("https://", 0) == 0) {
      inspected.push_back({host, HostFault::kInspected});
    }
    if (IsMakersHost(host)) {
      makersRefused.push_back({host, HostFault::kRefused});
    }
  }
  const auto internet = [](std::vector<HostFault> faults) {
    Internet net;
    net.faults = std::move(faults);
    return net;
  };
  const std::string folder = dir_.File("desk");
  std::filesystem::create_directories(folder + "/site-a");
  std::filesystem::create_directories(folder + "/Site-B");
  const struct {
    std::string file;
    Internet net;
  } kRuns[] = {
      {"Site-B/log_2026-12-15_09-00-00.txt", internet(inspected)},
      {"site-a/log_2026-12-15_08-00-00.txt", internet({})},
      {"site-a/log_2026-12-15_10-00-00.txt", internet(inspected)},
      {"Site-B/log_2026-12-15_11-00-00.txt", internet(makersRefused)},
  };
  for (const auto& r : kRuns) {
    const RunResult run = RunInSimulatedInternet(SimnetArgs(r.net), Options());
    ASSERT_EQ(0, run.status) << r.file;
    std::filesystem::copy_file(run.logPath, folder + "/" + r.file);
  }
  WriteFile(folder + "/Site-B/log_notes.txt", "shopping list\nmilk\n");
  WriteFile(folder + "/readme.txt", "not a log by name\n");
  // One machine before and after: two runs appended in one log, and the two logs compared.
  const std::string before = folder + "/site-a/log_2026-12-15_10-00-00.txt";
  const std::string after = dir_.File("after.txt");
  const RunResult fixed = RunInSimulatedInternet(SimnetArgs(internet({})), Options());
  ASSERT_EQ(0, fixed.status);
  std::filesystem::copy_file(fixed.logPath, after);
  const std::string pair = dir_.File("log_pair.txt");
  WriteFile(pair, ReadFile(before) + ReadFile(after));

  // The reports that read them: the Linux build's, and the Windows package's under Wine.
  struct Desk {
    std::string name;
    std::vector<std::string> command;
    char separator;  // between the folders of a file's path under the folder read
    bool crlf;       // its lines end in CR LF
  };
  std::vector<Desk> desks = {{"Linux", {REPORT_BINARY}, '/', false}};
  if (GetParam() == Build::kWindows) {
#ifdef WINDOWS_REPORT_PACKAGE
    const std::string unpacked = UnpackWindowsPackage(dir_.File("report"), WINDOWS_REPORT_PACKAGE,
                                                      WindowsReportPackageFolder());
    desks.push_back(
        {"Windows", Offline(program().Command(unpacked + "/conncheck-report.exe")), '\\', true});
#else
    ADD_FAILURE() << "built without the Windows report's package";
#endif
  }
  for (std::size_t d = 0; d < desks.size(); ++d) {
    const Desk& desk = desks[d];
    SCOPED_TRACE(desk.name + " conncheck-report");
    // A path under the folder as this report names it.
    const auto named = [&](std::string path) {
      std::replace(path.begin(), path.end(), '/', desk.separator);
      return path;
    };
    // Its output with LF line ends, once each line is seen to end as the build's do.
    const auto report = [&](std::vector<std::string> args, bool errorsToOutput) {
      args.insert(args.begin(), desk.command.begin(), desk.command.end());
      ProcessOptions options;
      options.errorsToOutput = errorsToOutput;
      options.limit =
          std::chrono::seconds(desk.crlf ? 180 : 60);  // Wine's start, on a busy machine
      ProcessResult result = RunProcess(args, options);
      const std::size_t lines = CountOf(result.output, "\n");
      EXPECT_EQ(desk.crlf ? lines : 0u, CountOf(result.output, "\r\n")) << result.output;
      for (std::size_t at = result.output.find("\r\n"); at != std::string::npos;
           at = result.output.find("\r\n", at)) {
        result.output.erase(at, 1);
      }
      return result;
    };
    const std::string page = dir_.File("desk-" + std::to_string(d) + ".html");
    const std::string csv = dir_.File("desk-" + std::to_string(d) + ".csv");
    const ProcessResult text = report({"--html", page, "--csv", csv, folder}, true);
    EXPECT_EQ(0, text.status) << "a folder's other files are left out, not refused";
    const std::string& out = text.output;
    EXPECT_NE(std::string::npos, out.find("Overview: 4 runs in 4 logs\n")) << out;
    EXPECT_NE(std::string::npos, out.find("  2  50%  tls-inspection  ")) << out;
    EXPECT_EQ(std::string::npos, out.find("log_notes.txt")) << out;
    EXPECT_NE(std::string::npos, out.find(": 2 files are not conncheck logs, left out")) << out;
    // By cause, then by time: the inspected runs at 9:00 (Site-B) before 10:00 (site-a).
    const std::size_t group = out.find("\ntls-inspection, 2 runs:\n");
    ASSERT_NE(std::string::npos, group) << out;
    EXPECT_LT(out.find("  " + named("Site-B/log_2026-12-15_09-00-00.txt") + "  ", group),
              out.find("  " + named("site-a/log_2026-12-15_10-00-00.txt") + "  ", group))
        << out;
    EXPECT_NE(std::string::npos,
              out.find("all-passed, 1 run:\n  " + named("site-a/log_2026-12-15_08-00-00.txt")))
        << out;
    // Each run's section follows, in name order: site-a before Site-B, as Explorer lists them.
    const std::size_t first =
        out.find(named("site-a/log_2026-12-15_08-00-00.txt") + ": run started");
    const std::size_t second =
        out.find(named("site-a/log_2026-12-15_10-00-00.txt") + ": run started");
    const std::size_t third =
        out.find(named("Site-B/log_2026-12-15_09-00-00.txt") + ": run started");
    ASSERT_NE(std::string::npos, third) << out;
    EXPECT_LT(first, second) << out;
    EXPECT_LT(second, third) << out;
    // The page: a bar per cause, each run's line a link to its section, which the page holds.
    const std::string html = ReadFile(page);
    EXPECT_EQ(3u, CountOf(html, "class=\"causebar "));
    for (int n = 1; n <= 4; ++n) {
      const std::string id = "run-" + std::to_string(n);
      EXPECT_EQ(1u, CountOf(html, "href=\"#" + id + "\"")) << id;
      EXPECT_EQ(1u, CountOf(html, "<div id=\"" + id + "\"></div>")) << id;
    }
    EXPECT_NE(std::string::npos, html.find(named("Site-B/log_2026-12-15_09-00-00.txt")));
    // CSV: a BOM, the header and one CR LF row per run, in the overview's order.
    const std::string table = ReadFile(csv);
    EXPECT_EQ(0u,
              table.rfind("\xEF\xBB\xBF"
                          "file,start,system,green,red,cause,sentence,product,product kind\r\n" +
                              named("Site-B/log_2026-12-15_09-00-00.txt") + ",",
                          0))
        << table;
    EXPECT_EQ(5u, CountOf(table, "\r\n")) << table;

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{pair}, std::vector<std::string>{"--compare", before, after}}) {
      const ProcessResult compared = report(args, false);
      EXPECT_EQ(0, compared.status) << args[0];
      const std::string& o = compared.output;
      const std::size_t changed = o.find("\nWhat changed\n");
      ASSERT_NE(std::string::npos, changed) << o;
      EXPECT_LT(o.find("Overview: 2 runs"), changed) << o;
      EXPECT_NE(std::string::npos,
                o.find("  The cause changed: tls-inspection -> all-passed.\n", changed))
          << o;
      EXPECT_NE(std::string::npos,
                o.find("  Turned green:\n    https://www.corvane.com/index.html ", changed))
          << o;
      EXPECT_EQ(std::string::npos, o.find("Turned red:")) << o;
    }

    // The JSON of each, the overview alone too, meets the published schema.
    std::vector<std::string> documents;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--json", folder},
          std::vector<std::string>{"--json", "--overview", folder},
          std::vector<std::string>{"--json", pair}}) {
      const ProcessResult json = report(args, false);
      documents.push_back(
          dir_.File("doc-" + std::to_string(d) + "-" + std::to_string(documents.size()) + ".json"));
      WriteFile(documents.back(), json.output);
      const nlohmann::json doc = nlohmann::json::parse(json.output);
      EXPECT_EQ(args[1] != "--overview", doc.contains("logs"));
      if (args.back() == pair) {
        EXPECT_EQ("all-passed", doc.at("changes").at(0).at("after").at("cause"));
      } else {
        const nlohmann::json& overview = doc.at("overview");
        EXPECT_EQ(4, overview.at("runs"));
        EXPECT_EQ("tls-inspection", overview["causes"][0].at("id"));
        EXPECT_EQ(named("Site-B/log_2026-12-15_09-00-00.txt"),
                  overview["causes"][0]["runs"][0].at("file"));
        EXPECT_TRUE(!overview.contains("refused") || overview.at("refused").empty()) << overview;
      }
    }
    ExpectMeetTheSchema(documents);
    std::cout << "[ " << BuildName({GetParam(), 0}) << " logs, " << desk.name
              << " conncheck-report ]\n"
              << out.substr(0, out.find("\n\n", group + 2)) << "\n";
  }
}

// A desk saves attachments under names of its own, and a user may have saved the log from
// Notepad as "Unicode": a folder's logs are found by their first lines, whatever their names or
// encodings, by both builds' reports (the Windows one under Wine, offline), and the other files
// are counted in one line. A folder without a log is an error that says why.
TEST_P(ProgramTest, DeskFindsAFoldersLogsByWhatTheyAre) {
  const std::string fieldLogs = std::string(SOURCE_DIR) + "/test/report/field-logs/";
  const auto utf16 = [](const std::string& text, bool little) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (const char16_t unit : Utf8ToUtf16(text)) {
      const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
      out += little ? std::string{low, high} : std::string{high, low};
    }
    return out;
  };
  const auto crlf = [](const std::string& text) {
    std::string out;
    for (const char c : text) {
      out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return out;
  };
  const std::string folder = dir_.File("attachments");
  std::filesystem::create_directories(folder + "/ticket 4711");
  WriteFile(folder + "/ticket 4711/conncheck.LOG", ReadFile(fieldLogs + "linux-dns.txt"));
  WriteFile(folder + "/from notepad.txt", utf16(ReadFile(fieldLogs + "linux-proxy.txt"), true));
  WriteFile(folder + "/big-endian", utf16(ReadFile(fieldLogs + "linux-captive.txt"), false));
  WriteFile(folder + "/windows.txt", crlf(ReadFile(fieldLogs + "linux-partial.txt")));
  WriteFile(folder + "/ticket 4711/notes.txt", "The customer says it worked yesterday.\n");
  const std::string empty = dir_.File("no-logs");
  std::filesystem::create_directories(empty);
  WriteFile(empty + "/notes.txt", "nothing here\n");

  std::vector<std::pair<std::string, std::vector<std::string>>> desks = {
      {"Linux", {REPORT_BINARY}}};
  if (GetParam() == Build::kWindows) {
#ifdef WINDOWS_REPORT_PACKAGE
    const std::string unpacked = UnpackWindowsPackage(dir_.File("report"), WINDOWS_REPORT_PACKAGE,
                                                      WindowsReportPackageFolder());
    desks.push_back({"Windows", Offline(program().Command(unpacked + "/conncheck-report.exe"))});
#else
    ADD_FAILURE() << "built without the Windows report's package";
#endif
  }
  for (const auto& [name, command] : desks) {
    SCOPED_TRACE(name + " conncheck-report");
    const auto report = [&command = command](const std::string& path) {
      std::vector<std::string> args = command;
      args.insert(args.end(), {"--overview", path});
      ProcessOptions options;
      options.errorsToOutput = true;
      options.limit = std::chrono::seconds(180);  // Wine's start, on a busy machine
      return RunProcess(args, options);
    };
    const ProcessResult read = report(folder);
    EXPECT_EQ(0, read.status) << read.output;
    EXPECT_NE(std::string::npos, read.output.find("Overview: 4 runs in 4 logs")) << read.output;
    for (const char* cause :
         {"no-name-resolves", "proxy-wrong", "sign-in-page", "some-hosts-inspected"}) {
      EXPECT_NE(std::string::npos, read.output.find(std::string(cause) + ", 1 run:")) << cause;
    }
    EXPECT_NE(std::string::npos, read.output.find(": 1 file is not a conncheck log, left out"))
        << read.output;
    const ProcessResult none = report(empty);
    EXPECT_EQ(1, none.status) << none.output;
    EXPECT_NE(std::string::npos,
              none.output.find(": no conncheck log in it (its one file is not one)"))
        << none.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Build, ProgramTest, ::testing::ValuesIn(BuildsUnderTest()), BuildName);

TEST_F(EndToEndTest, ThreadsThatCannotStartGiveRedVerdictsNotAHang) {
  // A 64 GiB default thread stack cannot be mapped, so every thread start fails.
  const RunResult run = RunInSimulatedInternet(AllHostsServed(), {},
                                               {"/usr/bin/prlimit", "--stack=68719476736:", "--"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(ExpectedConsole(AllChecks()), run.console);
  EXPECT_TRUE(run.requests.empty()) << "a withdrawn job must never run later";
  int notStarted = 0;
  for (const std::string& line : run.log) {
    notStarted += line.rfind("+++Download not started, no thread: ", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(21, notStarted);
  // The report reads each of those checks red, the tile checks too, and the run whole.
  const report::LogFile file = report::ReadLog(ReadFile(run.logPath));
  ASSERT_EQ(1u, file.runs.size());
  ASSERT_EQ(21u, file.runs[0].checks.size());
  for (const report::Check& check : file.runs[0].checks) {
    EXPECT_EQ(report::Verdict::kFailed, check.verdict) << check.name;
  }
  const std::string summary = report_test::TextSummary({{"log", file}}, false);
  EXPECT_NE(std::string::npos, summary.find(", 21 checks, 0 green, 21 red\n")) << summary;
}

}  // namespace

namespace {

TEST_F(EndToEndTest, FromATerminalItWaitsForAKeyAtTheEnd) {
  const auto program = StartOnTerminal({"/usr/bin/unshare", "--net", "--", binary_});
  // Offline, the run takes well under a second; wait up to a minute for the prompt.
  const std::string shown =
      program->ReadUntil("Press any key to continue . . .", std::chrono::minutes(1));
  EXPECT_NE(std::string::npos, shown.find("eindhoven - ")) << shown;
  ASSERT_NE(std::string::npos, shown.find("Press any key to continue . . .")) << shown;
  // On a terminal the verdicts are coloured: red, then back to the default.
  EXPECT_NE(std::string::npos, shown.find("\x1b[31mhttp://www.google.com/ - failed\x1b[0m"));
  ExpectWaitsForAKeyThenEnds(*program, std::chrono::seconds(5));
}

}  // namespace

namespace {

// Tools that serve the checked hosts (scripts/report-screenshot.sh) take them from simnet, which
// reads the program's own list: it names each host the checks ask for, once, and no other.
TEST_F(EndToEndTest, SimnetNamesEachCheckedHostOnce) {
  ProcessOptions how;
  how.limit = std::chrono::seconds(30);
  const ProcessResult listed = RunProcess(Simnet({"--hosts"}), how);
  ASSERT_EQ(0, listed.status) << listed.output;
  std::vector<std::string> want;
  for (const std::string& address : kAddresses) {
    if (std::find(want.begin(), want.end(), HostOf(address)) == want.end()) {
      want.push_back(HostOf(address));
    }
  }
  std::vector<std::string> named;
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) {
    named.push_back(line);
  }
  EXPECT_EQ(want, named);
}

}  // namespace
