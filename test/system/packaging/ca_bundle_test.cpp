// The cacert.pem a build makes, on a build machine that holds more than Debian's public set: a
// root a company or a test added to the system's bundle must never reach the packages. Each case
// changes the machine in a mount namespace of its own (nothing outside it sees the change),
// checks that the change took, and configures a build there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "debian_ca.h"
#include "end_to_end_fixture.h"
#include "files.h"
#include "pki.h"

namespace {

// Run by bash in the namespace, with $work the test's folder and $extra a self-signed root there.
struct MachineChange {
  const char* name;  // the test's
  const char* what;
  const char* change;  // shell commands that change the machine
  const char* check;   // a shell command that succeeds when the change took
  bool configures;     // whether the build can be configured
  const char* error;   // else, what its failure says (a regular expression)
};

const MachineChange kChanges[] = {
    {"RootInMergedBundle", "a root appended to the system's merged bundle",
     "cat /etc/ssl/certs/ca-certificates.crt \"$extra\" >\"$work/merged.crt\"\n"
     "mount --bind \"$work/merged.crt\" /etc/ssl/certs/ca-certificates.crt",
     "grep -qxF \"$(sed -n 2p \"$extra\")\" /etc/ssl/certs/ca-certificates.crt", true, ""},
    {"RootInPackageFolder", "a root added to the package's folder, under a name sorted first",
     "cp -a /usr/share/ca-certificates/mozilla \"$work/mozilla\"\n"
     "cp \"$extra\" \"$work/mozilla/AAA_Company_Root.crt\"\n"
     "mount --bind \"$work/mozilla\" /usr/share/ca-certificates/mozilla",
     "test -f /usr/share/ca-certificates/mozilla/AAA_Company_Root.crt", true, ""},
    {"PackageFileChanged", "one of the package's certificates changed since it was installed",
     "files=(/usr/share/ca-certificates/mozilla/*.crt)\n"
     "cat \"${files[0]}\" \"$extra\" >\"$work/changed.crt\"\n"
     "mount --bind \"$work/changed.crt\" \"${files[0]}\"",
     "files=(/usr/share/ca-certificates/mozilla/*.crt); cmp -s \"$work/changed.crt\" "
     "\"${files[0]}\"",
     false,
     "not as ca-certificates [^ ]+ installed them \\(apt-get install --reinstall "
     "ca-certificates\\): "
     "/usr/share/ca-certificates/mozilla/[^ ]+\\.crt"},
    {"PackageNotInstalled", "the package not installed",
     "awk -v RS= -v ORS='\\n\\n' '!/^Package: ca-certificates\\n/' /var/lib/dpkg/status "
     ">\"$work/status\"\n"
     "mount --bind \"$work/status\" /var/lib/dpkg/status",
     "[ \"$(dpkg-query -W -f='${Status}' ca-certificates)\" != 'install ok installed' ]", false,
     "Debian's ca-certificates package is not installed"},
};

class CaBundleBuildTest : public ::testing::TestWithParam<MachineChange> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "changing the machine's certificates in a mount namespace needs root";
    }
  }
  TempDir dir_;
};

// The status that says the change did not take: the case then shows nothing.
constexpr int kChangeDidNotTake = 90;

TEST_P(CaBundleBuildTest, ConfiguresThePackagesPublicSetOrSaysWhyNot) {
  const MachineChange& change = GetParam();
  const DebianCaSet set = InstalledDebianCaSet();
  ASSERT_FALSE(set.bundle.empty());
  const std::string extra = dir_.File("extra-root.pem");
  WriteFile(extra,
            MakeCertificateAuthority("Planted Company Root CA", "Example Corp").certificatePem);

  const std::string build = dir_.File("build");
  const std::string log = dir_.File("configure.log");
  const std::string script = std::string("set -e\nexport LC_ALL=C\nmount --make-rprivate /\n") +
                             change.change + "\n" + change.check + " || exit " +
                             std::to_string(kChangeDidNotTake) +
                             "\nexec \"$cmake\" -S \"$source\" -B \"$build\" -DCONNCHECK_TESTS=OFF"
                             " >\"$log\" 2>&1";
  const int status =
      RunToEnd({"/usr/bin/env", "work=" + dir_.path(), "extra=" + extra, "cmake=" CMAKE_COMMAND,
                "source=" SOURCE_DIR, "build=" + build, "log=" + log, "/usr/bin/unshare", "--mount",
                "--net", "--", "/bin/bash", "-c", script});
  ASSERT_NE(kChangeDidNotTake, status) << "the machine was not changed";
  // CMake wraps the lines of a message.
  const std::string output = std::regex_replace(ReadFile(log), std::regex("\\s+"), " ");

  const std::string made = build + "/cacert.pem";
  if (change.configures) {
    ASSERT_EQ(0, status) << output;
    const std::string bundle = ReadFile(made);
    // Compared whole, reported briefly: the bundles are 200 kB.
    EXPECT_TRUE(bundle == set.bundle)
        << made << " (" << bundle.size() << " bytes) is not ca-certificates " << set.version
        << "'s " << set.files.size() << " certificates (" << set.bundle.size() << " bytes)";
    EXPECT_NE(std::string::npos, output.find("cacert.pem: ca-certificates " + set.version))
        << output;
  } else {
    EXPECT_NE(0, status) << output;
    EXPECT_TRUE(std::regex_search(output, std::regex(change.error))) << output;
    EXPECT_FALSE(std::filesystem::exists(made)) << "a bundle was left behind";
  }
}

void PrintTo(const MachineChange& change, std::ostream* out) {
  *out << change.what;
}
std::string ChangeName(const ::testing::TestParamInfo<MachineChange>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Machine, CaBundleBuildTest, ::testing::ValuesIn(kChanges), ChangeName);

}  // namespace
