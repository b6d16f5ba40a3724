// The Windows package, as a support desk hands it out: the zip's contents, what its
// conncheck.exe imports and how it is hardened, and runs of it under Wine, offline and in the
// simulated internet, each with a Wine prefix and Wine server of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end_fixture.h"
#include "files.h"
#include "pe_image.h"
#include "test_env.h"

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::vector<std::string> Set(const std::vector<std::string>& names) {
  std::set<std::string> lower;
  for (const std::string& name : names) {
    lower.insert(Lower(name));
  }
  return {lower.begin(), lower.end()};
}

TEST(WindowsPackageTest, HoldsTheProgramItsCertificatesAndAWindowsReadme) {
  TempDir dir;
  const std::string folder = UnpackWindowsPackage(dir.path());
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    files.push_back(std::filesystem::relative(entry.path(), dir.path()).string());
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ((std::vector<std::string>{
                WindowsPackageFolder(), WindowsPackageFolder() + "/README.txt",
                WindowsPackageFolder() + "/cacert.pem", WindowsPackageFolder() + "/conncheck.exe"}),
            files);

  const std::string readme = ReadFile(folder + "/README.txt");
  for (std::size_t i = 0; i < readme.size(); ++i) {
    if (readme[i] == '\n') {
      ASSERT_TRUE(i > 0 && readme[i - 1] == '\r') << "a line end that is not CR LF at " << i;
    }
  }
  for (const char* want : {"conncheck.exe", "SmartScreen", "log_", "support desk"}) {
    EXPECT_NE(std::string::npos, readme.find(want)) << want;
  }
  // The libraries inside, each with the Debian source version it was built from.
  for (const char* library : {"openssl", "curl", "nghttp2"}) {
    EXPECT_TRUE(
        std::regex_search(readme, std::regex(std::string("\\b") + library + " [0-9][^ \r]*-")))
        << library;
  }
  const std::string bundle = ReadFile(folder + "/cacert.pem");
  EXPECT_GT(std::count(bundle.begin(), bundle.end(), '\n'), 1000) << "a whole CA bundle";
  EXPECT_EQ(0u, bundle.find("-----BEGIN CERTIFICATE-----"));
}

// The system DLLs outside Windows' KnownDLLs that the checker loads: on Windows they would be
// looked for beside the executable first.
const char* const kPlantedDlls[] = {"bcrypt.dll", "crypt32.dll", "iphlpapi.dll", "winhttp.dll"};

// Each Windows program of the project, as its package holds it.
struct WindowsProgram {
  std::string zip, folder, exe;
  bool usesTls;  // links libcurl and OpenSSL
};
const WindowsProgram kWindowsPrograms[] = {
    {WINDOWS_PACKAGE, WindowsPackageFolder(), "conncheck.exe", true},
    {WINDOWS_REPORT_PACKAGE, WindowsReportPackageFolder(), "conncheck-report.exe", false},
};
std::string ProgramName(const ::testing::TestParamInfo<WindowsProgram>& info) {
  return info.param.usesTls ? "Checker" : "Report";
}
void PrintTo(const WindowsProgram& program, std::ostream* out) {
  *out << program.exe;
}

class WindowsExecutableTest : public ::testing::TestWithParam<WindowsProgram> {
 protected:
  std::string Unpacked() {
    return UnpackWindowsPackage(dir_.path(), GetParam().zip, GetParam().folder) + "/" +
           GetParam().exe;
  }
  TempDir dir_;
};

TEST_P(WindowsExecutableTest, ImportsOnlyWindowsOwnDllsAndExportsNothing) {
  const std::string exe = Unpacked();
  std::string why;
  const auto image = ReadPeImage(exe, &why);
  ASSERT_TRUE(image) << why;
  EXPECT_EQ(kPeMachineAmd64, image->machine);
  EXPECT_EQ(3, image->subsystem) << "a console program";
  EXPECT_FALSE(image->hasExports) << "a library linked in exports its functions";
  // Loaded at start, before the program can say where from: Windows takes each of these from
  // the system directory whatever lies beside the executable (its KnownDLLs). No DLL of the C++
  // runtime, winpthreads, libcurl, OpenSSL or nghttp2: they are linked in.
  const std::set<std::string> knownDlls = {"kernel32.dll", "advapi32.dll", "user32.dll",
                                           "ws2_32.dll",   "msvcrt.dll",   "gdi32.dll",
                                           "ole32.dll",    "shell32.dll",  "rpcrt4.dll"};
  const std::vector<std::string> imports = Set(image->imports);
  EXPECT_NE(imports.end(), std::find(imports.begin(), imports.end(), "kernel32.dll"));
  for (const std::string& dll : imports) {
    EXPECT_TRUE(knownDlls.count(dll)) << dll << " is loaded at start and may come from beside "
                                      << "the executable";
  }
  // The system DLLs outside KnownDLLs that OpenSSL and libcurl call, and that the checker reads
  // the machine's facts with, are still named, for loading on first use (delay-loaded), once the
  // search is limited to the system directory.
  const std::string bytes = ReadFile(exe);
  for (const char* dll : kPlantedDlls) {
    EXPECT_EQ(imports.end(), std::find(imports.begin(), imports.end(), dll));
    if (GetParam().usesTls) {
      EXPECT_NE(std::string::npos, bytes.find(std::string(dll) + '\0')) << dll;
    }
  }
}

std::string Utf16Le(const std::string& ascii) {
  std::string wide;
  for (const char c : ascii) {
    wide += c;
    wide += '\0';
  }
  return wide;
}

TEST(WindowsCheckerTest, SaysWhatItIsAndAsksForNoElevation) {
  TempDir dir;
  const std::string exe = UnpackWindowsPackage(dir.path()) + "/conncheck.exe";
  std::string why;
  const auto image = ReadPeImage(exe, &why);
  ASSERT_TRUE(image) << why;
  EXPECT_TRUE(image->hasResources) << "version resource and manifest";
  const std::string bytes = ReadFile(exe);
  // The version resource's strings, in UTF-16 as Explorer's Properties read them.
  for (const char* want : {"ProductName", "conncheck", "FileDescription", "FileVersion",
                           CONNCHECK_VERSION, "OriginalFilename", "conncheck.exe"}) {
    EXPECT_NE(std::string::npos, bytes.find(Utf16Le(want))) << want;
  }
  // The application manifest: runs as the user who started it, on Windows 10 and 11.
  EXPECT_NE(std::string::npos, bytes.find(R"(<requestedExecutionLevel level="asInvoker")"));
  EXPECT_NE(std::string::npos, bytes.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"));
}

TEST(WindowsCheckerTest, OpenSslLooksOnlyWhereAnAdministratorMustWrite) {
  TempDir dir;
  const std::string bytes = ReadFile(UnpackWindowsPackage(dir.path()) + "/conncheck.exe");
  // OpenSSL's built-in directories, as OpenSSL_version() reports them. A Unix path here would be
  // a folder on the current drive that any user can make.
  const std::string ssl = "C:/Program Files/Common Files/SSL";
  EXPECT_NE(std::string::npos, bytes.find("OPENSSLDIR: \"" + ssl + "\""));
  EXPECT_NE(std::string::npos, bytes.find("ENGINESDIR: \"" + ssl + "/engines-3\""));
  EXPECT_NE(std::string::npos, bytes.find("MODULESDIR: \"" + ssl + "/ossl-modules\""));
  EXPECT_EQ(std::string::npos, bytes.find("DIR: \"/")) << "a Unix directory";
}

TEST_P(WindowsExecutableTest, HeaderTurnsOnAddressRandomisationAndDataExecutionPrevention) {
  std::string why;
  const auto image = ReadPeImage(Unpacked(), &why);
  ASSERT_TRUE(image) << why;
  EXPECT_NE(0, image->dllCharacteristics & kPeDynamicBase) << "ASLR";
  EXPECT_NE(0, image->dllCharacteristics & kPeHighEntropyVa) << "64-bit ASLR";
  EXPECT_NE(0, image->dllCharacteristics & kPeNxCompat) << "DEP";
  // Without relocations the loader cannot move the image, whatever the flags say.
  EXPECT_EQ(0, image->characteristics & kPeRelocationsStripped);
  EXPECT_GT(image->relocationBytes, 0u);
  EXPECT_GT(image->imageBase, 0xFFFFFFFFull) << "a base above 4 GiB, for high-entropy ASLR";
}

INSTANTIATE_TEST_SUITE_P(Program, WindowsExecutableTest, ::testing::ValuesIn(kWindowsPrograms),
                         ProgramName);

// conncheck.exe from the zip, in a folder named in three scripts, run under Wine: what only the
// Windows program has to show. What both builds show is in the end-to-end tests.
class WineRunTest : public ProgramTest {};

// A DLL planted beside the executable (and in the working directory) under the name of each
// system DLL that is not one of Windows' KnownDLLs and that the checker loads. Wine is told to
// prefer a native DLL to its own, as Windows does with any DLL it finds first in the search order.
class PlantedDllTest : public WineRunTest {
 protected:
  void SetUp() override {
    WineRunTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) {
      return;
    }
    marker_ = dir_.File("planted-dll-ran.txt");
    setenv("PLANTED_MARKER", marker_.c_str(), 1);
    setenv("WINEDLLOVERRIDES", "bcrypt,crypt32,iphlpapi,winhttp=n,b", 1);
    for (const std::string& where : {binDir_, dir_.File("work")}) {
      for (const char* name : kPlantedDlls) {
        std::filesystem::copy_file(PLANTED_DLL, where + "/" + name);
      }
    }
  }
  void TearDown() override {
    unsetenv("PLANTED_MARKER");
    unsetenv("WINEDLLOVERRIDES");
  }

  std::string marker_;
};

TEST_P(PlantedDllTest, AProgramThatImportsThemLoadsThem) {
  // The control: without the program's defence the planted DLLs run, so the test can see it.
  std::filesystem::copy_file(PLANTED_CONTROL, binDir_ + "/control.exe");
  EXPECT_EQ(0, RunToEnd(Offline(program().Command(binDir_ + "/control.exe"))));
  ASSERT_TRUE(std::filesystem::exists(marker_));
  const std::string loaded = Lower(ReadFile(marker_));
  for (const char* dll : kPlantedDlls) {
    EXPECT_NE(std::string::npos, loaded.find(dll)) << loaded;
  }
}

TEST_P(PlantedDllTest, ConncheckNeverRunsThem) {
  // Every check green: HTTPS used bcrypt and crypt32, the machine's lines iphlpapi and winhttp,
  // and they came from the system directory.
  const RunResult run = RunInSimulatedInternet(AllHostsServed(), Options());
  EXPECT_EQ(0, run.status);
  ExpectConsole(run, {});
  ExpectGreenLog(run.log);  // the machine's lines read by the real DLLs, not "unknown"
  EXPECT_FALSE(std::filesystem::exists(marker_)) << ReadFile(marker_);
}

TEST_P(PlantedDllTest, ConncheckReportReadsTheWindowsLogAndNeverRunsThem) {
  // A log as the Windows program writes it (CR LF), from a run in the simulated internet.
  const RunResult run = RunInSimulatedInternet(AllHostsServed(), Options());
  ASSERT_EQ(0, run.status);
  const std::string folder = UnpackWindowsPackage(dir_.File("report"), WINDOWS_REPORT_PACKAGE,
                                                  WindowsReportPackageFolder());
  for (const char* name : kPlantedDlls) {
    std::filesystem::copy_file(PLANTED_DLL, folder + "/" + name);
  }
  // Wine hands a program its Unix arguments through the locale's code page; a log path in ASCII
  // keeps this test about the report, not about that conversion (see the test of a log named in
  // Polish and Japanese).
  const std::string log = folder + "/returned-log.txt";
  std::filesystem::copy_file(run.logPath, log);
  RunOptions options = Options();
  options.expectLog = false;
  std::vector<std::string> command = Offline(program().Command(folder + "/conncheck-report.exe"));
  command.push_back(log);
  const RunResult report = RunCommand(command, options);
  EXPECT_EQ(0, report.status);
  EXPECT_NE(std::string::npos, report.consoleText.find("21 checks, 21 green, 0 red"))
      << report.consoleText;
  for (const std::string& location : kLocations) {
    EXPECT_NE(std::string::npos, report.consoleText.find(location)) << location;
  }
  EXPECT_FALSE(std::filesystem::exists(marker_)) << ReadFile(marker_);
}

// An OpenSSL configuration that, when read, leaves only ciphers no server agrees to: no
// encryption for TLS 1.2, an unusual suite for TLS 1.3.
const char kPoisonedOpenSslConfig[] = R"(openssl_conf = poisoned
[poisoned]
ssl_conf = ssl_section
[ssl_section]
system_default = no_usable_cipher
[no_usable_cipher]
CipherString = eNULL
Ciphersuites = TLS_AES_128_CCM_8_SHA256
)";

// The user's proxy settings are stated in the log as the system's, which the program does not
// use: every check still goes direct, and green.
TEST_P(WineRunTest, UsersProxySettingsAreLoggedAsNotUsed) {
  const std::string reg = dir_.File("proxy.reg");
  WriteFile(reg, ProxySettingsReg(1 | 2 | 4, "proxy.corp.example:8080", "<local>;*.corp.example",
                                  "http://wpad.corp.example/proxy.pac"));
  const RunResult run =
      RunInSimulatedInternet(AllHostsServed(), Options(), {"/usr/bin/env", "WINE_REGISTRY=" + reg});
  EXPECT_EQ(0, run.status);
  ExpectConsole(run, {});
  EXPECT_EQ(1, CountLines(run.log,
                          "+++Machine system proxy settings, not used by this program: proxy "
                          "proxy.corp.example:8080; bypass <local>;*.corp.example; configuration "
                          "script http://wpad.corp.example/proxy.pac; automatic detection off"));
}

TEST_P(WineRunTest, OpenSslConfigurationIsNeverRead) {
  const std::string poison = dir_.File("openssl.cnf");
  WriteFile(poison, kPoisonedOpenSslConfig);

  // The control: an OpenSSL that reads its configuration (the curl tool here) fails with it.
  const std::vector<std::string> served = AllHostsServed();
  std::vector<std::string> control = Simnet(served);
  control.insert(control.end(),
                 {"--", "/usr/bin/env", "OPENSSL_CONF=" + poison, "/usr/bin/curl", "-sS", "-o",
                  "/dev/null", "--cacert", pki_.caFile, "https://api.corvane.com/"});
  EXPECT_EQ(35, RunToEnd(control)) << "curl's TLS handshake should fail with the poisoned file";

  // The program, with the poisoned file named by OPENSSL_CONF and at OpenSSL's built-in place
  // (C:\Program Files\Common Files\SSL\openssl.cnf, see above) in the run's Wine prefix.
  const std::string files = dir_.File("prefix-files");
  const std::string builtIn = files + "/drive_c/Program Files/Common Files/SSL";
  std::filesystem::create_directories(builtIn);
  std::filesystem::copy_file(poison, builtIn + "/openssl.cnf");
  const RunResult run = RunInSimulatedInternet(
      served, Options(), {"/usr/bin/env", "OPENSSL_CONF=" + poison, "WINE_PREFIX_FILES=" + files});
  EXPECT_EQ(0, run.status);
  ExpectConsole(run, {});
  ExpectGreenLog(run.log);
}

// What strace saw of the reads of one file: for each pass from its start to its end (a read
// that returns 0; a C runtime may ask again at the end), the bytes it read and the system calls
// it took.
struct FilePasses {
  std::vector<long> bytes, calls;
};
FilePasses PassesOver(const std::string& tracePath, const std::string& file) {
  // Lines of `strace -f -y`: "PID read(FD</path>, ...) = N", or split around another thread's
  // calls into "PID read(FD</path>, <unfinished ...>" and "PID <... read resumed>...) = N";
  // strace may pad before the "=".
  static const std::regex result(R"(\)\s+= (-?[0-9]+))");
  const std::string named = "<" + std::filesystem::canonical(file).string() + ">,";
  FilePasses passes;
  long bytes = 0, calls = 0;
  std::set<std::string> unfinished;  // threads inside a read of the file
  for (const std::string& line : ReadLines(tracePath)) {
    const std::string thread = line.substr(0, line.find(' '));
    if (line.find(named) != std::string::npos) {
      if (line.ends_with("<unfinished ...>")) {
        unfinished.insert(thread);
        continue;
      }
    } else if (!(unfinished.count(thread) && line.find(" resumed>") != std::string::npos)) {
      continue;
    }
    unfinished.erase(thread);
    std::smatch match;
    if (!std::regex_search(line, match, result)) {
      ADD_FAILURE() << "no result in: " << line;
      continue;
    }
    const long n = std::stol(match[1]);
    ++calls;
    if (n > 0) {
      bytes += n;
    } else if (n == 0 && bytes > 0) {
      passes.bytes.push_back(bytes);
      passes.calls.push_back(calls);
      bytes = calls = 0;
    } else if (n == 0 && !passes.calls.empty()) {
      ++passes.calls.back();  // another look at the end of the last pass
      calls = 0;
    }
  }
  if (calls > 0) {
    passes.bytes.push_back(bytes);  // a pass that never reached the end
    passes.calls.push_back(calls);
  }
  return passes;
}

// The program reads cacert.pem once, before its first check, and a slow read of it delays the
// whole run. It must come off the disk in large pieces, whatever its line ends (OpenSSL read a
// file opened in Windows' text mode one byte per call, when libcurl loaded it for each check).
TEST_P(WineRunTest, ReadsTheCertificateBundleInLargePieces) {
  const std::string shipped = ReadFile(binDir_ + "/cacert.pem");
  const std::string crlf = WithCrLf(shipped);
  struct Case {
    const char* lineEnds;
    std::string bundle;
  };
  // The shipped bundle with the test authority in front: every check green, the size a user has.
  const Case cases[] = {{"LF, as shipped", ReadFile(pki_.caFile) + shipped},
                        {"CR LF, as Notepad saves it", ReadFile(pki_.caFile) + crlf}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lineEnds);
    const std::string bundle = dir_.File("work") + "/cacert.pem";
    WriteFile(bundle, c.bundle);
    const std::string trace = dir_.File("strace.txt");
    const RunResult run =
        RunInSimulatedInternet(AllHostsServed(), Options(),
                               {"/usr/bin/strace", "--seccomp-bpf", "-f", "-qq", "-y", "-s", "0",
                                "-e", "trace=read,pread64,readv,preadv", "-o", trace});
    EXPECT_EQ(0, run.status);
    ExpectConsole(run, {});
    const FilePasses passes = PassesOver(trace, bundle);
    ASSERT_FALSE(passes.calls.empty()) << "no read of " << bundle << " was seen";
    // Each load reads the whole bundle (under Wine, after a look at its first bytes), in few
    // calls.
    EXPECT_GE(*std::min_element(passes.bytes.begin(), passes.bytes.end()),
              static_cast<long>(c.bundle.size()));
    EXPECT_LE(*std::max_element(passes.calls.begin(), passes.calls.end()), 64)
        << "system calls per load of " << c.bundle.size() << " bytes, " << passes.calls.size()
        << " loads";
    std::filesystem::remove(trace);
  }
}

// What a terminal shows after these bytes: its lines, each character with the foreground colour
// (the SGR number, 0 for the default) it was drawn in. Enough of a terminal for what Wine draws:
// characters, CR and LF, colours, "move right" (as a space) and sequences that draw nothing.
struct TerminalLine {
  std::string text;
  std::vector<int> colour;
};
std::vector<TerminalLine> DrawnLines(const std::string& bytes) {
  std::vector<TerminalLine> lines(1);
  int colour = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[end]))) {
        ++end;
      }
      if (end == bytes.size()) {
        break;
      }
      const std::string parameters = bytes.substr(i + 2, end - i - 2);
      if (bytes[end] == 'm') {
        colour = parameters.empty() ? 0 : std::atoi(parameters.c_str());
      } else if (bytes[end] == 'C') {
        const int count = parameters.empty() ? 1 : std::atoi(parameters.c_str());
        lines.back().text.append(static_cast<std::size_t>(count), ' ');
        lines.back().colour.insert(lines.back().colour.end(), static_cast<std::size_t>(count), 0);
      }
      i = end;
    } else if (c == '\n') {
      lines.emplace_back();
    } else if (c != '\r') {
      lines.back().text += c;
      lines.back().colour.push_back(colour);
    }
  }
  return lines;
}

// The colour of every character of the line that reads `text`, or -1 when they differ, or -2
// when no line reads so.
int ColourOfLine(const std::vector<TerminalLine>& lines, const std::string& text) {
  for (const TerminalLine& line : lines) {
    if (line.text == text) {
      const bool same = std::all_of(line.colour.begin(), line.colour.end(),
                                    [&](int c) { return c == line.colour.front(); });
      return same ? line.colour.front() : -1;
    }
  }
  return -2;
}

TEST_P(WineRunTest, FromATerminalVerdictsAreColouredAndThePauseWaitsForAKey) {
  const auto program = StartOnTerminal(Offline(ProgramCommand()));
  // Offline, the run takes seconds under Wine; wait up to two minutes for the prompt.
  const std::string shown =
      program->ReadUntil("Press any key to continue...", std::chrono::minutes(2));
  const std::vector<TerminalLine> lines = DrawnLines(shown);
  // Wine draws the console's text attributes as colours: red (FOREGROUND_RED) for "failed",
  // light magenta (red, blue and intensity) for the tile test's heading, the default before.
  EXPECT_EQ(0, ColourOfLine(lines, "Testing connections...")) << shown;
  EXPECT_EQ(31, ColourOfLine(lines, "http://www.google.com/ - failed")) << shown;
  EXPECT_EQ(31, ColourOfLine(lines, "https://server.arcgisonline.com - failed")) << shown;
  EXPECT_EQ(95, ColourOfLine(lines, "Testing connection Openstreetmap...")) << shown;
  EXPECT_EQ(31, ColourOfLine(lines, "eindhoven - failed")) << shown;
  ASSERT_NE(std::string::npos, shown.find("Press any key to continue...")) << shown;
  ExpectWaitsForAKeyThenEnds(*program, std::chrono::seconds(30));
}

// conncheck-report names a log as the user named it, in any script: on a console, which Wine
// draws on a terminal in the Unix locale's character set, and through a pipe, where a program
// reading it gets the UTF-8 bytes. Wine hands a program its Unix arguments through the locale's
// character set too: under UTF-8 the name arrives whole (under the C locale, every byte outside
// ASCII loses its top bit).
TEST_P(WineRunTest, ConncheckReportShowsALogNamedInPolishAndJapanese) {
  const RunResult run = RunInSimulatedInternet(AllHostsServed(), Options());
  ASSERT_EQ(0, run.status);
  const std::string folder = UnpackWindowsPackage(dir_.File("report"), WINDOWS_REPORT_PACKAGE,
                                                  WindowsReportPackageFolder());
  // Relative to the work directory, so that the name starts the summary's first line, before
  // the terminal's 80 columns wrap it.
  const std::string name = "zażółć 日本語/returned-log.txt";
  std::filesystem::create_directory(dir_.File("work") + "/" + name.substr(0, name.find('/')));
  std::filesystem::copy_file(run.logPath, dir_.File("work") + "/" + name);
  const std::string exe = folder + "/conncheck-report.exe";
  // No locale of the caller's: Wine's own settings (wine_env.sh) must give it one that can write
  // these letters, as a user's minimal environment has none.
  std::vector<std::string> command = {"/usr/bin/env", "-u",     "LANG", "-u",      "LANGUAGE",
                                      "-u",           "LC_ALL", "-u",   "LC_CTYPE"};
  command.insert(command.end(),
                 {"/usr/bin/unshare", "--net", "--mount", "--", WINE_RUN, exe, name});
  const std::string heading = name + ": run started ";

  struct Case {
    const char* output;
    bool terminal;
  };
  const Case kCases[] = {{"a console on a terminal", true}, {"a pipe", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.output);
    if (c.terminal) {
      // No text of the program's can mark the end: Wine may draw a console a character at a
      // time, between cursor sequences (it does so for bytes written to it with WriteFile). All
      // it drew is read, until the last process holding the terminal has ended.
      const ProcessResult ended = StartOnTerminal(command)->Wait();
      const std::string& shown = ended.output;
      EXPECT_FALSE(ended.timedOut);
      EXPECT_EQ(0, ended.status);
      const std::vector<TerminalLine> lines = DrawnLines(shown);
      EXPECT_TRUE(
          std::any_of(lines.begin(), lines.end(),
                      [&](const TerminalLine& line) { return line.text.starts_with(heading); }))
          << "no line starts with \"" << heading << "\"; the first: \""
          << (lines.empty() ? "" : lines[0].text) << "\"";
    } else {
      RunOptions options = Options();
      options.expectLog = false;
      const RunResult report = RunCommand(command, options);
      EXPECT_EQ(0, report.status);
      ASSERT_FALSE(report.console.empty()) << report.consoleText;
      EXPECT_TRUE(report.console[0].starts_with(heading)) << report.consoleText;
      EXPECT_TRUE(report.console[0].ends_with(", 21 checks, 21 green, 0 red")) << report.console[0];
    }
  }
}

// The processes whose environment holds `text`.
std::vector<std::string> ProcessesWithEnvironment(const std::string& text) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (std::isdigit(static_cast<unsigned char>(pid[0])) &&
        ReadFile(entry.path().string() + "/environ").find(text) != std::string::npos) {
      found.push_back(pid);
    }
  }
  return found;
}

// However a run under Wine ends, its Wine server, its Wine processes and its prefix go with it:
// here the runner gets SIGTERM while the program waits at its final prompt.
TEST_P(WineRunTest, ARunEndedBySigtermLeavesNothingBehind) {
  const std::string scratch = dir_.File("tmp");  // where the runner makes the run's prefix
  std::filesystem::create_directory(scratch);
  std::vector<std::string> command = {"/usr/bin/env", "TMPDIR=" + scratch};
  const std::vector<std::string> offline = Offline(ProgramCommand());
  command.insert(command.end(), offline.begin(), offline.end());
  const auto program = StartOnTerminal(command);
  const std::string shown =
      program->ReadUntil("Press any key to continue...", std::chrono::minutes(2));
  ASSERT_NE(std::string::npos, shown.find("Press any key to continue...")) << shown;
  const std::string prefix = "WINEPREFIX=" + scratch + "/";
  EXPECT_FALSE(ProcessesWithEnvironment(prefix).empty()) << "the Wine processes of the run";
  EXPECT_FALSE(std::filesystem::is_empty(scratch)) << "the run's prefix";

  program->Signal(SIGTERM);  // the runner alone, not the Wine processes it started
  const ProcessResult ended = program->Wait(std::chrono::seconds(60));
  ASSERT_FALSE(ended.timedOut) << "the runner did not end after SIGTERM";
  EXPECT_EQ(128 + SIGTERM, ended.status);
  EXPECT_EQ(std::vector<std::string>{}, ProcessesWithEnvironment(prefix));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch)) {
    left.push_back(entry.path().string());
  }
  EXPECT_EQ(std::vector<std::string>{}, left);
}

// A session (wine_run.sh --session, as the Windows suite runs in) starts Wine once for many
// programs: each program the test runner starts in it shares its prefix, so a file the first
// writes the second reads, where each would have a prefix of its own without the session. The
// command's exit status is the session's, and its end takes the server, the processes and the
// prefix with it.
TEST_P(WineRunTest, ASessionSharesItsPrefixBetweenProgramsAndLeavesNothingBehind) {
  const std::string scratch = dir_.File("tmp");
  std::filesystem::create_directory(scratch);
  const std::string runner =
      std::filesystem::path(WINE_RUN).parent_path().string() + "/wine_test.sh";
  const std::string script =
      "set -e; \"$0\" cmd /c 'echo shared> C:\\session.txt'; \"$0\" cmd /c 'type C:\\session.txt'; "
      "[ \"$WINE_SESSION\" = \"$WINEPREFIX\" ] && echo same-prefix; exit 3";
  ProcessOptions options;
  options.env = {"TMPDIR=" + scratch};
  options.limit = std::chrono::minutes(2);
  const ProcessResult ended = RunProcess({"/usr/bin/unshare", "--net", "--mount", "--", WINE_RUN,
                                          "--session", "/bin/bash", "-c", script, runner},
                                         options);
  EXPECT_FALSE(ended.timedOut);
  EXPECT_EQ(3, ended.status) << ended.output;
  EXPECT_NE(std::string::npos, ended.output.find("shared\r\n")) << ended.output;
  EXPECT_NE(std::string::npos, ended.output.find("same-prefix\n")) << ended.output;
  EXPECT_EQ(std::vector<std::string>{}, ProcessesWithEnvironment("WINEPREFIX=" + scratch + "/"));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch)) {
    left.push_back(entry.path().string());
  }
  EXPECT_EQ(std::vector<std::string>{}, left);
}

INSTANTIATE_TEST_SUITE_P(Build, WineRunTest, ::testing::Values(Build::kWindows), BuildName);
INSTANTIATE_TEST_SUITE_P(Build, PlantedDllTest, ::testing::Values(Build::kWindows), BuildName);

}  // namespace
