#include "debian_ca.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <sstream>

#include "pki.h"

std::string CommandOutput(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot start " << command;
    if (status != nullptr) {
      *status = -1;
    }
    return output;
  }
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    output.append(buffer, n);
  }
  const int ended = pclose(pipe);
  if (status != nullptr) {
    *status = WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
  }
  return output;
}

DebianCaSet InstalledDebianCaSet() {
  DebianCaSet set;
  int status = -1;
  set.version = CommandOutput("dpkg-query -W -f='${Version}' ca-certificates", &status);
  if (status != 0 || set.version.empty()) {
    ADD_FAILURE() << "dpkg knows no ca-certificates package here";
    return {};
  }
  const std::string prefix = "/usr/share/ca-certificates/mozilla/";
  std::istringstream listed(CommandOutput("dpkg-query -L ca-certificates"));
  for (std::string path; std::getline(listed, path);) {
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
