// The machine's facts on POSIX: /etc/os-release, uname, /etc/resolv.conf, the network
// interfaces and /proc/net's routes.
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "app/machine.h"
#include "shared/files.h"

namespace {

bool ReadSmallFile(const char* path, std::string* text) {
  // Bounded: these files are a few hundred bytes; a larger one is cut, never a long read.
  constexpr std::size_t kLimit = 64 * 1024;
  if (ReadFileBounded(path, kLimit, text) == FileRead::kCannotRead) {
    return false;
  }
  text->resize(std::min(text->size(), kLimit));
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

void ReadNetwork(MachineFacts* facts) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    std::vector<Adapter> adapters;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
      auto at = std::find_if(adapters.begin(), adapters.end(),
                             [&](const Adapter& a) { return a.name == entry->ifa_name; });
      if (at == adapters.end()) {
        at = adapters.insert(adapters.end(), Adapter{entry->ifa_name});
      }
      // Up and carrying traffic: a cable out or a peer down leaves an interface up, not running.
      at->up = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_RUNNING) != 0;
      at->loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
      const int family = entry->ifa_addr == nullptr ? AF_UNSPEC : entry->ifa_addr->sa_family;
      at->ipv4 = at->ipv4 || family == AF_INET;
      at->ipv6 = at->ipv6 || family == AF_INET6;
    }
    freeifaddrs(list);
    SetAdapters(adapters, facts);
  }
  std::string route, ipv6Route;
  const bool v4 = ReadSmallFile("/proc/net/route", &route);
  const bool v6 = ReadSmallFile("/proc/net/ipv6_route", &ipv6Route);
  facts->defaultRoute = v4 || v6 ? DefaultRouteOf(route, ipv6Route) : "unknown";
}

FileRead ReadRegularFile(const std::string& file, std::size_t maxBytes, std::string* bytes) {
  bytes->clear();
  // Never blocks: a FIFO opens at once without a writer, and is then refused as what it is. No
  // link is followed: the working directory is the user's, and what a link there names is not
  // the program's bundle.
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return FileRead::kCannotRead;
  }
  struct stat status {};
  FileRead result = FileRead::kCannotRead;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    result = status.st_size > static_cast<off_t>(maxBytes) ? FileRead::kTooLarge : FileRead::kRead;
  }
  // Up to maxBytes + 1 bytes, whatever the size said: a file that grew since is still bounded.
  char piece[1 << 16];
  while (result == FileRead::kRead && bytes->size() <= maxBytes) {
    const std::size_t want = std::min(sizeof piece, maxBytes + 1 - bytes->size());
    const ssize_t got = read(fd, piece, want);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      result = FileRead::kCannotRead;
    } else if (got == 0) {
      break;
    } else {
      bytes->append(piece, static_cast<std::size_t>(got));
    }
  }
  if (result == FileRead::kRead && bytes->size() > maxBytes) {
    result = FileRead::kTooLarge;
  }
  close(fd);
  return result;
}
