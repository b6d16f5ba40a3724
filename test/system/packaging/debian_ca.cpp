/*
 * Asks dpkg which certificates the installed ca-certificates package owns and joins those files in
 * sorted order, so a file merely added to the folder stays out of the set.
 */
#include "debian_ca.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "process_runner.h"

namespace {

// What dpkg-query says of the installed ca-certificates package, given its arguments before the
// package's name.
ProcessResult DpkgQuery(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "dpkg-query");
  arguments.push_back("ca-certificates");
  ProcessOptions how;
  how.limit = std::chrono::seconds(60);
  return RunProcess(arguments, how);
}

}  // namespace

DebianCaSet InstalledDebianCaSet() {
  DebianCaSet set;
  const ProcessResult version = DpkgQuery({"-W", "-f=${Version}"});
  set.version = version.output;
  if (version.status != 0 || set.version.empty()) {
    // ADD_FAILURE doesn't stop the test, so the caller must check for the empty bundle returned
    // here.
    ADD_FAILURE() << "dpkg knows no ca-certificates package here";
    return {};
  }
  const std::string prefix = "/usr/share/ca-certificates/mozilla/";
  std::istringstream listed(DpkgQuery({"-L"}).output);
  for (std::string path; std::getline(listed, path);) {
    // The min keeps substr from throwing on paths shorter than the 35-character prefix: "/usr"
    // gives an empty name, which the size test below rejects before size() - 4 could wrap.
    const std::string name = path.substr(std::min(path.size(), prefix.size()));
    if (path.rfind(prefix, 0) == 0 && name.find('/') == std::string::npos && name.size() > 4 &&
        name.compare(name.size() - 4, 4, ".crt") == 0) {
      set.files.push_back(path);
    }
  }
  std::sort(set.files.begin(), set.files.end());  // byte order: the C locale's
  for (const std::string& file : set.files) {
    set.bundle += ReadFile(file);
  }
  EXPECT_GT(set.files.size(), 100u) << "ca-certificates " << set.version << " lists too few";
  return set;
}
