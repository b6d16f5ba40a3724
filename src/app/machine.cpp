#include "app/machine.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "download/download.h"
#include "log/log.h"
#include "log/log_lines.h"
#include "shared/passwords.h"
#include "shared/platform.h"
#include "shared/proxy_variables.h"
#include "shared/text.h"

namespace {

// A line of a file without its leading and trailing blanks.
std::string_view Trimmed(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  // For " ab\r", first is 1 and the last kept character is at 2, so the length is 2 - 1 + 1 = 2.
  return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

// The blank-separated fields of a line.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
      break;
    }
    // The last field has no blank after it; min turns npos into the line's size, which keeps
    // remove_prefix in range.
    const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
    fields.push_back(line.substr(start, end - start));
    line.remove_prefix(end);
  }
  return fields;
}

// Hands over each line trimmed, blank ones included. A last line without a newline still counts,
// and a closing newline adds no extra line. The views point into the text, so a callback must copy
// what it keeps.
template <typename Each>
void ForEachLine(std::string_view text, Each each) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    each(Trimmed(text.substr(0, end)));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
}

}  // namespace

std::string NameserversOf(std::string_view resolvConf) {
  std::string servers;
  ForEachLine(resolvConf, [&servers](std::string_view line) {
    // The blank after the keyword rejects longer words such as "nameservers"; the size test comes
    // first so that index 10 exists.
    if (line.substr(0, 10) == "nameserver" && line.size() > 10 &&
        (line[10] == ' ' || line[10] == '\t')) {
      servers += (servers.empty() ? "" : ", ") + std::string(Trimmed(line.substr(10)));
    }
  });
  return servers.empty() ? "none" : servers;
}

void SetAdapters(const std::vector<Adapter>& adapters, MachineFacts* facts) {
  std::string list;
  facts->adaptersUp = 0;
  for (const Adapter& a : adapters) {
    facts->adaptersUp += a.up && !a.loopback ? 1 : 0;
    list += (list.empty() ? "" : "; ") + ShownText(a.name, 64, ";") + " (" +
            (a.up ? "up" : "down") + (a.loopback ? ", loopback" : "") + (a.ipv4 ? ", IPv4" : "") +
            (a.ipv6 ? ", IPv6" : "") + ")";
  }
  // Each name is shown already: the list is only cut.
  facts->adapters = ShownAgain(list.empty() ? "none" : list, kMaxMachineValueBytes);
}

std::string DefaultRouteV4Of(std::string_view route) {
  bool found = false;
  // Iface Destination Gateway Flags RefCnt Use Metric Mask ...: a default route that is up.
  ForEachLine(route, [&found](std::string_view line) {
    std::vector<std::string_view> f = Fields(line);
    found = found || (f.size() >= 8 && f[1] == "00000000" && f[7] == "00000000" &&
                      (std::strtoul(std::string(f[3]).c_str(), nullptr, 16) & 0x1) != 0);
  });
  return found ? "yes" : "no";
}

std::string DefaultRouteV6Of(std::string_view ipv6Route) {
  bool found = false;
  // Destination, its prefix length, source, its length, next hop, metric, refcount, use, flags,
  // interface: ::/0, neither a reject route (0x200) nor one on loopback.
  ForEachLine(ipv6Route, [&found](std::string_view line) {
    std::vector<std::string_view> f = Fields(line);
    found = found ||
            (f.size() >= 10 && f[0] == std::string(32, '0') && f[1] == "00" &&
             (std::strtoul(std::string(f[8]).c_str(), nullptr, 16) & 0x200) == 0 && f[9] != "lo");
  });
  return found ? "yes" : "no";
}

std::string DefaultRouteOf(std::string_view route, std::string_view ipv6Route) {
  return DefaultRouteV4Of(route) == "yes" || DefaultRouteV6Of(ipv6Route) == "yes" ? "yes" : "no";
}

// A repeated key lets the last one win, and an empty value replaces "unknown". One matching pair
// of quotes is removed; the size test keeps a lone quote from counting as both ends.
std::string PrettyNameOf(std::string_view osRelease) {
  std::string name = "unknown";
  ForEachLine(osRelease, [&name](std::string_view line) {
    if (line.substr(0, 12) == "PRETTY_NAME=") {
      std::string_view value = line.substr(12);
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      name = std::string(value);
    }
  });
  return name;
}

void LogMachineFacts(const MachineFacts& facts) {
  LogToFile(log_lines::kMachineProgram, CONNCHECK_VERSION,
            static_cast<const char*>(curl_version()));
  LogToFile(log_lines::kMachineSystem, facts.system);
  LogToFile(log_lines::kMachineDns, facts.dnsServers);
  LogToFile(log_lines::kMachineNetwork, facts.defaultRoute, facts.adaptersUp, facts.adapters);
  LogToFile(log_lines::kMachineDefaultRoutes, facts.defaultRouteV4, facts.defaultRouteV6);
  if (facts.proxyVariables.empty()) {
    LogToFile(log_lines::kMachineNoProxy);
  }
  for (const auto& [name, value] : facts.proxyVariables) {
    LogToFile(log_lines::kMachineProxyVariable, name, value);
  }
  if (!facts.systemProxy.empty()) {
    LogToFile(log_lines::kMachineSystemProxy, facts.systemProxy);
  }
  const CaBundleFacts& bundle = facts.caBundle;
  if (bundle.file.empty()) {
    return;
  }
  if (!bundle.read) {
    LogToFile(log_lines::kMachineCaBundleUnread, bundle.file);
    return;
  }
  LogToFile(log_lines::kMachineCaBundleParsedOnce, bundle.file, static_cast<int>(bundle.bytes),
            bundle.certificates, bundle.newestFrom, bundle.sha256, bundle.shippedSha256,
            bundle.parseMs);
}

namespace {

std::vector<std::pair<std::string, std::string>> ProxyVariables() {
  std::vector<std::pair<std::string, std::string>> set;
  for (const ProxyVariable& variable : kProxyVariables) {
    const std::string name(variable.name);
    // Position 0 means the name starts with a capital.
    if (kEnvironmentIgnoresCase && name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == 0) {
      continue;  // the same variable as its lower-case form, already read
    }
    // A variable set to nothing counts as not set.
    if (const char* value = std::getenv(name.c_str()); value != nullptr && *value != '\0') {
      std::vector<Secret> secrets;
      const std::string hidden = HiddenAddress(value, &secrets);
      // The raw value and its secrets are registered before the hidden form is stored.
      HideInLog(value, hidden, secrets);
      set.emplace_back(name, ShownText(hidden, kMaxMachineValueBytes));
    }
  }
  return set;
}

}  // namespace

// Call it on the main thread before any transfer, because ReadCaBundle initialises libcurl.
MachineFacts ReadMachineFacts() {
  MachineFacts facts;
  facts.system = ShownText(SystemText(), kMaxMachineValueBytes);
  facts.dnsServers = ShownText(DnsServersText(), kMaxMachineValueBytes);
  ReadNetwork(&facts);
  facts.proxyVariables = ProxyVariables();
  facts.systemProxy = SystemProxyText();
  facts.caBundle = ReadCaBundle(kCaBundleFile, ShippedCaBundleSha256());
  return facts;
}
