// The packages as scripts/package.sh leaves them for a support desk, beside the Windows zip under
// test: each bill of materials against the program it describes (its hash, and the library
// versions the running program reports), the checker's CA bundle against Debian's package, and
// the signatures of the Windows programs.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "debian_ca.h"
#include "download/download.h"
#include "end_to_end_fixture.h"
#include "files.h"
#include "process_runner.h"

namespace {

using nlohmann::json;

const std::string kPackages = PACKAGES_DIR;
const std::string kVersion = CONNCHECK_VERSION;

// One package: its archive, the folder it unpacks into, and its program there.
struct Package {
  std::string name;      // the program: conncheck or conncheck-report
  std::string platform;  // windows or linux
  std::string Folder() const { return name + "-" + kVersion + "-" + platform + "-x86_64"; }
  std::string Archive() const {
    return kPackages + "/" + Folder() + (platform == "windows" ? ".zip" : ".tar.gz");
  }
  std::string BillOfMaterials() const { return kPackages + "/" + Folder() + ".cdx.json"; }
  std::string Executable() const { return name + (platform == "windows" ? ".exe" : ""); }
  // Unpacks the archive into `directory`; returns the program's path there.
  std::string Unpack(const std::string& directory) const {
    if (platform == "windows") {
      return UnpackWindowsPackage(directory, Archive(), Folder()) + "/" + Executable();
    }
    EXPECT_EQ(0, RunToEnd({"/usr/bin/tar", "-xzf", Archive(), "-C", directory})) << Archive();
    return directory + "/" + Folder() + "/" + Executable();
  }
};
void PrintTo(const Package& package, std::ostream* out) {
  *out << package.Folder();
}
std::string PackageName(const ::testing::TestParamInfo<Package>& info) {
  std::string name = info.param.name == "conncheck" ? "Checker" : "Report";
  return name + (info.param.platform == "windows" ? "ForWindows" : "ForLinux");
}

json ReadBillOfMaterials(const Package& package) {
  const std::string path = package.BillOfMaterials();
  if (!std::filesystem::exists(path)) {
    ADD_FAILURE() << "no bill of materials beside the package: " << path;
    return json::object();
  }
  return json::parse(ReadFile(path), nullptr, /*allow_exceptions=*/false);
}

std::string Sha256Of(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EXPECT_EQ(1, EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr));
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    static const char kDigits[] = "0123456789abcdef";
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

// A property's value, or "" when the object has none of that name.
std::string Property(const json& object, const std::string& name) {
  for (const json& property : object.value("properties", json::array())) {
    if (property.value("name", "") == name) {
      return property.value("value", "");
    }
  }
  return "";
}

// Each component's Debian source package, by name: "curl" for the curl Windows links in and for
// Debian's libcurl4 alike.
std::map<std::string, json> ComponentsBySource(const json& bom) {
  std::map<std::string, json> bySource;
  for (const json& component : bom.value("components", json::array())) {
    const std::string source = Property(component, "conncheck:debian-source");
    bySource[source.substr(0, source.find(' '))] = component;
  }
  return bySource;
}

// The Debian source packages each package's program holds or loads, and the checker's CA bundle.
// The checker alone links libcurl and OpenSSL (and, on Windows, nghttp2 with them), and ships
// cacert.pem; the report alone compiles in nlohmann-json.
std::set<std::string> ExpectedSources(const Package& package) {
  if (package.platform == "windows") {
    std::set<std::string> sources = {"gcc-mingw-w64", "mingw-w64"};
    if (package.name == "conncheck") {
      sources.insert({"openssl", "nghttp2", "curl", "ca-certificates"});
    } else {
      sources.insert("nlohmann-json3");
    }
    return sources;
  }
  std::set<std::string> sources = {"glibc", "gcc-12"};
  if (package.name == "conncheck") {
    sources.insert({"openssl", "curl", "ca-certificates"});
  } else {
    sources.insert("nlohmann-json3");
  }
  return sources;
}

const Package kAllPackages[] = {
    {"conncheck", "windows"},
    {"conncheck-report", "windows"},
    {"conncheck", "linux"},
    {"conncheck-report", "linux"},
};

class BillOfMaterialsTest : public ::testing::TestWithParam<Package> {
 protected:
  TempDir dir_;
};

TEST_P(BillOfMaterialsTest, DescribesTheProgramInItsPackage) {
  const Package& package = GetParam();
  const json bom = ReadBillOfMaterials(package);
  ASSERT_FALSE(bom.is_discarded()) << package.BillOfMaterials() << " is not JSON";
  EXPECT_EQ("CycloneDX", bom.value("bomFormat", ""));
  EXPECT_EQ("1.5", bom.value("specVersion", ""));

  const json program = bom["metadata"].value("component", json::object());
  EXPECT_EQ(package.name, program.value("name", ""));
  EXPECT_EQ(kVersion, program.value("version", ""));
  EXPECT_TRUE(std::regex_match(Property(program, "conncheck:commit"),
                               std::regex("[0-9a-f]{40}(\\+modified)?")))
      << Property(program, "conncheck:commit");
  // The hash is of the program as the package holds it: stripped, and signed when signed.
  const json hashes = program.value("hashes", json::array());
  ASSERT_EQ(1u, hashes.size());
  EXPECT_EQ("SHA-256", hashes[0].value("alg", ""));
  const std::string executable = package.Unpack(dir_.path());
  EXPECT_EQ(Sha256Of(ReadFile(executable)), hashes[0].value("content", ""));

  // Every component names its Debian package (a package URL) and that package's source, and its
  // version is the upstream part of the package's version (3.0.20 of 3.0.20-1~deb12u2; all of it
  // for a package native to Debian, as ca-certificates is). Every one is a library but the CA
  // bundle, which is data, a file of the package: its hash is that file's.
  const std::string folder = std::filesystem::path(executable).parent_path().string();
  std::set<std::string> sources;
  std::vector<std::string> refs;
  for (const json& component : bom.value("components", json::array())) {
    const std::string name = component.value("name", "");
    std::smatch purl;
    const std::string url = component.value("purl", "");
    ASSERT_TRUE(std::regex_match(url, purl, std::regex("pkg:deb/debian/[a-z0-9.+-]+@([^?]+)\\?.*")))
        << name << ": " << url;
    const std::string debianVersion = std::regex_replace(
        std::regex_replace(purl[1].str(), std::regex("%2B"), "+"), std::regex("%3A"), ":");
    std::smatch upstream;
    ASSERT_TRUE(
        std::regex_match(debianVersion, upstream, std::regex("(?:[0-9]+:)?([0-9].*?)(?:-[^-]+)?")))
        << name << ": " << debianVersion;
    EXPECT_EQ(upstream[1].str(), component.value("version", "")) << name;
    const std::string source = Property(component, "conncheck:debian-source");
    EXPECT_TRUE(std::regex_match(source, std::regex("[a-z0-9.+-]+ [0-9][^ ]*")))
        << name << ": " << source;
    if (name == "ca-certificates") {
      const DebianCaSet installed = InstalledDebianCaSet();
      EXPECT_EQ("data", component.value("type", "")) << name;
      EXPECT_EQ("ca-certificates " + installed.version, source);
      EXPECT_NE(std::string::npos, url.find("?arch=all&")) << url;
      const json bundleHashes = component.value("hashes", json::array());
      ASSERT_EQ(1u, bundleHashes.size()) << name;
      EXPECT_EQ("SHA-256", bundleHashes[0].value("alg", ""));
      EXPECT_EQ(Sha256Of(ReadFile(folder + "/cacert.pem")), bundleHashes[0].value("content", ""));
    } else {
      EXPECT_EQ("library", component.value("type", "")) << name;
    }
    sources.insert(source.substr(0, source.find(' ')));
    refs.push_back(component.value("bom-ref", ""));
  }
  EXPECT_EQ(ExpectedSources(package), sources);
  ASSERT_EQ(1u, bom.value("dependencies", json::array()).size());
  EXPECT_EQ(package.name, bom["dependencies"][0].value("ref", ""));
  EXPECT_EQ(refs, bom["dependencies"][0].value("dependsOn", std::vector<std::string>{}));
}

INSTANTIATE_TEST_SUITE_P(Package, BillOfMaterialsTest, ::testing::ValuesIn(kAllPackages),
                         PackageName);

// The Debian version of nlohmann-json that went into the report: on Linux the installed
// nlohmann-json3-dev's, whose headers the build compiles in; for Windows the one the dependency
// build staged, as its versions.txt records it. "" (with a failure) when it cannot be told.
std::string StagedJsonLibraryVersion(const std::string& platform) {
  ProcessOptions how;
  how.limit = std::chrono::seconds(60);
  if (platform == "linux") {
    const ProcessResult query =
        RunProcess({"dpkg-query", "-W", "-f=${Version}", "nlohmann-json3-dev"}, how);
    EXPECT_EQ(0, query.status) << "dpkg knows no nlohmann-json3-dev here";
    return query.status == 0 ? query.output : "";
  }
  // The packages under test were built against the prefix the script prints: cached, it answers
  // in seconds; the limit stops it should it start building the libraries instead.
  how.ownProcessGroup = true;
  const ProcessResult deps = RunProcess({"bash", SOURCE_DIR "/scripts/windows-deps.sh"}, how);
  std::string prefix = deps.output;
  while (!prefix.empty() && prefix.back() == '\n') {
    prefix.pop_back();
  }
  prefix = prefix.substr(prefix.rfind('\n') + 1);
  if (deps.status != 0 || !std::filesystem::exists(prefix + "/versions.txt")) {
    ADD_FAILURE() << "scripts/windows-deps.sh gave no prefix (status " << deps.status
                  << "): " << deps.output;
    return "";
  }
  std::smatch line;
  const std::string versions = ReadFile(prefix + "/versions.txt");
  if (!std::regex_search(versions, line, std::regex("(^|\n)nlohmann-json3 ([^ \n]+)"))) {
    ADD_FAILURE() << prefix << "/versions.txt names no nlohmann-json3: " << versions;
    return "";
  }
  return line[2].str();
}

// A Debian version as a package URL writes it.
std::string PurlVersion(const std::string& debian) {
  return std::regex_replace(std::regex_replace(debian, std::regex("\\+"), "%2B"), std::regex(":"),
                            "%3A");
}

// nlohmann-json is named, with its version and licence, where the report is, and only there: the
// checker does not compile it in, and a bill of materials or README that claimed otherwise would
// send a desk chasing another program's advisories.
class JsonLibraryTest : public ::testing::TestWithParam<Package> {
 protected:
  TempDir dir_;
};

TEST_P(JsonLibraryTest, NamedWithTheStagedVersionInTheReportsPackageOnly) {
  const Package& package = GetParam();
  const json bom = ReadBillOfMaterials(package);
  ASSERT_FALSE(bom.is_discarded()) << package.BillOfMaterials() << " is not JSON";
  std::string readme =
      ReadFile(std::filesystem::path(package.Unpack(dir_.path())).parent_path() / "README.txt");
  readme = std::regex_replace(readme, std::regex("\\s+"), " ");  // across the lines it wraps

  std::vector<json> named;
  for (const json& component : bom.value("components", json::array())) {
    if (component.dump().find("nlohmann") != std::string::npos) {
      named.push_back(component);
    }
  }
  if (package.name == "conncheck") {
    EXPECT_TRUE(named.empty()) << named[0].dump();
    EXPECT_EQ(std::string::npos, readme.find("nlohmann")) << readme;
    return;
  }

  const std::string debian = StagedJsonLibraryVersion(package.platform);
  ASSERT_FALSE(debian.empty());
  ASSERT_EQ(1u, named.size()) << bom.dump(2);
  const json& component = named[0];
  EXPECT_EQ("library", component.value("type", ""));
  EXPECT_EQ(std::regex_replace(debian, std::regex("^[0-9]+:|-[^-]+$"), ""),
            component.value("version", ""));
  EXPECT_EQ("nlohmann-json3 " + debian, Property(component, "conncheck:debian-source"));
  // Windows: the source package it was staged from; Linux: the binary package installed.
  const std::string purl =
      package.platform == "windows"
          ? "pkg:deb/debian/nlohmann-json3@" + PurlVersion(debian) + "?arch=source&"
          : "pkg:deb/debian/nlohmann-json3-dev@" + PurlVersion(debian) + "?arch=all&";
  EXPECT_EQ(0u, component.value("purl", "").rfind(purl, 0)) << component.value("purl", "");

  const std::string source = package.platform == "windows"
                                 ? "source package: nlohmann-json3 " + debian + " "
                                 : "nlohmann-json3-dev package, version " + debian + ".";
  for (const std::string& want :
       {std::string("nlohmann-json (JSON for Modern C++, MIT licence)"), source}) {
    EXPECT_NE(std::string::npos, readme.find(want)) << want << " in: " << readme;
  }
}

INSTANTIATE_TEST_SUITE_P(Package, JsonLibraryTest, ::testing::ValuesIn(kAllPackages), PackageName);

// What each checker package gives its user beside the program: the certificate authorities of
// Debian's ca-certificates package and nothing the build machine added, and a README that names
// them and says what the log holds.
class CheckerPackageTest : public ::testing::TestWithParam<Package> {
 protected:
  std::string Unpacked(const std::string& file) {
    return std::filesystem::path(GetParam().Unpack(dir_.path())).parent_path().string() + "/" +
           file;
  }
  TempDir dir_;
};

TEST_P(CheckerPackageTest, ShipsThePublicCertificatesOfDebiansPackageByteForByte) {
  const DebianCaSet installed = InstalledDebianCaSet();
  ASSERT_FALSE(installed.bundle.empty());
  const std::string shipped = ReadFile(Unpacked("cacert.pem"));
  // Compared whole, reported briefly: the bundles are 200 kB.
  EXPECT_TRUE(shipped == installed.bundle)
      << "cacert.pem (" << shipped.size() << " bytes) is not ca-certificates " << installed.version
      << "'s " << installed.files.size() << " certificates (" << installed.bundle.size()
      << " bytes)";
}

TEST_P(CheckerPackageTest, ReadmeNamesTheBundleAndWhatTheLogHolds) {
  const DebianCaSet installed = InstalledDebianCaSet();
  std::string readme = ReadFile(Unpacked("README.txt"));
  readme = std::regex_replace(readme, std::regex("\\s+"), " ");  // across the lines it wraps
  const std::string system =
      GetParam().platform == "windows" ? "the name and version of Windows" : "Linux kernel";
  const std::vector<std::string> wanted = {
      "Debian's ca-certificates package, version " + installed.version + " ",
      "nothing added on the computer that built this package",
      system,
      "DNS servers",
      "proxy",
      "user name",
      "a password shows as ***",
      "A company's https proxy (an https_proxy setting) is checked against the certificate "
      "authorities"};
  for (const std::string& want : wanted) {
    EXPECT_NE(std::string::npos, readme.find(want)) << want << " in: " << readme;
  }
  // How long a run can take, by the program's own limits: every check dropped or silent, each
  // after its longest limit, is the longest run that moves nothing.
  const std::size_t checks = kAddresses.size() + kTilePaths.size();
  const long silentRunMinutes =
      (static_cast<long>(checks) * std::max(kConnectLimitSeconds, kLowSpeedSeconds)) / 60;
  EXPECT_EQ(10, silentRunMinutes);
  EXPECT_EQ(360, kTransferLimitSeconds);
  for (const std::string& want :
       {std::string("A few seconds on most networks."), std::string("up to about ten minutes"),
        "a check gives up after " + std::to_string(kConnectLimitSeconds) +
            " seconds without a connection and after " + std::to_string(kLowSpeedSeconds) +
            " seconds in which nothing comes",
        std::string("A server that keeps sending a trickle can still hold one check up to six "
                    "minutes.")}) {
    EXPECT_NE(std::string::npos, readme.find(want)) << want << " in: " << readme;
  }
}

INSTANTIATE_TEST_SUITE_P(Package, CheckerPackageTest,
                         ::testing::Values(Package{"conncheck", "windows"},
                                           Package{"conncheck", "linux"}),
                         PackageName);

// The report's package holds the schema its --help names, and its README's commands are typed as
// the desk's system runs them from the package's folder: Linux runs no program of the current
// folder by its bare name.
class ReportPackageTest : public CheckerPackageTest {};

TEST_P(ReportPackageTest, HoldsTheSchemaAndGivesTheCommandAsTyped) {
  const std::filesystem::path folder = std::filesystem::path(Unpacked("README.txt")).parent_path();
  EXPECT_EQ(ReadFile(SOURCE_DIR "/docs/report.schema.json"),
            ReadFile(folder / "report.schema.json"));
  const std::string readme = ReadFile(folder / "README.txt");
  const std::string command =
      GetParam().platform == "windows" ? "     conncheck-report " : "     ./conncheck-report ";
  std::size_t commands = 0;
  for (std::size_t at = readme.find("conncheck-report "); at != std::string::npos;
       at = readme.find("conncheck-report ", at + 1)) {
    const std::size_t line = readme.rfind('\n', at) + 1;
    if (readme.compare(line, 5, "     ") == 0) {  // an indented line: a command
      ++commands;
      EXPECT_EQ(0, readme.compare(line, command.size(), command)) << readme.substr(line, 60);
    }
  }
  EXPECT_EQ(6u, commands) << readme;
  EXPECT_NE(std::string::npos, readme.find("report.schema.json in this folder")) << readme;
}

INSTANTIATE_TEST_SUITE_P(Package, ReportPackageTest,
                         ::testing::Values(Package{"conncheck-report", "windows"},
                                           Package{"conncheck-report", "linux"}),
                         PackageName);

// Windows asks for the key in the system's language; the README describes the prompt instead of
// quoting the English words that a German Windows never shows.
TEST(WindowsReadmeTest, DescribesTheKeyPromptWithoutQuotingIt) {
  TempDir dir;
  const std::string exe = Package{"conncheck", "windows"}.Unpack(dir.path());
  std::string readme = ReadFile(std::filesystem::path(exe).parent_path() / "README.txt");
  readme = std::regex_replace(readme, std::regex("\\s+"), " ");
  EXPECT_EQ(std::string::npos, readme.find("Press any key")) << readme;
  EXPECT_NE(std::string::npos, readme.find("press any key to close the window")) << readme;
}

// The Linux program as its package holds it, started directly.
class LinuxPackageProgram final : public Program {
 public:
  std::string Install(const std::string& scratch, const std::string& binDir) const override {
    const Package package{"conncheck", "linux"};
    const std::string program = package.Unpack(scratch);
    std::filesystem::rename(scratch + "/" + package.Folder(), binDir);
    return binDir + "/" + std::filesystem::path(program).filename().string();
  }
  std::vector<std::string> Command(const std::string& executable) const override {
    return {executable};
  }
  bool Crlf() const override { return false; }
  void ExpectConsole(const RunResult& run, const std::set<std::string>& failed) const override {
    ProgramOf(Build::kLinux).ExpectConsole(run, failed);
  }
};
const LinuxPackageProgram kLinuxPackage;

// Each packaged checker, run offline: what it reports of itself and its libraries.
class PackagedCheckerTest : public SimulatedInternetTest,
                            public ::testing::WithParamInterface<Build> {
 protected:
  PackagedCheckerTest()
      : SimulatedInternetTest(GetParam() == Build::kLinux
                                  ? static_cast<const Program&>(kLinuxPackage)
                                  : ProgramOf(Build::kWindows),
                              "bin") {}
};

TEST_P(PackagedCheckerTest, ReportsTheVersionsItsBillOfMaterialsNames) {
  const Package package{"conncheck", GetParam() == Build::kLinux ? "linux" : "windows"};
  const json bom = ReadBillOfMaterials(package);
  ASSERT_FALSE(bom.is_discarded());

  const RunResult run = RunCommand(Offline(ProgramCommand()), Options());
  // "+++Machine program: conncheck 1.0.0; libcurl/7.88.1 OpenSSL/3.0.20 nghttp2/1.52.0 ...",
  // libcurl's own curl_version(): what the program is linked with or loaded, as it runs.
  std::string reported;
  for (const std::string& line : run.log) {
    if (line.rfind("+++Machine program: ", 0) == 0) {
      reported = line;
    }
  }
  ASSERT_FALSE(reported.empty()) << "no program line in the log";
  std::map<std::string, std::string> versions;  // by name as reported: libcurl, OpenSSL, ...
  const std::regex token("([A-Za-z0-9]+)/([0-9][^ ]*)");
  for (auto it = std::sregex_iterator(reported.begin(), reported.end(), token);
       it != std::sregex_iterator(); ++it) {
    versions.emplace((*it)[1].str(), (*it)[2].str());
  }
  EXPECT_NE(std::string::npos,
            reported.find("conncheck " + bom["metadata"]["component"].value("version", "?") + ";"))
      << reported;

  // How the program reports each Debian source's library.
  const std::map<std::string, std::string> reportedAs = {
      {"curl", "libcurl"}, {"openssl", "OpenSSL"}, {"nghttp2", "nghttp2"}};
  const std::map<std::string, json> components = ComponentsBySource(bom);
  for (const char* source : {"curl", "openssl"}) {
    EXPECT_TRUE(components.count(source)) << "the bill of materials does not name " << source;
  }
  for (const auto& [source, name] : reportedAs) {
    const auto component = components.find(source);
    if (component == components.end()) {
      continue;  // on Linux, nghttp2 is libcurl's to load, not the program's
    }
    EXPECT_EQ(versions[name], component->second.value("version", "")) << source << ": " << reported;
  }
}

INSTANTIATE_TEST_SUITE_P(Build, PackagedCheckerTest,
                         ::testing::Values(Build::kLinux, Build::kWindows), BuildName);

// What osslsigncode says of a Windows program, and its exit status.
struct Verdict {
  int status = -1;
  std::string output;
};
Verdict Verify(const std::string& exe, const std::string& authority) {
  ProcessOptions how;
  how.errorsToOutput = true;
  how.limit = std::chrono::seconds(60);
  const ProcessResult ended =
      RunProcess({OSSLSIGNCODE, "verify", "-CAfile", authority, "-in", exe}, how);
  return {ended.status, ended.output};
}

// The Windows programs as the zips hold them, under the test authority that signed them when the
// packages under test were signed (scripts/test.sh signs them with a throwaway one).
class SignatureTest : public ::testing::TestWithParam<Package> {
 protected:
  void SetUp() override {
    if (*SIGNING_CA == '\0') {
      GTEST_SKIP() << "the packages under test are unsigned (CONNCHECK_SIGNING_CA is empty)";
    }
  }
  TempDir dir_;
};

TEST_P(SignatureTest, VerifiesUnderTheAuthorityAndNotOnceAByteIsChanged) {
  const std::string exe = GetParam().Unpack(dir_.path());
  const Verdict signed_ = Verify(exe, SIGNING_CA);
  EXPECT_EQ(0, signed_.status) << signed_.output;
  EXPECT_NE(std::string::npos, signed_.output.find("Signature verification: ok")) << signed_.output;

  // One byte changed, in the headers' end, in the middle of the code and near the end of the
  // image, before the signature: each copy must fail.
  const std::string bytes = ReadFile(exe);
  for (const std::size_t at : {std::size_t{0x100}, bytes.size() / 2, bytes.size() * 9 / 10}) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    const std::string copy = dir_.File("changed-" + std::to_string(at) + ".exe");
    WriteFile(copy, changed);
    const Verdict verdict = Verify(copy, SIGNING_CA);
    EXPECT_NE(0, verdict.status) << "a byte changed at " << at << " still verifies";
  }

  // And not under another authority: the system's.
  const Verdict other = Verify(exe, "/etc/ssl/certs/ca-certificates.crt");
  EXPECT_NE(0, other.status) << "signed by the test authority, yet verified under the system's";
}

INSTANTIATE_TEST_SUITE_P(Program, SignatureTest,
                         ::testing::Values(Package{"conncheck", "windows"},
                                           Package{"conncheck-report", "windows"}),
                         PackageName);

TEST(SignedPackageTest, ReadmeNamesTheSigner) {
  if (*SIGNING_CA == '\0') {
    GTEST_SKIP() << "the packages under test are unsigned (CONNCHECK_SIGNING_CA is empty)";
  }
  TempDir dir;
  const std::string exe = Package{"conncheck", "windows"}.Unpack(dir.path());
  const std::string readme = ReadFile(std::filesystem::path(exe).parent_path() / "README.txt");
  EXPECT_NE(std::string::npos, readme.find("conncheck.exe is signed by: conncheck test signer\r\n"))
      << readme;
  EXPECT_EQ(std::string::npos, readme.find("not signed")) << readme;
}

}  // namespace
