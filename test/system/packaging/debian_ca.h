// The public set of Debian's ca-certificates package as installed on this machine, worked out
// here from dpkg's own records and apart from the build's script, so that a test can hold what
// the build made against it.
#pragma once

#include <string>
#include <vector>

struct DebianCaSet {
  std::string version;             // the package's Debian version, as dpkg-query gives it
  std::vector<std::string> files;  // /usr/share/ca-certificates/mozilla/*.crt it lists, sorted
  std::string bundle;              // those files' bytes, concatenated in that order
};

// The installed package's set; a test failure (and an empty set) when dpkg knows no such package.
DebianCaSet InstalledDebianCaSet();
