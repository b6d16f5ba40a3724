// The machine's facts on Windows: the version from ntdll, the DNS servers, the adapters and the
// routes from the IP helper, and the user's proxy settings from WinHTTP. iphlpapi.dll and
// winhttp.dll are delay-loaded: their first call loads them, from the system directory only.
// Winsock first: iphlpapi.h declares the adapters' addresses and the routes only after it.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <windows.h>
#include <winhttp.h>

#include <string>
#include <vector>

#include "app/machine.h"
#include "shared/passwords.h"
#include "shared/text.h"

namespace {

std::string Utf8(const wchar_t* text) {
  return text == nullptr ? std::string()
                         : Utf16ToUtf8ForDisplay(reinterpret_cast<const char16_t*>(text));
}

// Whether the routing table of a family (AF_UNSPEC: both) holds a default route, a destination
// prefix of length 0 (0.0.0.0/0, ::/0): "yes", "no", or "unknown" where the table cannot be read.
std::string DefaultRouteOfFamily(ADDRESS_FAMILY family) {
  MIB_IPFORWARD_TABLE2* table = nullptr;
  if (GetIpForwardTable2(family, &table) != NO_ERROR || table == nullptr) {
    return "unknown";
  }
  bool found = false;
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    found = found || table->Table[i].DestinationPrefix.PrefixLength == 0;
  }
  FreeMibTable(table);
  return found ? "yes" : "no";
}

}  // namespace

std::string SystemText() {
  // RtlGetVersion tells the true version; GetVersionEx answers what the manifest asks for.
  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");  // always loaded
  const auto getVersion = reinterpret_cast<RtlGetVersionFunction>(
      reinterpret_cast<void*>(ntdll == nullptr ? nullptr : GetProcAddress(ntdll, "RtlGetVersion")));
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (getVersion == nullptr || getVersion(&info) != 0) {
    return "Windows, version unknown";
  }
  return "Windows " + std::to_string(info.dwMajorVersion) + "." +
         std::to_string(info.dwMinorVersion) + "." + std::to_string(info.dwBuildNumber);
}

std::string DnsServersText() {
  ULONG size = 0;
  if (GetNetworkParams(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) {
    return "unknown";
  }
  std::vector<unsigned char> buffer(size);
  auto* info = reinterpret_cast<FIXED_INFO*>(buffer.data());
  if (GetNetworkParams(info, &size) != NO_ERROR) {
    return "unknown";
  }
  std::string servers;
  for (const IP_ADDR_STRING* server = &info->DnsServerList; server != nullptr;
       server = server->Next) {
    if (server->IpAddress.String[0] != '\0') {
      servers += (servers.empty() ? "" : ", ") + std::string(server->IpAddress.String);
    }
  }
  return servers.empty() ? "none" : servers;
}

std::string SystemProxyText() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) {
    return "unknown";
  }
  // Each part hidden by `hide`, registered with the log, then shown bounded.
  const auto part = [](wchar_t* text, std::string (*hide)(std::string_view, std::vector<Secret>*)) {
    std::string value = text == nullptr || *text == L'\0' ? "none" : Utf8(text);
    if (text != nullptr) {
      GlobalFree(text);
    }
    std::vector<Secret> secrets;
    const std::string hidden = hide(value, &secrets);
    HideInLog(value, hidden, secrets);
    return ShownText(hidden, kMaxMachineValueBytes);  // a bypass list can run long
  };
  const auto shown = [](std::string_view value, std::vector<Secret>*) {
    return std::string(value);
  };
  std::string text = "proxy " + part(config.lpszProxy, HiddenProxyList);
  text += "; bypass " + part(config.lpszProxyBypass, shown);
  text += "; configuration script " + part(config.lpszAutoConfigUrl, HiddenScriptAddress);
  text += std::string("; automatic detection ") + (config.fAutoDetect ? "on" : "off");
  return text;
}

void ReadNetwork(MachineFacts* facts) {
  constexpr ULONG kFlags =
      GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  std::vector<unsigned char> buffer(16 * 1024);
  ULONG size = static_cast<ULONG>(buffer.size());
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // The list may grow between two calls; a few tries are enough.
  for (int tries = 0; tries < 3 && result == ERROR_BUFFER_OVERFLOW; ++tries) {
    buffer.resize(size);
    result = GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result == NO_ERROR || result == ERROR_NO_DATA) {
    std::vector<Adapter> adapters;
    for (const IP_ADAPTER_ADDRESSES* a =
             result == NO_ERROR ? reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()) : nullptr;
         a != nullptr; a = a->Next) {
      Adapter adapter{Utf8(a->FriendlyName)};
      adapter.up = a->OperStatus == IfOperStatusUp;
      adapter.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
      for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u != nullptr;
           u = u->Next) {
        const int family =
            u->Address.lpSockaddr == nullptr ? AF_UNSPEC : u->Address.lpSockaddr->sa_family;
        adapter.ipv4 = adapter.ipv4 || family == AF_INET;
        adapter.ipv6 = adapter.ipv6 || family == AF_INET6;
      }
      adapters.push_back(std::move(adapter));
    }
    SetAdapters(adapters, facts);
  }
  facts->defaultRoute = DefaultRouteOfFamily(AF_UNSPEC);
  facts->defaultRouteV4 = DefaultRouteOfFamily(AF_INET);
  facts->defaultRouteV6 = DefaultRouteOfFamily(AF_INET6);
}
