// The machine's facts on POSIX: /etc/os-release, uname, /etc/resolv.conf, the network
// interfaces and /proc/net's routes.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/utsname.h>

#include <algorithm>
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
  // Per family, a table that cannot be read says nothing of its family (a kernel without IPv6
  // has no ipv6_route).
  facts->defaultRouteV4 = v4 ? DefaultRouteV4Of(route) : "unknown";
  facts->defaultRouteV6 = v6 ? DefaultRouteV6Of(ipv6Route) : "unknown";
}
