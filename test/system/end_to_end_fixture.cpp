/*
 * Runs the connection checker's Linux build, or its Windows build under Wine, inside a simulated
 * internet and compares what it printed and logged with what the simulation was told to answer.
 * SetUp lays out a certificate authority, a working directory and an installed copy of the
 * program. SimnetArgs turns a description of faults into simnet's options, and
 * RunInSimulatedInternet joins those with the program's command and lets RunCommand collect
 * console, log and recorded requests. The Expect functions judge the result against the address
 * and tile lists, whose order must be the program's own. A run deletes the logs and the request
 * record of the run before it, so read those first.
 */
#include "end_to_end_fixture.h"

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "../report/report_views.h"
#include "report/report.h"
#include "shared/addresses.h"

// Where the programs under test are, as the build made them. The Windows package is the one
// thing a build may lack; without it, its paths are empty.
namespace {
constexpr const char* kLinuxBinary = CONNCHECK_BINARY;
constexpr const char* kSimnetBinary = SIMNET_BINARY;
struct WindowsPaths {
  const char* package;       // the checker's zip
  const char* version;       // in the names of the folders inside the zips
  const char* wineRun;       // runs a Windows program under Wine with a prefix of its own
  const char* wineTemplate;  // the prefix each run under Wine starts from
};
#ifdef WINDOWS_PACKAGE
constexpr WindowsPaths kWindows = {WINDOWS_PACKAGE, CONNCHECK_VERSION, WINE_RUN, WINE_TEMPLATE};
#else
constexpr WindowsPaths kWindows = {"", "", "", ""};
#endif
}  // namespace

// The simulated hosts, the expected console and the expected log are all derived from this list.
// It has 17 entries, 13 of them HTTPS; with the four tile requests below that makes 21 checks in a
// run.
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
// Runs parallel to kTilePaths: the check named kLocations[i] requests kTilePaths[i], so an entry
// added to or moved in one list needs the same change in the other.
const std::vector<std::string> kLocations = {"amsterdam", "den haag", "rotterdam", "eindhoven"};
const std::vector<std::string> kTilePaths = {
    "/api/tiles/binary/stream/52.373000/4.879251/500/4",
    "/api/tiles/binary/stream/52.075000/4.864585/500/4",
    "/api/tiles/binary/stream/52.908000/4.681304/500/4",
    "/api/tiles/binary/stream/51.439800/6.285340/500/4",
};

namespace {

// Given to simnet as --body-bytes and used again by DigestLine to work out the expected hash.
// ExpectGreenLog spells the same size out as "2.00 kB - (2048)", so a change here needs one there.
constexpr std::size_t kBodyBytes = 2048;
// The guest network's sign-in page (HostFault::kSignInPortal).
constexpr char kPortalAddress[] = "127.0.0.10";
// Outside the machine (a documentation address), routed out of simnet's adapter and dropped there.
constexpr char kDroppedAddress[] = "198.51.100.7";
// Not a host of kAddresses, so the loop over those never maps it; the portal's case in SimnetArgs
// adds its --host entry itself.
constexpr char kPortalName[] = "login.guest-wifi.example";

// A download folder of a user whose letters lie outside the ANSI code page: Polish, Cyrillic,
// Japanese.
const char kUnicodeFolder[] = "Pobrane zażółć Загрузки ダウンロード";

bool IsHttps(const std::string& address) {
  // rfind with start position 0 can match only at the very beginning, which makes it a prefix
  // test. The same idiom is used for log lines further down.
  return address.rfind("https://", 0) == 0;
}

// The program as the Linux build made it, started directly.
class LinuxProgram final : public Program {
 public:
  // A copy in the test's own folder, because the log appears beside the executable: RunCommand
  // lists and deletes log files there and must not touch the build's folder.
  std::string Install(const std::string&, const std::string& binDir) const override {
    std::filesystem::create_directory(binDir);
    const std::string binary = binDir + "/conncheck";
    std::filesystem::copy_file(kLinuxBinary, binary);
    return binary;
  }
  std::vector<std::string> Command(const std::string& executable) const override {
    return {executable};
  }
  bool Crlf() const override { return false; }
  void ExpectConsole(const RunResult& run, const std::set<std::string>& failed) const override {
    EXPECT_EQ(ExpectedConsole(failed), run.console);
  }
};

// conncheck.exe from the Windows zip, run under Wine with a Wine prefix and server of its own.
class WindowsPackageProgram final : public Program {
 public:
  std::string Install(const std::string& scratch, const std::string& binDir) const override {
    // Without a package there is nothing to unpack. The failure is recorded without an exception,
    // and the path is still returned because the caller needs a string.
    if (*kWindows.package == '\0') {
      ADD_FAILURE() << "this test program was built without a Windows package";
      return binDir + "/conncheck.exe";
    }
    // The runner copies this prefix for each run.
    setenv("WINE_TEMPLATE", kWindows.wineTemplate, 1);
    // The zip unpacks to a folder named after the version. Renaming it to binDir gives the Windows
    // build the same kind of test-chosen folder as the Linux build, with the other files of the
    // package still beside the executable.
    std::filesystem::rename(UnpackWindowsPackage(scratch), binDir);
    return binDir + "/conncheck.exe";
  }
  std::vector<std::string> Command(const std::string& executable) const override {
    return {kWindows.wineRun, executable};
  }
  bool Crlf() const override { return true; }
  // Every line with CR LF, then the prompt of Wine's "pause", which returns at once when
  // standard input is not a console: so the whole text, not its lines.
  void ExpectConsole(const RunResult& run, const std::set<std::string>& failed) const override {
    std::string text;
    for (const std::string& line : ExpectedConsole(failed)) {
      text += line + "\r\n";
    }
    EXPECT_EQ(text + "Press any key to continue... ", run.consoleText);
  }
};

}  // namespace

std::string PathOf(const std::string& address) {
  const std::size_t slash = address.find('/', address.find("://") + 3);
  return slash == std::string::npos ? "/" : address.substr(slash);
}
// The index is not checked: i must be below kTilePaths.size(). The host is also one of kAddresses,
// so a fault set on it affects its own check as well as the four tile checks.
std::string TileUrl(std::size_t i) {
  return "https://tiles.corvane.com" + kTilePaths[i];
}

// GoogleTest appends this to the names of parameterized tests and accepts only letters, digits and
// underscores there.
std::string BuildName(const ::testing::TestParamInfo<Build>& info) {
  return info.param == Build::kLinux ? "Linux" : "Windows";
}
// GoogleTest finds this overload by the argument's type and uses it in failure messages, which
// then show the build's name in place of a bare enum value.
void PrintTo(Build build, std::ostream* out) {
  *out << (build == Build::kLinux ? "Linux" : "Windows");
}
// Leaves the Windows build out of the parameters when there is no package, so that its tests do
// not exist at all and never reach the failure in Install.
std::vector<Build> BuildsUnderTest() {
  if (*kWindows.package == '\0') {
    return {Build::kLinux};
  }
  return {Build::kLinux, Build::kWindows};
}

// Both programs are function-local statics, so the returned reference stays valid for as long as
// tests run and a fixture can hold on to it.
const Program& ProgramOf(Build build) {
  static const LinuxProgram linuxBuild;
  static const WindowsPackageProgram windowsBuild;
  // The two branches have unrelated class types; casting one to the base lets the conditional
  // expression settle on a reference to Program without a copy.
  return build == Build::kLinux ? static_cast<const Program&>(linuxBuild) : windowsBuild;
}

SimulatedInternetTest::SimulatedInternetTest(Build build, std::string binFolder)
    : SimulatedInternetTest(ProgramOf(build), std::move(binFolder)) {}
SimulatedInternetTest::SimulatedInternetTest(const Program& program, std::string binFolder)
    : program_(program), binFolder_(std::move(binFolder)) {}

ProgramTest::ProgramTest() : SimulatedInternetTest(GetParam(), kUnicodeFolder) {}

void SimulatedInternetTest::SetUp() {
  // FAIL and GTEST_SKIP both return from SetUp, and GoogleTest then leaves out the test's body, so
  // no test runs with half of its files in place.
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
  // RunCommand and StartOnTerminal start their process in "work", so this is the cacert.pem found
  // in the current directory. It holds the test's authority alone, and certificates from other
  // authorities are therefore rejected.
  std::filesystem::copy_file(pki_.caFile, dir_.File("work") + "/cacert.pem");
  binDir_ = dir_.File(binFolder_);
  // Comes last because binDir_ must be known, and because Install creates that folder itself, by
  // making it or by renaming the unpacked package to it.
  binary_ = program_.Install(dir_.path(), binDir_);
}

// Carries the line ending of the build under test into RunCommand, which strips the CR from
// console lines and insists on it in the log.
RunOptions SimulatedInternetTest::Options() const {
  RunOptions options;
  options.crlf = program_.Crlf();
  return options;
}

// Works in two passes. The first walks the addresses and gives each host an IP address, or none;
// the second walks the faults grouped by kind and starts the servers behind those IP addresses. It
// also writes certificate and key files into the test's directory, so SetUp must have run.
std::vector<std::string> SimulatedInternetTest::SimnetArgs(const Internet& internet) const {
  std::vector<std::string> args = {"--http", "127.0.0.1:80"};
  if (internet.simnetServesHttps) {
    args.insert(args.end(),
                {"--https", "127.0.0.1:443:" + pki_.serverCertFile + ":" + pki_.serverKeyFile});
  }
  args.insert(args.end(), {"--body-bytes", std::to_string(kBodyBytes)});
  std::set<std::string> hosts;
  bool untrusted = false;
  for (const std::string& address : kAddresses) {
    const std::string host = HostOf(address);
    hosts.insert(host);
    // The first fault listed for a host decides where its name leads, while the second pass looks
    // at every fault. A host should therefore be listed once.
    const auto fault = std::find_if(internet.faults.begin(), internet.faults.end(),
                                    [&](const HostFault& f) { return f.host == host; });
    if (fault == internet.faults.end()) {
      args.insert(args.end(), {"--host", host + "=127.0.0.1"});
      continue;
    }
    // The IP address written here and the one in the switch over hostsOf belong together: a kind
    // that needs a server of its own must name the same address in both places.
    switch (fault->kind) {
      case HostFault::kRefused:
        args.insert(args.end(), {"--host", host + "=127.0.0.3"});
        break;
      case HostFault::kUnknownName:
        // The host gets no --host entry at all, so simnet is never told of the name. kNoSuchName
        // differs in that it passes the name explicitly.
        break;
      case HostFault::kUntrustedAuthority:
        args.insert(args.end(), {"--host", host + "=127.0.0.2"});
        untrusted = true;
        break;
      case HostFault::kAnswersStatus:
        args.insert(args.end(), {"--host", host + "=127.0.0.1", "--status",
                                 host + "=" + std::to_string(fault->status)});
        break;
      case HostFault::kInspected:
        args.insert(args.end(), {"--host", host + "=127.0.0.4"});
        break;
      case HostFault::kInspectedGenericName:
        args.insert(args.end(), {"--host", host + "=127.0.0.11"});
        break;
      case HostFault::kInspectedByAntivirus:
        args.insert(args.end(), {"--host", host + "=127.0.0.13"});
        break;
      case HostFault::kInspectedByGateway:
        args.insert(args.end(), {"--host", host + "=127.0.0.14"});
        break;
      case HostFault::kWrongName:
        args.insert(args.end(), {"--host", host + "=127.0.0.5"});
        break;
      case HostFault::kHostileCertificate:
        args.insert(args.end(), {"--host", host + "=127.0.0.6"});
        break;
      case HostFault::kNotYetValid:
        args.insert(args.end(), {"--host", host + "=127.0.0.7"});
        break;
      case HostFault::kHandshakeReset:
        args.insert(args.end(), {"--host", host + "=127.0.0.8"});
        break;
      case HostFault::kSignInPortal:
        args.insert(args.end(), {"--host", host + "=" + kPortalAddress});
        break;
      case HostFault::kHeldReply:
        args.insert(args.end(), {"--host", host + "=127.0.0.12"});
        break;
      case HostFault::kDropped:
        args.insert(args.end(), {"--host", host + "=" + kDroppedAddress});
        break;
      case HostFault::kSilent:
        args.insert(args.end(), {"--host", host + "=127.0.0.13"});
        break;
      case HostFault::kNoSuchName:
        args.insert(args.end(), {"--no-such-name", host});
        break;
      case HostFault::kTileRequestsAnswerStatus: {
        // The folder of every tile request's path ("/api/tiles/binary/stream/").
        std::string prefix = kTilePaths[0];
        // Shortens prefix to what it shares with each path in turn. The tile paths leave
        // ".../stream/5", since latitudes start with both 52 and 51; cutting after the last slash
        // then gives "/api/tiles/binary/stream/". With status 503 for tiles.corvane.com the
        // option's value is "tiles.corvane.com/api/tiles/binary/stream/=503", and a request for
        // "/" on that host does not fall under it.
        for (const std::string& path : kTilePaths) {
          prefix.resize(
              std::mismatch(prefix.begin(), prefix.end(), path.begin(), path.end()).first -
              prefix.begin());
        }
        prefix.resize(prefix.rfind('/') + 1);
        args.insert(args.end(), {"--host", host + "=127.0.0.1", "--status-path",
                                 host + prefix + "=" + std::to_string(fault->status)});
        break;
      }
    }
  }
  // The servers of the certificate faults, one per kind on an address of its own, with a
  // certificate made for the hosts of that kind.
  std::map<HostFault::Kind, std::vector<std::string>> hostsOf;
  for (const HostFault& fault : internet.faults) {
    // A misspelt host would otherwise match no address, and the test would run without its fault
    // and perhaps pass for the wrong reason.
    EXPECT_TRUE(hosts.count(fault.host)) << fault.host << " is no host the program asks for";
    // Grouped by kind so that two hosts with the same fault share one server and one certificate
    // that names both.
    hostsOf[fault.kind].push_back(fault.host);
  }
  // Made anew here and not part of cacert.pem, so a chain that ends in this authority does not
  // verify. The authority below is the one in cacert.pem; servers signed by it fail only for what
  // else is wrong with their certificate.
  const KeyAndCertificate inspector =
      MakeCertificateAuthority("Inspecting Proxy CA", "Example Security Ltd");
  const KeyAndCertificate trusted = {ReadFile(pki_.caKeyFile), ReadFile(pki_.caFile)};
  // CERT:KEY, the files of a server's certificate chain and key.
  const auto write = [&](const std::string& name, const KeyAndCertificate& leaf,
                         const std::string& chain) {
    const std::string files = dir_.File("fault-" + name);
    // The server's own certificate goes first and its issuers after it, the order in which TLS
    // sends a chain. An empty chain leaves the server's certificate alone in the file.
    WriteFile(files + ".pem", leaf.certificatePem + chain);
    WriteFile(files + ".key", leaf.keyPem);
    return files + ".pem:" + files + ".key";
  };
  const auto serve = [&](const std::string& address, const std::string& name,
                         const KeyAndCertificate& leaf, const std::string& chain) {
    args.insert(args.end(), {"--https", address + ":443:" + write(name, leaf, chain)});
  };
  for (const auto& [kind, names] : hostsOf) {
    switch (kind) {
      case HostFault::kInspected:
        serve("127.0.0.4", "inspected", MakeServerCertificate(inspector, names),
              inspector.certificatePem);
        break;
      case HostFault::kInspectedGenericName:
        serve("127.0.0.11", "inspected-generic",
              MakeServerCertificate(inspector, names, -3600, 86400, "Example Security Inspected"),
              inspector.certificatePem);
        break;
      case HostFault::kInspectedByAntivirus:
      case HostFault::kInspectedByGateway: {
        const bool antivirus = kind == HostFault::kInspectedByAntivirus;
        // Differs from the plain inspected case in the authority's names, so the issuer read from
        // the certificate is what can tell these cases apart.
        const KeyAndCertificate product =
            antivirus
                ? MakeCertificateAuthority("avast! Web/Mail Shield Root", "avast! Web/Mail Shield")
                : MakeCertificateAuthority("Zscaler Root CA", "Zscaler Inc.");
        serve(antivirus ? "127.0.0.13" : "127.0.0.14",
              antivirus ? "inspected-antivirus" : "inspected-gateway",
              MakeServerCertificate(product, names), product.certificatePem);
        break;
      }
      case HostFault::kWrongName:
        // WriteTestPki already made this certificate, so the hosts gathered for the kind are not
        // needed.
        args.insert(args.end(), {"--https", "127.0.0.5:443:" + pki_.wrongNameServerCertFile + ":" +
                                                pki_.wrongNameServerKeyFile});
        break;
      case HostFault::kHostileCertificate:
        // The name holds terminal escape sequences, a CR LF and ten thousand letters, so that code
        // which shows or logs a certificate's fields meets control characters, a line break and
        // great length at once.
        serve("127.0.0.6", "hostile",
              MakeServerCertificate(
                  inspector, names, -3600, 86400,
                  "evil\x1b]0;title\x07\\x1b[2J\x1b[2J\r\n" + std::string(10000, 'A')),
              "");
        break;
      case HostFault::kNotYetValid:
        // Signed by the trusted authority for the right hosts, but valid only from 30 to 60 days
        // ahead, in seconds. The dates are thus the one reason to reject it.
        serve("127.0.0.7", "not-yet-valid",
              MakeServerCertificate(trusted, names, 30 * 86400, 60 * 86400), "");
        break;
      case HostFault::kHandshakeReset:
        args.insert(args.end(), {"--tls-reset", "127.0.0.8:443"});
        break;
      case HostFault::kHeldReply:
        // Over a second, which the report calls slow, and no more: every held check costs it.
        args.insert(args.end(), {"--http", "127.0.0.12:80", "--https",
                                 "127.0.0.12:443:" + pki_.serverCertFile + ":" + pki_.serverKeyFile,
                                 "--hold-first-reply", "127.0.0.12:80:1100", "--hold-first-reply",
                                 "127.0.0.12:443:1100"});
        break;
      case HostFault::kDropped:
        args.insert(args.end(), {"--drop", kDroppedAddress});
        break;
      case HostFault::kSilent:
        args.insert(args.end(), {"--silent", "127.0.0.13:80", "--silent", "127.0.0.13:443"});
        break;
      case HostFault::kSignInPortal:
        // A portal's DNS answers every name with its own address, its sign-in page's too.
        args.insert(args.end(),
                    {"--host", std::string(kPortalName) + "=" + kPortalAddress, "--portal",
                     std::string(kPortalAddress) + ":" + kPortalName + ":" +
                         write("portal", MakeServerCertificate(trusted, {kPortalName}), "")});
        break;
      // The remaining kinds need no server here: they are settled by the name's mapping, by an
      // option of the first pass, or by the untrusted flag below.
      default:
        break;
    }
  }
  if (untrusted) {
    args.insert(args.end(), {"--https", "127.0.0.2:443:" + pki_.otherServerCertFile + ":" +
                                            pki_.otherServerKeyFile});
  }
  args.insert(args.end(), internet.options.begin(), internet.options.end());
  return args;
}

std::vector<std::string> SimulatedInternetTest::Simnet(const std::vector<std::string>& simnetArgs) {
  std::vector<std::string> command = {kSimnetBinary};
  command.insert(command.end(), simnetArgs.begin(), simnetArgs.end());
  return command;
}

// Runs any command in the fixture's directories and gathers all that it left behind. Failures are
// recorded with EXPECT or ADD_FAILURE and the result is returned even so, which lets a test still
// show what was printed.
RunResult SimulatedInternetTest::RunCommand(std::vector<std::string> command,
                                            const RunOptions& options) {
  const std::string record = dir_.File("requests.txt");
  // A run that makes no request, or never gets that far, must not be credited with the requests of
  // the run before.
  std::filesystem::remove(record);
  // Old logs would break the count of log files below, and logs[0] might then be a file from an
  // earlier run.
  for (const std::string& file : LogFilesIn(binDir_)) {
    std::filesystem::remove(binDir_ + "/" + file);
  }
  ProcessOptions how;
  how.directory = dir_.File("work");
  how.ownProcessGroup = true;  // as a terminal's foreground job, which Ctrl-C reaches whole
  how.limit = std::chrono::minutes(2);  // a run that has not ended by then is a hang
  Process process(command, how);
  std::size_t lines = 0;
  // Output is read as it arrives, not after the end, because the interrupt and the closed output
  // have to happen at a given line while the program is still running.
  while (process.ReadSome(std::chrono::milliseconds(200))) {
    const std::string& text = process.output();
    const auto now = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (now == lines) {
      continue;
    }
    lines = now;
    // A negative count turns the option off. Equality makes the signal go out once at most, as the
    // count moves on with the next line; it reaches the whole process group, simnet and wrappers
    // included.
    if (options.interruptAfterLines >= 0 &&
        lines == static_cast<std::size_t>(options.interruptAfterLines)) {
      process.SignalGroup(SIGINT);
    }
    if (options.closeOutputAfterLines >= 0 &&
        lines >= static_cast<std::size_t>(options.closeOutputAfterLines)) {
      process.CloseOutput();  // as `conncheck | head -n 1` does
    }
  }
  const ProcessResult ended = process.Wait();
  if (ended.timedOut) {
    ADD_FAILURE() << "the run did not end within two minutes";
  }
  RunResult run;
  run.status = ended.status;
  const std::string& text = ended.output;
  // Only text that ends in a newline becomes a console line. The prompt of "pause" has no newline
  // and is therefore found in consoleText alone.
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    run.console.push_back(text.substr(start, end - start));
    if (options.crlf && !run.console.back().empty() && run.console.back().back() == '\r') {
      run.console.back().pop_back();
    }
  }
  const auto shown = static_cast<std::size_t>(options.closeOutputAfterLines);
  // The program may have written more lines before it noticed the closed output. The test for a
  // negative option comes with the comparison because the cast above turns -1 into a huge number.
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
      // Empty lines are written without a timestamp; any other line must start with one. It is
      // then removed, so that expected logs can be compared as fixed text.
      EXPECT_TRUE(line.empty() || StartsWithTimestamp(line)) << line;
      run.log.push_back(WithoutTimestamp(line));
    }
  }
  run.requests = ReadLines(record);
  return run;
}

RunResult SimulatedInternetTest::RunInSimulatedInternet(const std::vector<std::string>& simnetArgs,
                                                        const RunOptions& options,
                                                        const std::vector<std::string>& wrapper) {
  std::vector<std::string> command = Simnet(simnetArgs);
  // What follows "--" is the command simnet runs inside its namespace. A wrapper stands before the
  // program and receives the program's command as its own last arguments, so whatever it starts is
  // in that namespace too.
  command.insert(command.end(), {"--record", dir_.File("requests.txt"), "--"});
  command.insert(command.end(), wrapper.begin(), wrapper.end());
  const std::vector<std::string> program = ProgramCommand();
  command.insert(command.end(), program.begin(), program.end());
  RunResult run = RunCommand(command, options);
  // This status is taken as simnet's own report that it could not set up, not as a result of the
  // program, and gets a message that says so.
  if (run.status == 77) {
    ADD_FAILURE() << "simnet could not make a private network namespace";
  }
  return run;
}

// For the behaviour that needs a real console, such as waiting for a key. The caller gets the
// running process and must end it; unlike RunCommand, this leaves earlier logs and the request
// record in place.
std::unique_ptr<Process> SimulatedInternetTest::StartOnTerminal(
    const std::vector<std::string>& command) {
  ProcessOptions how;
  how.console = ProcessOptions::Console::kTerminal;
  how.directory = dir_.File("work");
  how.limit = std::chrono::minutes(2);
  return std::make_unique<Process>(command, how);
}

RunResult SimulatedInternetTest::RunWithHttp2Servers(const RunOptions& options) {
  const std::string docroot = dir_.File("docroot");
  std::filesystem::create_directory(docroot);
  WriteFile(docroot + "/index.html", "ok\n");
  Internet internet;
  internet.simnetServesHttps = false;
  // Starts nghttpd in the run's namespace, waits (bounded) until it listens, runs the program,
  // then stops the server.
  const std::string script = R"(
      /usr/sbin/nghttpd -a 127.0.0.1 -d "$3" 443 "$1" "$2" >/dev/null 2>&1 & server=$!
      shift 3
      for i in $(seq 200); do (exec 3<>/dev/tcp/127.0.0.1/443) 2>/dev/null && break; sleep 0.05; done
      status=0; "$@" || status=$?
      kill $server; wait $server 2>/dev/null
      exit $status)";
  return RunInSimulatedInternet(
      SimnetArgs(internet), options,
      {"/bin/bash", "-c", script, "h2", pki_.serverKeyFile, pki_.serverCertFile, docroot});
}

// The set holds names as the console shows them: full addresses for the first part and location
// names for the tile part. An address line is followed by an empty line, a location line is not.
std::vector<std::string> ExpectedConsole(const std::set<std::string>& failed) {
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

// What turns red when HTTPS as a whole is broken: the 13 HTTPS addresses and also the four
// locations, since their tiles are fetched over HTTPS.
std::set<std::string> HttpsChecks() {
  std::set<std::string> https(kLocations.begin(), kLocations.end());
  for (const std::string& address : kAddresses) {
    if (IsHttps(address)) {
      https.insert(address);
    }
  }
  return https;
}

std::set<std::string> AllChecks() {
  std::set<std::string> all(kAddresses.begin(), kAddresses.end());
  all.insert(kLocations.begin(), kLocations.end());
  return all;
}

int CountLines(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.rfind(prefix, 0) == 0;
  }));
}

std::string Banner(const std::string& text) {
  return "+++ " + text + " ****************************************************";
}

namespace {

// Walks a log from its first line, checking the blocks in order.
class LogReader {
 public:
  // Keeps a reference to the lines, not a copy, so the vector must outlive the reader.
  explicit LogReader(const std::vector<std::string>& lines) : lines_(lines) {}
  // At the end of the log the assertion leaves this method before lines_ is read out of range, but
  // not its caller: later expectations still run and report what else is missing.
  void Expect(const std::string& want) {
    ASSERT_LT(next_, lines_.size()) << "log ended before: " << want;
    EXPECT_EQ(want, lines_[next_]) << "log line " << next_;
    ++next_;
  }
  // The pattern has to match the whole line, not a part of it, so text added at a line's end is
  // noticed.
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
                      const std::string& sizeLine, const std::string& digestLine) {
    // Lines from libcurl's own trace are allowed only between Start and Performed; the rest of the
    // block is fixed in number and order.
    Expect("+++Download Start: " + url);
    SkipInfo();
    Expect("+++Download Performed: " + url);
    // A transfer that succeeded must have had a local port, so zero is ruled out; a failed one may
    // never have connected and may show zero.
    ExpectMatch(code == 0 ? R"(\+\+\+Download HTTP Connect on local port: [1-9][0-9]*)"
                          : R"(\+\+\+Download HTTP Connect on local port: [0-9]+)");
    Expect("+++Download HTTP Connect on destination port: " + std::to_string(destinationPort));
    ExpectMatch(R"(\+\+\+Download HTTP Connect time: [0-9]+\.[0-9]{6} seconds)");
    ExpectMatch(R"(\+\+\+Download Pre transfer time: [0-9]+\.[0-9]{6} seconds)");
    ExpectMatch(R"(\+\+\+Download Start transfer time: [0-9]+\.[0-9] seconds)");
    ExpectMatch(R"(\+\+\+Download Download speed: [0-9.]+ (B|kB|MB|GB)/sec)");
    Expect(sizeLine);
    Expect(digestLine);
    Expect("+++Download HTTP Response: " + std::to_string(httpStatus));
    ExpectMatch(code == 0 ? R"(\+\+\+Download CURL error: No error)"
                          : R"(\+\+\+Download CURL error: .+)");
    Expect("+++Download CURL error code: " + std::to_string(code));
    ExpectMatch(R"(\+\+\+Download Total Time: [0-9]+\.[0-9] seconds)");
    ExpectMatch(code == 0 ? R"(\+\+\+Download Completed with 1 try\(tries\) in [0-9]+ ms)"
                          : R"(\+\+\+Download failed! with 1 try\(tries\) in [0-9]+ ms)");
  }
  // The machine's lines after the heading, as a run in the simulated internet writes them: its
  // resolver and no proxy variable; on Windows also the user's proxy settings, as a new prefix
  // has them (no proxy, automatic detection on, as on a new Windows).
  void ExpectMachine() {
    ExpectMatch(R"(\+\+\+Machine program: conncheck [0-9.]+; libcurl/[0-9.]+ OpenSSL/.+)");
    ASSERT_LT(next_, lines_.size());
    // The system line itself tells which build wrote the log, so one method serves both and the
    // caller need not say which.
    const bool windows = lines_[next_].rfind("+++Machine system: Windows", 0) == 0;
    ExpectMatch(windows ? R"(\+\+\+Machine system: Windows 10\.0\.[0-9]+)"
                        : R"(\+\+\+Machine system: .+, Linux [^ ]+ [^ ]+)");
    Expect("+++Machine DNS servers: 127.0.0.1");
    // The simulated internet's adapters: loopback and a veth pair, a default route through it
    // (the kernel gives the pair's link-local addresses in its own time).
    ExpectMatch(
        R"(\+\+\+Machine network: default route yes, adapters up beyond loopback 2: lo \(up, )"
        R"(loopback, IPv4.*\); simnet[01] \(up.*\); simnet[01] \(up, .*\))");
    // Its default route is IPv4's alone.
    Expect("+++Machine default route: IPv4 yes, IPv6 no");
    Expect("+++Machine proxy variable: none set");
    if (windows) {
      Expect(
          "+++Machine system proxy settings, not used by this program: proxy none; bypass none; "
          "configuration script none; automatic detection on");
    }
    // The test's authority alone as cacert.pem: read, and never taken for the shipped bundle.
    ASSERT_LT(next_, lines_.size());
    std::smatch bundle;
    EXPECT_TRUE(std::regex_match(
        lines_[next_], bundle,
        std::regex(
            R"(\+\+\+Machine CA bundle cacert\.pem: [1-9][0-9]* bytes, 1 certificates, )"
            R"(newest valid from [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC, )"
            R"(SHA-256 ([0-9a-f]{64}), shipped SHA-256 ([0-9a-f]{64}), )"
            R"(parsed once for the run in [0-9]+\.[0-9] ms)")))
        << lines_[next_];
    // The log must show the file actually read, whose hash differs from the shipped bundle's. If
    // the pattern did not match, both groups are empty and equal, and this fails too.
    EXPECT_NE(bundle[1], bundle[2]) << lines_[next_];
    ++next_;
  }
  void ExpectEnd() { EXPECT_EQ(lines_.size(), next_) << "unexpected lines at the end of the log"; }

 private:
  const std::vector<std::string>& lines_;
  std::size_t next_ = 0;
};

// The digest line of the body simnet sends for a host and path: "ok HOST PATH" padded to
// kBodyBytes, worked out here from what simnet is told to send.
std::string DigestLine(const std::string& host, const std::string& path) {
  std::string body = "ok " + host + " " + path;
  body.resize(std::max(body.size(), kBodyBytes), '.');
  return "+++Download Body SHA-256: " + Sha256Hex(body);
}

}  // namespace

// Expects a run in which every check succeeded, line by line from the first to the last; a
// missing, extra or misplaced line fails it.
void ExpectGreenLog(const std::vector<std::string>& lines) {
  const std::string size = "+++Download Download size: 2.00 kB - (2048)";
  LogReader log(lines);
  log.Expect("Testing connections...");
  log.ExpectMachine();
  log.Expect("");
  for (const std::string& address : kAddresses) {
    log.Expect(Banner(address));
    log.ExpectTransfer(address, address.rfind("https", 0) == 0 ? 443 : 80, 200, 0, size,
                       DigestLine(HostOf(address), PathOf(address)));
    log.Expect(address + " - success");
    log.Expect("");
  }
  log.Expect("");
  log.Expect("Testing connection Openstreetmap...");
  for (std::size_t i = 0; i < kLocations.size(); ++i) {
    log.Expect(Banner(kLocations[i]));
    log.ExpectTransfer(TileUrl(i), 443, 200, 0, size,
                       DigestLine(HostOf(TileUrl(i)), kTilePaths[i]));
    // Here the log names the URL, whereas the banner above it and the console name the location.
    log.Expect(TileUrl(i) + " - success");
  }
  log.ExpectEnd();
}

// Follows one HTTPS transfer at a time: its Start line opens it, libcurl's ALPN line marks it as
// agreed, and the error code line judges and closes it. Plain HTTP transfers never set current, so
// their lines are passed over.
void ExpectHttp2ForEveryHttpsTransfer(const std::vector<std::string>& lines) {
  std::string current;
  bool agreed = false;
  int transfers = 0;
  for (const std::string& line : lines) {
    if (line.rfind("+++Download Start: https://", 0) == 0) {
      // The text before the URL, "+++Download Start: ", is 19 characters long.
      current = line.substr(19);
      // Cleared at each start, so that one transfer's agreement cannot count for the next.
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
  const auto https = std::count_if(kAddresses.begin(), kAddresses.end(), IsHttps);
  // 13 HTTPS addresses and four tiles make 17. Without this count a log in which no line matched
  // would pass.
  EXPECT_EQ(https + static_cast<long>(kTilePaths.size()), transfers) << "HTTPS transfers";
}

// Reads the same log twice, once with the report's parser and once by hand from run.log, and
// compares the two check by check.
void ExpectReportMatchesLog(const RunResult& run, const std::set<std::string>& failed) {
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
    // The search goes on from where the last block ended, which ties the checks to their order in
    // the log. The block is read up to its Total Time line. A banner that is not found leaves the
    // map empty, and the comparisons below fail.
    for (at = std::find(run.log.begin() + static_cast<std::ptrdiff_t>(at), run.log.end(),
                        Banner(names[i])) -
              run.log.begin();
         at < run.log.size() && run.log[at].rfind("+++Download Total Time: ", 0) != 0; ++at) {
      const std::size_t colon = run.log[at].find(": ");
      if (run.log[at].rfind("+++Download ", 0) == 0 && colon != std::string::npos) {
        // "+++Download " has 12 characters, so "+++Download HTTP Connect time: 0.012345 seconds"
        // is stored as "HTTP Connect time" with "0.012345 seconds".
        value[run.log[at].substr(12, colon - 12)] = run.log[at].substr(colon + 2);
      }
    }
    EXPECT_EQ(value["CURL error code"], std::to_string(check.errorCode)) << names[i];
    EXPECT_EQ(value["HTTP Response"], std::to_string(check.httpStatus)) << names[i];
    const report::Phases phases = report::FactsOf(check, 1, false).phases;
    // stod stops at the space before "seconds". The log has seconds and the report milliseconds:
    // 0.012345 in the log must be 12.345 in the report.
    EXPECT_NEAR(std::stod(value["HTTP Connect time"]) * 1000, phases.connectMs, 1e-6) << names[i];
    // The log's times all count from the start of the transfer, so the TLS phase is the difference
    // between pre-transfer and connect time.
    EXPECT_NEAR(std::stod(value["Pre transfer time"]) - std::stod(value["HTTP Connect time"]),
                phases.tlsMs / 1000, 1e-6)
        << names[i];
    EXPECT_GE(phases.waitMs, 0) << names[i];
  }
  // The text summary: a row for each check, and what the failed codes mean.
  const std::string summary = report_test::TextSummary({{"log", file}}, false);
  for (const std::string& name : names) {
    EXPECT_NE(std::string::npos, summary.find(name)) << name;
  }
}

// The pause gives a program that does not wait the time to exit, which the first check then
// notices. Needs a process from StartOnTerminal, as "pause" returns at once without a console.
void ExpectWaitsForAKeyThenEnds(Process& program, std::chrono::seconds limit) {
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(program.Ended()) << "it did not wait for a key";
  ASSERT_TRUE(program.Write("x"));
  const ProcessResult ended = program.Wait(limit);
  ASSERT_FALSE(ended.timedOut) << "a key press did not end it";
  EXPECT_EQ(0, ended.status);
}

// For helper commands outside a simulated run. The command must not be empty, and a timeout is
// recorded as a failure while a status is still returned.
int RunToEnd(const std::vector<std::string>& command) {
  ProcessOptions how;
  how.console = ProcessOptions::Console::kInherited;
  how.limit = std::chrono::minutes(4);
  const ProcessResult ended = RunProcess(command, how);
  EXPECT_FALSE(ended.timedOut) << command[0] << " did not end within four minutes";
  return ended.status;
}

// A new network namespace has nothing but a loopback interface that is down, so the command can
// reach no host, not even a local server.
std::vector<std::string> Offline(const std::vector<std::string>& command) {
  std::vector<std::string> offline = {"/usr/bin/unshare", "--net", "--mount", "--"};
  offline.insert(offline.end(), command.begin(), command.end());
  return offline;
}

const std::string& WindowsPackageFolder() {
  static const std::string folder =
      std::string("conncheck-") + kWindows.version + "-windows-x86_64";
  return folder;
}
const std::string& WindowsReportPackageFolder() {
  static const std::string folder =
      std::string("conncheck-report-") + kWindows.version + "-windows-x86_64";
  return folder;
}

std::string UnpackWindowsPackage(const std::string& directory) {
  return UnpackWindowsPackage(directory, kWindows.package, WindowsPackageFolder());
}
std::string UnpackWindowsPackage(const std::string& directory, const std::string& zip,
                                 const std::string& folder) {
  EXPECT_EQ(0, RunToEnd({"/usr/bin/unzip", "-q", zip, "-d", directory})) << "unzip " << zip;
  // The path is put together from the expected name and not looked up, so the zip's top folder
  // must be called exactly that. If unzip failed, the failure is recorded and the path leads
  // nowhere.
  return directory + "/" + folder;
}

// Builds the text of a .reg file that sets one binary value: numbers and length-prefixed texts are
// gathered as raw bytes first and then written out as hex.
std::string ProxySettingsReg(int flags, const std::string& proxy, const std::string& bypass,
                             const std::string& script) {
  std::string bytes;
  const auto number = [&bytes](std::uint32_t n) {
    for (int i = 0; i < 4; ++i) {
      // Lowest byte first, whatever the machine's own order: 1 becomes 01,00,00,00.
      bytes += static_cast<char>((n >> (8 * i)) & 0xFF);
    }
  };
  number(0x46);
  number(1);
  number(static_cast<std::uint32_t>(flags));
  for (const std::string& text : {proxy, bypass, script}) {
    // The length counts bytes and no terminator follows the text. "proxy:8080" is written as
    // 0a,00,00,00 and ten bytes, and an empty text as a zero length alone, so the later fields
    // still follow in order.
    number(static_cast<std::uint32_t>(text.size()));
    bytes += text;
  }
  bytes += std::string(32, '\0');
  std::string hex;
  for (const char c : bytes) {
    char pair[4];
    // Two digits, a comma and the terminating zero fill the four characters. Without the cast a
    // byte above 7f could be negative, print as ffffff.. and be cut off.
    std::snprintf(pair, sizeof pair, "%02x,", static_cast<unsigned char>(c));
    hex += pair;
  }
  // Removes the comma after the last byte, since in a .reg file it only separates values. There is
  // always one to remove, as the fixed numbers alone give bytes.
  hex.pop_back();
  return "Windows Registry Editor Version 5.00\r\n\r\n"
         "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet "
         "Settings\\Connections]\r\n\"DefaultConnectionSettings\"=hex:" +
         hex + "\r\n";
}
