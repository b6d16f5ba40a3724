#include "app/machine.h"

#include <curl/curl.h>

#include <cstdlib>
#include <utility>

#include "log/log.h"
#include "log/log_lines.h"
#include "log/passwords.h"
#include "log/text_format.h"

namespace {

template <typename... Args>
void LogFact(const char* format, const Args&... args) {
  LogPrint(kColourFileOnly, false, true, format, args...);
}

// A line of a file without its leading and trailing blanks.
std::string_view Trimmed(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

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
    if (line.substr(0, 10) == "nameserver" && line.size() > 10 &&
        (line[10] == ' ' || line[10] == '\t')) {
      servers += (servers.empty() ? "" : ", ") + std::string(Trimmed(line.substr(10)));
    }
  });
  return servers.empty() ? "none" : servers;
}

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
  LogFact(log_lines::kMachineProgram, CONNCHECK_VERSION, static_cast<const char*>(curl_version()));
  LogFact(log_lines::kMachineSystem, facts.system);
  LogFact(log_lines::kMachineDns, facts.dnsServers);
  if (facts.proxyVariables.empty()) {
    LogFact(log_lines::kMachineNoProxy);
  }
  for (const auto& [name, value] : facts.proxyVariables) {
    LogFact(log_lines::kMachineProxyVariable, name, value);
  }
  if (!facts.systemProxy.empty()) {
    LogFact(log_lines::kMachineSystemProxy, facts.systemProxy);
  }
}

namespace {

// The variables libcurl reads for its proxy, in the order it prefers them (lower case first).
// Windows has one variable for both cases of a name.
#ifdef _WIN32
constexpr const char* kProxyVariables[] = {"http_proxy", "https_proxy", "all_proxy", "no_proxy"};
#else
constexpr const char* kProxyVariables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                           "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
#endif

std::vector<std::pair<std::string, std::string>> ProxyVariables() {
  std::vector<std::pair<std::string, std::string>> set;
  for (const char* name : kProxyVariables) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
      const std::string hidden = HiddenAddress(value);
      HideInLog(value, hidden);
      set.emplace_back(name, ShownText(hidden, kMaxMachineValueBytes));
    }
  }
  return set;
}

}  // namespace

MachineFacts ReadMachineFacts() {
  MachineFacts facts;
  facts.system = ShownText(SystemText(), kMaxMachineValueBytes);
  facts.dnsServers = ShownText(DnsServersText(), kMaxMachineValueBytes);
  facts.proxyVariables = ProxyVariables();
  facts.systemProxy = SystemProxyText();
  return facts;
}
