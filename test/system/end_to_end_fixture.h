// Runs the real conncheck executable, unchanged, in a simulated internet: a private network
// where every host it asks for is a loopback server of the test's own (simnet). The same tests
// run each build of the program: the Linux executable, and conncheck.exe from the Windows package
// under Wine when the test program was built with one. A test names the build and nothing more;
// how that build is installed, started and read is decided in one place (ProgramOf).
//
// A caller may rely on: kAddresses being the program's checks in order, exactly as it prints
// them; a run never outliving two minutes; every server a run starts being stopped when it ends.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "files.h"
#include "pki.h"
#include "process_runner.h"
#include "test_env.h"

// The addresses a run must fetch, in order, exactly as it must print them.
extern const std::vector<std::string> kAddresses;
// The places of the tile test, in order, as it prints them.
extern const std::vector<std::string> kLocations;
// The paths of the four tile requests, in order: the generator's first four draws in every run.
extern const std::vector<std::string> kTilePaths;

std::string PathOf(const std::string& address);  // "/" when the address has none
std::string TileUrl(std::size_t i);              // the i-th tile request, 0 to 3

// How a run is watched.
struct RunOptions {
  bool expectLog = true;           // a log file must appear beside the executable
  int closeOutputAfterLines = -1;  // close our end of its standard output after this many lines
  int interruptAfterLines = -1;    // send Ctrl-C (SIGINT to its process group) after this many
  bool crlf = false;               // lines end in CR LF (the Windows program), which is checked
};

struct RunResult {
  int status = -1;                   // exit status, or 128 + the signal that ended it
  std::string consoleText;           // every byte it printed
  std::vector<std::string> console;  // its lines, without line ends
  std::string logPath;
  std::vector<std::string> log;       // without timestamps and line ends
  std::vector<std::string> requests;  // as simnet records them
};

// Each build of the program a test runs against.
enum class Build { kLinux, kWindows };
std::string BuildName(const ::testing::TestParamInfo<Build>& info);
void PrintTo(Build build, std::ostream* out);
// The Linux build always; the Windows package when the test program was built with one.
std::vector<Build> BuildsUnderTest();

// One build of the program under test, all that differs between the builds.
class Program {
 public:
  virtual ~Program() = default;
  // Puts the program into `binDir`, which does not exist yet, as a user would (`scratch` is the
  // test's directory, for anything unpacked on the way); returns the executable's path.
  virtual std::string Install(const std::string& scratch, const std::string& binDir) const = 0;
  // What starts `executable` (this program or another of its build): a runner, then its path.
  virtual std::vector<std::string> Command(const std::string& executable) const = 0;
  // Its lines end in CR LF.
  virtual bool Crlf() const = 0;
  // The whole console of a run whose standard input is not a terminal, given the checks (as
  // kAddresses and kLocations name them) that failed.
  virtual void ExpectConsole(const RunResult& run, const std::set<std::string>& failed) const = 0;
};
const Program& ProgramOf(Build build);

// What one host's server does instead of answering every request with 200 and a body.
struct HostFault {
  enum Kind {
    kRefused,             // its name leads to 127.0.0.3, where nothing listens
    kUnknownName,         // its name does not resolve
    kUntrustedAuthority,  // its certificate is signed by an authority the program does not trust
    kAnswersStatus,       // it answers with `status`
    // Over HTTPS, as a proxy that inspects TLS answers: with a certificate for the host made by
    // the proxy's own authority ("Inspecting Proxy CA", organisation "Example Security Ltd"),
    // which the program does not trust, sent along with that authority's certificate.
    kInspected,
    // The same, as products do that put the host in the alternative names alone: every
    // certificate carries one generic common name ("Example Security Inspected"); its name leads
    // to 127.0.0.11.
    kInspectedGenericName,
    // The same with an authority named as a product the report knows names its own: an
    // antivirus's ("avast! Web/Mail Shield Root", organisation "avast! Web/Mail Shield"), its
    // names leading to 127.0.0.13; a company gateway's ("Zscaler Root CA", "Zscaler Inc."),
    // 127.0.0.14.
    kInspectedByAntivirus,
    kInspectedByGateway,
    kWrongName,           // a trusted certificate, for other.example only
    kHostileCertificate,  // the inspecting authority's certificate whose common name holds
                          // terminal controls, a line end and 10 kB of text
    kNotYetValid,         // a trusted certificate whose validity starts in 30 days
    // Its name leads to 127.0.0.8, where a filter reads the TLS client's first record (the server
    // name) and resets the connection; port 80 there refuses.
    kHandshakeReset,
    // A guest network's sign-in page: its name, as every name of this kind and the portal's own
    // (login.guest-wifi.example), leads to the one portal address, 127.0.0.10. Over HTTP every
    // request is redirected (302) to http://login.guest-wifi.example/login, which answers with
    // a login page; over HTTPS the portal shows a certificate of the trusted test authority made
    // for login.guest-wifi.example alone, so the check fails on the name, not the authority.
    kSignInPortal,
    // Its name leads to 127.0.0.12, where its servers (HTTP, and HTTPS with the trusted
    // certificate) sit behind a relay that holds their first bytes on each connection 1.1 s, as
    // something between that checks each new connection does: over HTTPS the TLS handshake
    // waits, over HTTP the answer's first byte.
    kHeldReply,
    // Its name leads to 198.51.100.7, outside the machine, whose packets a firewall drops: the
    // connection's SYNs leave and nothing comes back, neither an answer nor an error.
    kDropped,
    // Its name leads to 127.0.0.13, where a server on port 80 and one on 443 accept each
    // connection and never send a byte: over HTTP no first byte comes, over HTTPS the handshake
    // never ends.
    kSilent,
    // Its name does not exist: a name server, the machine's resolver, answers "no such name" for
    // it at once (NXDOMAIN), and every other host's name with its address (simnet's
    // --no-such-name; /etc/hosts then names none of them).
    kNoSuchName,
    // Its requests whose path is a tile request's (kTilePaths) are answered with `status`, its
    // other pages with 200, as a service that refuses the application's own requests does.
    kTileRequestsAnswerStatus,
  };
  std::string host;
  Kind kind;
  int status = 0;  // for kAnswersStatus and kTileRequestsAnswerStatus
};

// A simulated internet: every host of kAddresses served on 127.0.0.1, over HTTP on port 80 and
// HTTPS on port 443 with the trusted test certificate, each body padded to 2 kB; but for `faults`.
struct Internet {
  std::vector<HostFault> faults;
  bool simnetServesHttps = true;     // false: the run starts its own server on 127.0.0.1:443
  std::vector<std::string> options;  // further simnet options, e.g. --delay
};

// The simulated internet and a run in it, for any build of the program: the program is installed
// into binDir_, a folder of the test's, before each test.
class SimulatedInternetTest : public ::testing::Test {
 protected:
  SimulatedInternetTest(Build build, std::string binFolder);
  // Another form of a build, e.g. as a package holds it; `program` outlives the test.
  SimulatedInternetTest(const Program& program, std::string binFolder);
  // Skips (or, under CI, fails) when not root: simnet needs a private network namespace.
  void SetUp() override;

  const Program& program() const { return program_; }
  // What starts the program under test.
  std::vector<std::string> ProgramCommand() const { return program_.Command(binary_); }
  // How a run of this build is read: the Windows program writes CR LF, which is checked.
  RunOptions Options() const;
  void ExpectConsole(const RunResult& run, const std::set<std::string>& failed) const {
    program_.ExpectConsole(run, failed);
  }

  // simnet's arguments for `internet`, all of them but --record and the command.
  std::vector<std::string> SimnetArgs(const Internet& internet) const;
  std::vector<std::string> AllHostsServed() const { return SimnetArgs({}); }
  // simnet with these arguments; "--" and a command follow.
  static std::vector<std::string> Simnet(const std::vector<std::string>& simnetArgs);

  // Runs `command` from the work directory with standard input not a terminal, and collects
  // what it printed, the log beside the executable and, for simnet, what the servers received.
  RunResult RunCommand(std::vector<std::string> command, const RunOptions& options = {});
  // Runs simnet with these arguments, then the program, or `wrapper...` followed by the program.
  RunResult RunInSimulatedInternet(const std::vector<std::string>& simnetArgs,
                                   const RunOptions& options = {},
                                   const std::vector<std::string>& wrapper = {});
  // Starts `command` from the work directory with a new terminal as its console, for two
  // minutes at most.
  std::unique_ptr<Process> StartOnTerminal(const std::vector<std::string>& command);
  // Runs the program where every HTTPS host is nghttpd, which offers HTTP/2 through ALPN, and
  // every HTTP host is simnet's. "/" and "/index.html" are found; other paths 404.
  RunResult RunWithHttp2Servers(const RunOptions& options = {});

  TempDir dir_;  // the test's; the program runs in dir_/work, which holds a CA bundle
  TestPki pki_;
  std::string binDir_;
  std::string binary_;

 private:
  const Program& program_;
  std::string binFolder_;
};

// The Linux program, as the build made it, in dir_/bin.
class EndToEndTest : public SimulatedInternetTest {
 protected:
  EndToEndTest() : SimulatedInternetTest(Build::kLinux, "bin") {}
};

// The same run for each build, in a folder whose name has letters outside the ANSI code page
// (Polish, Cyrillic, Japanese), as a user's download folder may.
class ProgramTest : public SimulatedInternetTest, public ::testing::WithParamInterface<Build> {
 protected:
  ProgramTest();
};

// The console of a whole run, given the verdict of each address and location.
std::vector<std::string> ExpectedConsole(const std::set<std::string>& failed);
// Every check that goes over HTTPS: the addresses so named and the four tile requests.
std::set<std::string> HttpsChecks();
// Every check of a run.
std::set<std::string> AllChecks();

// How many lines start with `prefix`.
int CountLines(const std::vector<std::string>& lines, const std::string& prefix);
// The line that opens a check's block in the log.
std::string Banner(const std::string& text);
// The log of a run in which every transfer succeeded, block by block.
void ExpectGreenLog(const std::vector<std::string>& lines);
// Every HTTPS transfer of a log agreed on HTTP/2 with its server and got an answer.
void ExpectHttp2ForEveryHttpsTransfer(const std::vector<std::string>& lines);
// conncheck-report reads the run's log file as the run wrote it: one run, every check in order
// with its verdict, and each check's code, HTTP status and phases equal to its log lines.
void ExpectReportMatchesLog(const RunResult& run, const std::set<std::string>& failed);
// For a program showing its final prompt on its terminal: it waits for a key, and one key ends
// it, with status 0, within `limit`.
void ExpectWaitsForAKeyThenEnds(Process& program, std::chrono::seconds limit);

// Runs a command, inheriting standard input and output, for four minutes at most, and returns its
// exit status.
int RunToEnd(const std::vector<std::string>& command);
// `command` in network and mount namespaces of its own, where it reaches nothing at all.
std::vector<std::string> Offline(const std::vector<std::string>& command);

// The folder names inside the Windows packages' zips: the checker's and conncheck-report's.
// Functions, not constants: tests use them while their own statics are made.
const std::string& WindowsPackageFolder();
const std::string& WindowsReportPackageFolder();
// Unpacks a Windows package into `directory`, as a user does; returns its folder there. Without
// a zip, the checker's package.
std::string UnpackWindowsPackage(const std::string& directory);
std::string UnpackWindowsPackage(const std::string& directory, const std::string& zip,
                                 const std::string& folder);

// A .reg file (for WINE_REGISTRY, see test/support/wine/wine_run.sh) that sets the user's proxy
// settings as Windows itself records them (Internet Options): DefaultConnectionSettings, a
// version, a counter, flags (1 direct, 2 a proxy, 4 a configuration script, 8 automatic
// detection), then the proxy, the bypass list and the script's address, each after its length.
std::string ProxySettingsReg(int flags, const std::string& proxy, const std::string& bypass,
                             const std::string& script);
