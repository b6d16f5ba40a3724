// What the log says once per run about the machine the checker runs on, for the support desk that
// reads it: the program's and libcurl's versions, the operating system, the DNS servers the system
// uses, the proxy the program will use (from the environment variables libcurl honours) and, on
// Windows, the user's own proxy settings, which this program does not use.
//
// Reading these sends nothing over the network (no proxy detection) and cannot stop or delay the
// run: what cannot be read is "unknown". Each value is outside text: shown as ShownText shows it,
// at most kMaxMachineValueBytes. Every proxy value is shown with its password hidden,
// and registered with HideInLog so that no line of the log shows it in the clear (libcurl's own
// account of the proxy among them): the log leaves the company. Main thread.
//
// The CA bundle is read and parsed once, before any transfer: the certificates the line counts
// are the ones every server handshake of the run is verified against (download's
// server_authorities.h), and the parse never falls inside a check; the log's own timings stay
// the transfers'. This extends the transfer's per-handle "cacert.pem" on purpose: the run's
// shared state gains the parsed bundle, complete before any worker exists and only read after.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "download/server_authorities.h"

// The longest value a machine line takes, in bytes; a longer one is cut with "..." added, so that
// a line stays far below what a reader of logs takes whole.
inline constexpr std::size_t kMaxMachineValueBytes = 1024;

// The largest bundle read; the shipped one is about 220 kB.
inline constexpr long long kMaxCaBundleBytes = 16LL << 20;

// What the log says of the CA bundle: whether it is the one the build made (a customer may have an
// old or edited one), and the certificates parsed from it for the run's transfers.
struct CaBundleFacts {
  std::string file;   // as the program opens it, shown; empty: no line
  bool read = false;  // false: missing, unreadable, not a regular file or over kMaxCaBundleBytes
  long long bytes = 0;
  int certificates = 0;          // PEM certificates that parse
  std::string newestFrom = "-";  // the newest one's notBefore, as the certificate lines write it
  std::string sha256;            // lowercase hex
  std::string shippedSha256;     // the bundle the build made, lowercase hex
  double parseMs = 0;            // the one parse, into the run's store
  // What the servers are verified against; null where the file was not read or OpenSSL refuses
  // it as a bundle (a damaged certificate block, no certificate): every HTTPS check fails, 77.
  std::shared_ptr<const ServerAuthorities> authorities;
};

struct MachineFacts {
  std::string system;                    // the operating system and its version
  std::string dnsServers;                // comma-separated addresses, "none" or "unknown"
  std::string defaultRoute = "unknown";  // "yes", "no" or "unknown"
  // The same per address family, from the same tables: "yes", "no" or "unknown" each.
  std::string defaultRouteV4 = "unknown", defaultRouteV6 = "unknown";
  int adaptersUp = -1;   // up, loopback aside; -1: unknown
  std::string adapters;  // "NAME (up, IPv4, IPv6); lo (up, loopback, IPv4)"
  // The proxy variables that are set, by name, their values with passwords hidden.
  std::vector<std::pair<std::string, std::string>> proxyVariables;
  std::string systemProxy;  // Windows: the user's proxy settings; empty elsewhere
  CaBundleFacts caBundle;
};

// The facts of this machine, now.
MachineFacts ReadMachineFacts();

// Writes them to the log file (only), each on a line of its own.
void LogMachineFacts(const MachineFacts& facts);

// Reads `file` once (ReadFileAsOpened: a regular file only, never waiting), bounded, and parses it
// once into the run's authorities, timed with a steady clock. Never fails: a file that cannot be
// read comes back with `read` false. The caller hands `authorities` to SetServerAuthorities before
// the first transfer. machine_ca_bundle.cpp.
CaBundleFacts ReadCaBundle(const std::string& file, const std::string& shippedSha256);
// The SHA-256 of the cacert.pem the build made, fixed when the program was built.
std::string ShippedCaBundleSha256();

// The platform's part (machine_posix.cpp, machine_win32.cpp): the operating system and its
// version, the DNS servers, and the user's proxy settings (empty where the system has none),
// their addresses hidden and registered as the proxy variables are.
std::string SystemText();
std::string DnsServersText();
std::string SystemProxyText();
// The network adapters and whether a default route exists, of either family and of each, into
// the facts' fields.
void ReadNetwork(MachineFacts* facts);

// One adapter as the machine line shows it; its name is outside text.
struct Adapter {
  std::string name;
  bool up = false;
  bool loopback = false;
  bool ipv4 = false;
  bool ipv6 = false;
};
// The adapters into the facts' count and list.
void SetAdapters(const std::vector<Adapter>& adapters, MachineFacts* facts);

// The parts of the POSIX reading that take a file's text, for tests: the nameservers of a
// resolv.conf ("none" when it names none), the PRETTY_NAME of an os-release ("unknown"), and
// whether /proc/net/route and /proc/net/ipv6_route hold a usable default route ("yes", "no"):
// of either family, of IPv4 alone, of IPv6 alone.
std::string NameserversOf(std::string_view resolvConf);
std::string PrettyNameOf(std::string_view osRelease);
std::string DefaultRouteOf(std::string_view route, std::string_view ipv6Route);
std::string DefaultRouteV4Of(std::string_view route);
std::string DefaultRouteV6Of(std::string_view ipv6Route);
