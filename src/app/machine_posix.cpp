// The machine's facts on POSIX: /etc/os-release, uname and /etc/resolv.conf.
#include <sys/utsname.h>

#include <fstream>
#include <iterator>

#include "app/machine.h"

namespace {

bool ReadSmallFile(const char* path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  // Bounded: these files are a few hundred bytes; a larger one is cut, never a long read.
  constexpr std::size_t kLimit = 64 * 1024;
  text->clear();
  for (std::istreambuf_iterator<char> at(in), end; at != end && text->size() < kLimit; ++at) {
    text->push_back(*at);
  }
  return true;
}

}  // namespace

std::string SystemText() {
  std::string osRelease;
  const std::string name = ReadSmallFile("/etc/os-release", &osRelease) ||
                                   ReadSmallFile("/usr/lib/os-release", &osRelease)
                               ? PrettyNameOf(osRelease)
                               : "unknown";
  utsname kernel{};
  if (uname(&kernel) != 0) {
    return name + ", kernel unknown";
  }
  return name + ", " + kernel.sysname + " " + kernel.release + " " + kernel.machine;
}

std::string DnsServersText() {
  std::string resolvConf;
  return ReadSmallFile("/etc/resolv.conf", &resolvConf) ? NameserversOf(resolvConf) : "unknown";
}

std::string SystemProxyText() {
  return {};
}
