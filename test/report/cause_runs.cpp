#include "cause_runs.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string_view>

#include "shared/addresses.h"

namespace cause_runs {

namespace {

constexpr std::string_view kStamp = "2026-12-16 11:57:00";
constexpr std::string_view kProxyHost = "proxy.corpnet.test";
constexpr std::string_view kProxyAddress = "192.0.2.200";
constexpr int kProxyPort = 3128;
constexpr std::string_view kProxy2Host = "proxy2.corpnet.test";
constexpr std::string_view kProxy2Address = "192.0.2.201";
constexpr int kProxy2Port = 8080;
constexpr std::string_view kInspector = "CN=Corpnet Inspection CA O=Corpnet Security";
constexpr std::string_view kUnknownIssuer = "CN=Corpnet Unknown CA O=-";
constexpr std::string_view kServersIssuer = "CN=Corpnet Test CA O=-";
// A guest network's sign-in page: every name leads to it, and its certificate is its own.
constexpr std::string_view kPortalIssuer = "CN=Corpnet Guest WiFi O=-";
constexpr std::string_view kPortalHost = "portal.corpnet.test";
constexpr std::string_view kPortalAddress = "10.0.0.1";

// splitmix64: the same numbers from a seed on every build.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }
  bool OneIn(std::size_t n) { return Below(n) == 0; }
  template <typename T>
  const T& Pick(const std::vector<T>& from) {
    return from[Below(from.size())];
  }

 private:
  std::uint64_t state_;
};

// The owner of each checked host, by the generator's own table (the registrable domain; the
// maker's two domains are one owner).
std::string OwnerOfHost(std::string_view host) {
  if (host.ends_with("corvane.com") || host.ends_with("corvane.net")) {
    return "the maker";
  }
  for (const std::string_view domain :
       {"google.com", "openstreetmap.org", "open-elevation.com", "arcgisonline.com"}) {
    if (host.ends_with(domain)) {
      return std::string(domain);
    }
  }
  return std::string(host);
}

// ---- The run's layout ----

enum class Proxies { kNone, kBoth, kHttpsOnly, kHttpOnly, kTwo };

struct Layout {
  Proxies proxies = Proxies::kNone;
  std::set<std::string> noProxy;  // hosts the no_proxy variable names
  bool defaultRoute = true;
  bool routeV6 = true;  // a default route for IPv6 too
  // The Windows build's log: its system, and its libcurl's own words for socket errors.
  bool windows = false;
  bool systemProxy = false;  // the user's own settings name a proxy this program does not use
  bool bundleRead = true;
  bool bundleShipped = false;
  std::set<std::string> v6Hosts;  // hosts whose names lead to an IPv6 address alone
};

std::string ProxyOf(const Layout& layout, bool https) {
  const std::string one = std::string(kProxyHost) + ":" + std::to_string(kProxyPort);
  const std::string two = std::string(kProxy2Host) + ":" + std::to_string(kProxy2Port);
  switch (layout.proxies) {
    case Proxies::kNone:
      return {};
    case Proxies::kBoth:
      return one;
    case Proxies::kHttpsOnly:
      return https ? one : std::string();
    case Proxies::kHttpOnly:
      return https ? std::string() : one;
    case Proxies::kTwo:
      return https ? two : one;
  }
  return {};
}

// The checks of a run in the checker's order, laid out normal: green, answered 200 by their
// servers, each host's page of its own size.
std::vector<Plan> NormalChecks(const Layout& layout) {
  std::vector<Plan> checks;
  std::size_t hostIndex = 0;
  const auto add = [&](std::string name, std::string url, bool tile) {
    Plan p;
    p.number = checks.size() + 1;
    p.name = std::move(name);
    p.url = std::move(url);
    p.tile = tile;
    p.host = tile ? std::string(kTileServiceHost) : HostOf(p.url);
    p.https = tile || p.url.rfind("https://", 0) == 0;
    p.owner = OwnerOfHost(p.host);
    const std::string proxy = ProxyOf(layout, p.https);
    if (!proxy.empty() && layout.noProxy.count(p.host) == 0) {
      p.viaProxy = true;
      p.proxy = proxy;
      p.variable = p.https ? "https_proxy" : "http_proxy";
    } else {
      p.variable = proxy.empty() ? "none set" : "no_proxy";
    }
    p.ipv6 = !p.viaProxy && layout.v6Hosts.count(p.host) != 0;
    const std::size_t index = p.host == kTileServiceHost ? 9 : hostIndex;
    p.address = p.viaProxy ? std::string(p.proxy.rfind(kProxy2Host, 0) == 0 ? kProxy2Address
                                                                            : kProxyAddress)
                : p.ipv6   ? "2001:db8::" + std::to_string(100 + index)
                           : "203.0.113." + std::to_string(10 + index);
    p.status = 200;
    p.proxyAnswered = p.viaProxy && !p.https;
    // Each host's page of its own size (a tile stream of the tile host's own): one page for many
    // owners' hosts is a third host's.
    p.bytes = 1000 + static_cast<long long>(index) * 97 + (tile ? 5000 : 0);
    checks.push_back(std::move(p));
  };
  for (const std::string_view address : kConnectionTestAddresses) {
    add(std::string(address), std::string(address), false);
    ++hostIndex;
  }
  const std::array<std::string_view, 4> coordinates = {"52.373000/4.879251", "52.075000/4.551234",
                                                       "52.908000/4.912345", "51.439800/6.285340"};
  for (std::size_t i = 0; i < kTilePlaces.size(); ++i) {
    add(std::string(kTilePlaces[i].name),
        "https://" + std::string(kTileServiceHost) + "/api/tiles/binary/stream/" +
            std::string(coordinates[i]) + "/500/4",
        true);
  }
  return checks;
}

// ---- The log's text ----

std::string Line(std::string_view message) {
  std::string line(kStamp);
  line += message;
  line += '\n';
  return line;
}

std::string Seconds6(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%f", seconds);
  return text;
}

std::string Seconds1(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

std::string SizeText(long long bytes) {
  if (bytes < 1000) {
    return std::to_string(bytes) + " B";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.2f kB", static_cast<double>(bytes) / 1024.0);
  return text;
}

std::string ErrorText(int code) {
  switch (code) {
    case 0:
      return "No error";
    case 5:
      return "Couldn't resolve proxy name";
    case 6:
      return "Couldn't resolve host name";
    case 7:
      return "Couldn't connect to server";
    case 28:
      return "Timeout was reached";
    case 35:
      return "SSL connect error";
    case 56:
      return "Failure when receiving data from the peer";
    case 60:
      return "SSL peer certificate or SSH remote key was not OK";
    case 77:
      return "Problem with the SSL CA cert (path? access rights?)";
    default:
      return "Unknown error";
  }
}

// One transfer's block as the checker writes it, its figures as libcurl gives them.
struct Block {
  std::vector<std::string> account;  // whole messages: "== Info: ..." and "+++Certificate ..."
  double connect = 0, preTransfer = 0, startTransfer = 0, total = 0;
  int code = 0;
  int status = 0;
  long long bytes = 0;
  int remotePort = 0;
};

std::string Trying(const std::string& address, int port) {
  return address.find(':') != std::string::npos
             ? "== Info:   Trying [" + address + "]:" + std::to_string(port) + "..."
             : "== Info:   Trying " + address + ":" + std::to_string(port) + "...";
}

std::string ConnectedTo(const std::string& host, const std::string& address, int port) {
  return "== Info: Connected to " + host + " (" + address + ") port " + std::to_string(port) +
         " (#0)";
}

void Info(Block& b, const std::string& text) {
  b.account.push_back("== Info: " + text);
}

void HandshakeStarts(Block& b) {
  Info(b, "ALPN: offers h2,http/1.1");
  Info(b, "TLSv1.3 (OUT), TLS handshake, Client hello (1):");
  Info(b, " CAfile: cacert.pem");
  Info(b, " CApath: cacert.pem");
}

void HandshakeEnds(Block& b, const std::string& host) {
  Info(b, "TLSv1.3 (IN), TLS handshake, Server hello (2):");
  Info(b, "TLSv1.3 (IN), TLS handshake, Encrypted Extensions (8):");
  Info(b, "TLSv1.3 (IN), TLS handshake, Certificate (11):");
  Info(b, "TLSv1.3 (IN), TLS handshake, CERT verify (15):");
  Info(b, "TLSv1.3 (IN), TLS handshake, Finished (20):");
  Info(b, "TLSv1.3 (OUT), TLS change cipher, Change cipher spec (1):");
  Info(b, "TLSv1.3 (OUT), TLS handshake, Finished (20):");
  Info(b, "SSL connection using TLSv1.3 / TLS_AES_256_GCM_SHA384");
  Info(b, "ALPN: server accepted http/1.1");
  Info(b, "Server certificate:");
  Info(b, " subject: CN=" + host);
  Info(b, " start date: Dec 15 11:56:53 2026 GMT");
  Info(b, " expire date: Jan 15 11:56:53 2027 GMT");
  Info(b, " subjectAltName: host \"" + host + "\" matched cert's \"" + host + "\"");
  Info(b, " issuer: CN=Corpnet Test CA");
  Info(b, " SSL certificate verify ok.");
  Info(b, "using HTTP/1.1");
}

// The CN and O of an issuer text "CN=... O=...".
std::pair<std::string, std::string> IssuerParts(std::string_view issuer) {
  const std::size_t o = issuer.find(" O=");
  return {std::string(issuer.substr(3, o - 3)), std::string(issuer.substr(o + 3))};
}

void RefusedCertificate(Block& b, const Plan& p) {
  Info(b, "TLSv1.3 (IN), TLS handshake, Server hello (2):");
  Info(b, "TLSv1.3 (IN), TLS handshake, Certificate (11):");
  const auto [cn, o] = IssuerParts(p.issuer);
  const bool expired = p.certificate == Certificate::kDates;
  const std::string valid = expired ? "valid 2024-01-01 00:00:00 UTC to 2025-01-01 00:00:00 UTC"
                                    : "valid 2026-12-15 11:56:53 UTC to 2027-01-15 11:56:53 UTC";
  std::string reason;
  if (p.issuer == kPortalIssuer) {
    // The sign-in page's own certificate, self-signed and for its own name.
    b.account.push_back("+++Certificate depth 0: subject CN=" + cn + " O=" + o +
                        "; issuer CN=" + cn + " O=" + o + "; " + valid);
    reason = "self-signed certificate";
    b.account.push_back("+++Certificate verification failed at depth 0: " + reason);
    b.account.push_back("+++Certificate is not for " + p.host +
                        ": its names are DNS:" + std::string(kPortalHost));
    Info(b, "TLSv1.3 (OUT), TLS alert, unknown CA (560):");
    Info(b, "SSL certificate problem: " + reason);
  } else if (p.certificate == Certificate::kIssuer) {
    b.account.push_back("+++Certificate depth 0: subject CN=" + p.host + " O=-; issuer CN=" + cn +
                        " O=" + o + "; " + valid);
    if (p.issuer == kInspector) {
      b.account.push_back("+++Certificate depth 1: subject CN=" + cn + " O=" + o +
                          "; issuer CN=" + cn + " O=" + o + "; " + valid);
      reason = "self-signed certificate in certificate chain";
      b.account.push_back("+++Certificate verification failed at depth 1: " + reason);
    } else {
      reason = "unable to get local issuer certificate";
      b.account.push_back("+++Certificate verification failed at depth 0: " + reason);
    }
    b.account.push_back("+++Certificate is for " + p.host);
    Info(b, "TLSv1.3 (OUT), TLS alert, unknown CA (560):");
    Info(b, "SSL certificate problem: " + reason);
  } else if (expired) {
    b.account.push_back("+++Certificate depth 0: subject CN=" + p.host + " O=-; issuer CN=" + cn +
                        " O=" + o + "; " + valid);
    reason = "certificate has expired";
    b.account.push_back("+++Certificate verification failed at depth 0: " + reason);
    b.account.push_back("+++Certificate is for " + p.host);
    Info(b, "TLSv1.3 (OUT), TLS alert, certificate expired (557):");
    Info(b, "SSL certificate problem: " + reason);
  } else {
    b.account.push_back("+++Certificate depth 0: subject CN=other.corpnet.test O=-; issuer CN=" +
                        cn + " O=" + o + "; " + valid);
    b.account.push_back("+++Certificate is not for " + p.host +
                        ": its names are DNS:other.corpnet.test");
    Info(b,
         "SSL: no alternative certificate subject name matches target host name '" + p.host + "'");
  }
}

// The block of a check as its plan says it went, in the words of the Windows build's libcurl
// or the Linux one's.
Block BlockOf(const Plan& p, bool windows) {
  Block b;
  const int port = p.https ? 443 : 80;
  const std::string proxyHost = p.viaProxy ? p.proxy.substr(0, p.proxy.find(':')) : std::string();
  const int proxyPort = p.viaProxy ? std::stoi(p.proxy.substr(p.proxy.find(':') + 1)) : 0;
  const double slowBy = 3.0;  // past every threshold of a phase
  const double connect = 0.0021 + (p.slow == Slow::kConnect ? slowBy : 0);
  const double tls = p.https ? 0.0040 + (p.slow == Slow::kTls ? slowBy : 0) : 0.00005;
  const double wait = p.slow == Slow::kWait ? slowBy : 0.004;
  b.remotePort = p.viaProxy ? proxyPort : port;
  if (p.viaProxy) {
    Info(b, "Uses proxy env variable " + p.variable + " == 'http://" + p.proxy + "'");
  }
  const auto fail = [&](int code) {
    b.code = code;
    b.status = 0;
    b.bytes = 0;
    Info(b, "Closing connection 0");
  };
  switch (p.end) {
    case End::kNameNotFound:
      Info(b, "Could not resolve host: " + p.host);
      fail(6);
      b.remotePort = 0;
      return b;
    case End::kNameNoAnswer:
      Info(b, "Resolving timed out after 20000 milliseconds");
      fail(28);
      b.remotePort = 0;
      b.total = 20.0;
      return b;
    case End::kProxyUnreachable:
      Info(b, "Could not resolve proxy: " + proxyHost);
      fail(5);
      b.remotePort = 0;
      return b;
    case End::kSinkhole:
    case End::kSharedAddress:
    case End::kRefused:
    case End::kUnreachable: {
      const std::string address = p.end == End::kSinkhole ? "0.0.0.0" : p.address;
      const std::string why = p.end != End::kUnreachable ? "Connection refused"
                              : windows && p.ipv6        ? "Network unreachable"
                              : windows                  ? "Host unreachable"
                              : p.ipv6                   ? "Network is unreachable"
                                                         : "No route to host";
      b.account.push_back(Trying(address, port));
      Info(b, "connect to " + address + " port " + std::to_string(port) + " failed: " + why);
      Info(b, "Failed to connect to " + p.host + " port " + std::to_string(port) +
                  " after 3 ms: Couldn't connect to server");
      fail(7);
      b.remotePort = 0;
      return b;
    }
    case End::kConnectTimedOut:
      b.account.push_back(Trying(p.address, port));
      Info(b, "Connection timed out after 20001 milliseconds");
      fail(28);
      b.remotePort = 0;
      b.total = 20.0;
      return b;
    default:
      break;
  }
  // The connection stands: to the server, or to the proxy.
  b.account.push_back(Trying(p.address, p.viaProxy ? proxyPort : port));
  b.account.push_back(p.viaProxy ? ConnectedTo(proxyHost, p.address, proxyPort)
                                 : ConnectedTo(p.host, p.address, port));
  b.connect = connect;
  if (p.viaProxy && p.https) {
    Info(b, "allocate connect buffer");
    Info(b, "Establish HTTP proxy tunnel to " + p.host + ":443");
    if (p.end == End::kTunnelRefused) {
      Info(b, "CONNECT tunnel failed, response " + std::to_string(p.status));
      fail(56);
      b.connect = 0;
      return b;
    }
    Info(b, "CONNECT phase completed");
    Info(b, "CONNECT tunnel established, response 200");
  }
  if (p.https) {
    HandshakeStarts(b);
    switch (p.end) {
      case End::kHandshakeCut:
        Info(b, std::string("OpenSSL SSL_connect: ") +
                    (windows ? "SSL_ERROR_SYSCALL" : "Connection reset by peer") +
                    " in connection to " + p.host + ":443 ");
        fail(35);
        b.connect = 0;
        return b;
      case End::kHandshakeStalled:
        Info(b, "SSL connection timeout");
        fail(28);
        b.connect = 0;
        b.total = 20.0;
        return b;
      case End::kCertificateRefused:
        RefusedCertificate(b, p);
        fail(60);
        b.connect = 0;
        return b;
      case End::kOther:
        Info(b, "error setting certificate file: cacert.pem");
        fail(77);
        b.connect = 0;
        return b;
      default:
        HandshakeEnds(b, p.host);
    }
  }
  b.preTransfer = connect + tls;
  if (p.end == End::kReset) {
    Info(b, windows ? "Recv failure: Connection reset" : "Recv failure: Connection reset by peer");
    fail(56);
    return b;
  }
  if (p.end == End::kAnswerStalled) {
    Info(b, "Operation too slow. Less than 1 bytes/sec transferred the last 30 seconds");
    fail(28);
    b.total = 30.1 + b.preTransfer;
    return b;
  }
  if (!p.redirectTo.empty()) {
    Info(b, "Issue another request to this URL: '" + std::string(p.https ? "https://" : "http://") +
                p.redirectTo + "/blocked?from=" + p.host + "'");
    if (!p.viaProxy) {
      b.account.push_back(Trying(p.address, port));
      b.account.push_back(ConnectedTo(p.redirectTo, p.address, port));
      if (p.https) {
        HandshakeStarts(b);
        HandshakeEnds(b, p.redirectTo);
      }
    }
  }
  Info(b,
       "Connection #0 to host " + (p.viaProxy && !p.https ? proxyHost : p.host) + " left intact");
  b.status = p.status;
  b.bytes = p.bytes;
  b.startTransfer = b.preTransfer + wait;
  b.total = b.startTransfer + 0.002;
  return b;
}

// A body's digest as the checker logs it, 64 lowercase hex digits: one for each body size, as
// each page here has a size of its own.
std::string DigestOf(long long bytes) {
  std::uint64_t h = 1469598103934665603ULL ^ static_cast<std::uint64_t>(bytes);
  std::string hex;
  while (hex.size() < 64) {
    h = (h ^ (h >> 29)) * 1099511628211ULL + 0x9E3779B97F4A7C15ULL;
    for (int shift = 60; shift >= 0; shift -= 4) {
      hex += "0123456789abcdef"[(h >> shift) & 0xF];
    }
  }
  return hex;
}

std::string TextOf(const Plan& p, bool windows) {
  const Block b = BlockOf(p, windows);
  std::string text =
      Line("+++ " + p.name + " ****************************************************");
  text += Line("+++Download Start: " + p.url);
  for (const std::string& message : b.account) {
    text += Line(message);
  }
  text += Line("+++Download Performed: " + p.url);
  text += Line("+++Download HTTP Connect on local port: " +
               std::to_string(b.remotePort == 0 ? 0 : 40200 + static_cast<int>(p.number)));
  text += Line("+++Download HTTP Connect on destination port: " + std::to_string(b.remotePort));
  text += Line("+++Download HTTP Connect time: " + Seconds6(b.connect) + " seconds");
  text += Line("+++Download Pre transfer time: " + Seconds6(b.preTransfer) + " seconds");
  text += Line("+++Download Start transfer time: " + Seconds1(b.startTransfer) + " seconds");
  const double seconds = std::max(b.total, 0.001);
  text += Line("+++Download Download speed: " +
               SizeText(static_cast<long long>(static_cast<double>(b.bytes) / seconds)) + "/sec");
  text += Line("+++Download Download size: " + SizeText(b.bytes) + " - (" +
               std::to_string(b.bytes) + ")");
  if (b.code == 0) {
    text += Line("+++Download Body SHA-256: " + DigestOf(b.bytes));
  }
  text += Line("+++Download HTTP Response: " + std::to_string(b.status));
  text += Line("+++Download CURL error: " + ErrorText(b.code));
  text += Line("+++Download CURL error code: " + std::to_string(b.code));
  text += Line("+++Download Total Time: " + Seconds1(b.total) + " seconds");
  const long long ms = static_cast<long long>(b.total * 1000) + 1;
  text += Line(std::string(b.code == 0 ? "+++Download Completed" : "+++Download failed!") +
               " with 1 try(tries) in " + std::to_string(ms) + " ms");
  text += Line(p.url + " - " + (b.code == 0 ? "success" : "failed"));
  return text + "\n";
}

std::string MachineText(const Layout& layout) {
  std::string text = Line("Testing connections...");
  text += Line(
      "+++Machine program: conncheck 1.0.0; libcurl/7.88.1 OpenSSL/3.0.19 zlib/1.2.13 "
      "brotli/1.0.9 zstd/1.5.4 libidn2/2.3.3 libpsl/0.21.2 (+libidn2/2.3.3) libssh2/1.10.0 "
      "nghttp2/1.52.0 librtmp/2.3 OpenLDAP/2.5.13");
  text += Line(layout.windows
                   ? "+++Machine system: Windows 10.0.19045"
                   : "+++Machine system: Debian GNU/Linux 12 (bookworm), Linux 6.1.0 x86_64");
  text += Line("+++Machine DNS servers: 192.0.2.53");
  text += Line(std::string("+++Machine network: default route ") +
               (layout.defaultRoute ? "yes" : "no") +
               ", adapters up beyond loopback 1: lo (up, loopback, IPv4, IPv6); eth0 (up, IPv4, "
               "IPv6)");
  text +=
      Line(std::string("+++Machine default route: IPv4 ") + (layout.defaultRoute ? "yes" : "no") +
           ", IPv6 " + (layout.defaultRoute && layout.routeV6 ? "yes" : "no"));
  const auto variable = [&](const std::string& name, const std::string& proxy) {
    text += Line("+++Machine proxy variable " + name + ": http://" + proxy);
  };
  const std::string http = ProxyOf(layout, false), https = ProxyOf(layout, true);
  if (!http.empty()) {
    variable("http_proxy", http);
  }
  if (!https.empty()) {
    variable("https_proxy", https);
  }
  if (!layout.noProxy.empty()) {
    std::string hosts;
    for (const std::string& host : layout.noProxy) {
      hosts += (hosts.empty() ? "" : ",") + host;
    }
    text += Line("+++Machine proxy variable no_proxy: " + hosts);
  }
  if (http.empty() && https.empty() && layout.noProxy.empty()) {
    text += Line("+++Machine proxy variable: none set");
  }
  if (layout.systemProxy) {
    text += Line(
        "+++Machine system proxy settings, not used by this program: proxy "
        "proxy.corp.example:8080; bypass <local>; configuration script none; automatic "
        "detection off");
  }
  const std::string shipped = std::string(64, 'a');
  if (!layout.bundleRead) {
    text += Line("+++Machine CA bundle cacert.pem: cannot be read");
  } else {
    text += Line(
        "+++Machine CA bundle cacert.pem: 219742 bytes, 146 certificates, newest valid from "
        "2026-06-01 00:00:00 UTC, SHA-256 " +
        (layout.bundleShipped ? shipped : std::string(64, 'e')) + ", shipped SHA-256 " + shipped +
        ", parsed once for the run in 20.3 ms");
  }
  return text + "\n";
}

std::string LogOf(const Layout& layout, const std::vector<Plan>& checks) {
  std::string log = MachineText(layout);
  for (const Plan& p : checks) {
    if (p.tile && p.number == kConnectionTestAddresses.size() + 1) {
      log += Line("Testing connection Openstreetmap...");
    }
    log += TextOf(p, layout.windows);
  }
  return log;
}

// ---- Causes ----

bool Tls(End end) {
  return end == End::kHandshakeCut || end == End::kHandshakeStalled ||
         end == End::kCertificateRefused || end == End::kOther;
}
// An ending that the check meets only when it goes directly (through a proxy libcurl resolves
// and connects to the proxy alone).
bool Direct(End end) {
  return end == End::kNameNotFound || end == End::kNameNoAnswer || end == End::kSinkhole ||
         end == End::kSharedAddress || end == End::kRefused || end == End::kUnreachable ||
         end == End::kConnectTimedOut;
}

// A check given an ending: what its plan then says.
void Give(Plan& p, End end, Role role, int status = 0, Certificate why = Certificate::kNone,
          const std::string& issuer = {}) {
  p.end = end;
  p.role = role;
  p.green = end == End::kAnswered;
  p.status = end == End::kAnswered        ? (status == 0 ? 200 : status)
             : end == End::kTunnelRefused ? status
                                          : 0;
  p.proxyAnswered = end == End::kTunnelRefused || (end == End::kAnswered && p.viaProxy && !p.https);
  p.certificate = why;
  p.issuer = issuer;
  if (!p.green) {
    p.bytes = 0;
  }
  if (end == End::kProxyUnreachable) {
    p.address.clear();
  }
  if (end == End::kNameNotFound || end == End::kNameNoAnswer) {
    p.address.clear();
  }
  if (end == End::kSinkhole) {
    p.address = "0.0.0.0";
    p.ipv6 = false;
  }
  if (end == End::kSharedAddress) {
    p.address = "198.51.100.99";
    p.ipv6 = false;
  }
}

// The scopes a cause may take: which checks it speaks of.
struct Scope {
  std::string name;
  std::function<bool(const Plan&)> holds;
};

const std::vector<Scope>& Scopes() {
  static const std::vector<Scope> scopes = {
      {"every check", [](const Plan&) { return true; }},
      {"HTTPS checks", [](const Plan& p) { return p.https; }},
      {"plain-HTTP checks", [](const Plan& p) { return !p.https; }},
      {"the maker's hosts", [](const Plan& p) { return p.owner == "the maker"; }},
      {"the tile requests", [](const Plan& p) { return p.tile; }},
      {"openstreetmap.org's hosts", [](const Plan& p) { return p.owner == "openstreetmap.org"; }},
      // One host of five checks: its page and the four tile requests.
      {"one host", [](const Plan& p) { return p.host == kTileServiceHost; }},
      {"checks through the proxy", [](const Plan& p) { return p.viaProxy; }},
      {"checks over IPv6", [](const Plan& p) { return p.ipv6; }},
      {"some hosts",
       [](const Plan& p) {
         return p.host == "backup2.corvane.com" || p.host == "nominatim.openstreetmap.org" ||
                p.host == "server.arcgisonline.com";
       }},
  };
  return scopes;
}

const Scope& ScopeNamed(const std::string& name) {
  for (const Scope& s : Scopes()) {
    if (s.name == name) {
      return s;
    }
  }
  return Scopes().front();
}

// A named pattern: a cell of the causes' table, laid out as its cell says.
struct Cell {
  std::string id;
  std::string scope;
  End end;
  int status = 0;
  Certificate why = Certificate::kNone;
  std::string issuer = {};
  // The layout the cell needs, given the seed's.
  std::function<void(Layout&)> lay = [](Layout&) {};
  bool noise = true;  // noise fits beside it
  // The proxy's refusal of a tunnel is its answer to plain-HTTP requests too (a sign-in).
  bool plainToo = false;
  // An issuer for each host of the scope, in turn, where each has one of its own.
  std::vector<std::string> issuers = {};
  // Every name leads to a sign-in page: plain HTTP is sent to it, HTTPS meets its certificate.
  bool portal = false;
};

const std::vector<Cell>& Cells() {
  const auto noProxy = [](Layout& l) { l.proxies = Proxies::kNone; };
  const auto httpsProxy = [](Layout& l) {
    l.proxies = Proxies::kHttpsOnly;
    l.noProxy.clear();
  };
  const auto bothProxied = [](Layout& l) {
    l.proxies = Proxies::kBoth;
    l.noProxy.clear();
  };
  static const std::vector<Cell> cells = {
      {"proxy-wrong", "checks through the proxy", End::kProxyUnreachable, 0, Certificate::kNone, "",
       bothProxied, false},
      {"proxy-wrong", "checks through the proxy", End::kProxyUnreachable, 0, Certificate::kNone, "",
       httpsProxy, true},
      {"no-name-resolves", "every check", End::kNameNotFound, 0, Certificate::kNone, "", noProxy,
       false},
      {"no-connection", "every check", End::kRefused, 0, Certificate::kNone, "", noProxy, false},
      {"no-network", "every check", End::kUnreachable, 0, Certificate::kNone, "",
       [](Layout& l) {
         l.proxies = Proxies::kNone;
         l.defaultRoute = false;
       },
       false},
      {"direct-blocked", "every check", End::kRefused, 0, Certificate::kNone, "",
       [](Layout& l) {
         l.proxies = Proxies::kNone;
         l.systemProxy = true;
       },
       false},
      {"port-refused", "HTTPS checks", End::kRefused, 0, Certificate::kNone, "", noProxy, false},
      {"port-blocked", "HTTPS checks", End::kConnectTimedOut, 0, Certificate::kNone, "", noProxy,
       false},
      {"tls-inspection", "HTTPS checks", End::kCertificateRefused, 0, Certificate::kIssuer,
       std::string(kInspector), noProxy, false},
      {"some-hosts-inspected", "the maker's hosts", End::kCertificateRefused, 0,
       Certificate::kIssuer, std::string(kInspector), noProxy},
      {"handshakes-cut", "the maker's hosts", End::kHandshakeCut, 0, Certificate::kNone, "",
       noProxy},
      {"dns-filter", "some hosts", End::kSinkhole, 0, Certificate::kNone, "", noProxy},
      {"makers-blocked", "the maker's hosts", End::kRefused, 0, Certificate::kNone, "", noProxy},
      {"some-names-do-not-resolve", "some hosts", End::kNameNotFound, 0, Certificate::kNone, "",
       noProxy},
      {"tls-stalls", "some hosts", End::kHandshakeStalled, 0, Certificate::kNone, "", noProxy},
      {"timed-out", "some hosts", End::kAnswerStalled, 0, Certificate::kNone, "", noProxy},
      {"proxy-refuses-makers", "the maker's hosts", End::kTunnelRefused, 403, Certificate::kNone,
       "", httpsProxy},
      {"proxy-refuses-owner", "openstreetmap.org's hosts", End::kTunnelRefused, 403,
       Certificate::kNone, "", httpsProxy},
      {"proxy-refuses-every-https", "HTTPS checks", End::kTunnelRefused, 403, Certificate::kNone,
       "", httpsProxy, false},
      {"proxy-refuses-some-hosts", "some hosts", End::kTunnelRefused, 403, Certificate::kNone, "",
       httpsProxy},
      {"proxy-wants-sign-in", "every check", End::kTunnelRefused, 407, Certificate::kNone, "",
       bothProxied, false, true},
      {"proxy-refuses-plain-http", "plain-HTTP checks", End::kAnswered, 403, Certificate::kNone, "",
       [](Layout& l) {
         l.proxies = Proxies::kHttpOnly;
         l.noProxy.clear();
       }},
      {"filter-answers", "the maker's hosts", End::kAnswered, 403, Certificate::kNone, "", noProxy},
      {"clock-wrong", "some hosts", End::kCertificateRefused, 0, Certificate::kDates,
       std::string(kServersIssuer), noProxy},
      {"ca-bundle-missing", "HTTPS checks", End::kOther, 0, Certificate::kNone, "",
       [](Layout& l) {
         l.proxies = Proxies::kNone;
         l.bundleRead = false;
       },
       false},
      {"all-passed", "", End::kAnswered, 0, Certificate::kNone, "", [](Layout&) {}, false},
      {"sign-in-page",
       "every check",
       End::kAnswered,
       200,
       Certificate::kNone,
       "",
       noProxy,
       false,
       false,
       {},
       true},
      {"makers-names-not-found", "the maker's hosts", End::kNameNotFound, 0, Certificate::kNone, "",
       noProxy},
      // Hosts refused for want of an issuer each, with a cacert.pem that is not the shipped one:
      // issuers the shipped bundle holds (a fresh copy would help), or ones it does not.
      {"bundle-not-shipped",
       "some hosts",
       End::kCertificateRefused,
       0,
       Certificate::kIssuer,
       "",
       noProxy,
       true,
       false,
       {"CN=ISRG Root X1 O=Internet Security Research Group",
        "CN=DigiCert Global Root G2 O=DigiCert Inc", "CN=GlobalSign Root CA O=GlobalSign nv-sa"}},
      {"issuer-unknown",
       "some hosts",
       End::kCertificateRefused,
       0,
       Certificate::kIssuer,
       "",
       noProxy,
       true,
       false,
       {"CN=Corpnet Unknown CA 1 O=-", "CN=Corpnet Unknown CA 2 O=-",
        "CN=Corpnet Unknown CA 3 O=-"}},
  };
  return cells;
}

// The endings a composed cause may take, each with what it needs.
struct How {
  std::string name;
  End end;
  int status = 0;
  Certificate why = Certificate::kNone;
  std::string issuer = {};
  std::string redirectTo = {};  // a green answer's redirect to a host of another owner
  Slow slow = Slow::kNone;      // a green answer's slow phase
  bool onePage = false;         // one page, of one size, for every check of the scope
  bool slowResolver = false;    // every check slow to connect, directly: the resolver's time
};

const std::vector<How>& Hows() {
  static const std::vector<How> hows = {
      {"names not found", End::kNameNotFound},
      {"names with no answer", End::kNameNoAnswer},
      {"names resolved to nowhere", End::kSinkhole},
      {"names led to one address", End::kSharedAddress},
      {"connections refused", End::kRefused},
      {"connections unreachable", End::kUnreachable},
      {"connections timed out", End::kConnectTimedOut},
      {"connections reset", End::kReset},
      {"tunnels refused with 403", End::kTunnelRefused, 403},
      {"tunnels refused with 502", End::kTunnelRefused, 502},
      {"handshakes cut", End::kHandshakeCut},
      {"handshakes stalled", End::kHandshakeStalled},
      {"certificates of one inspector", End::kCertificateRefused, 0, Certificate::kIssuer,
       std::string(kInspector)},
      {"certificates of an unknown issuer", End::kCertificateRefused, 0, Certificate::kIssuer,
       std::string(kUnknownIssuer)},
      {"certificates for other names", End::kCertificateRefused, 0, Certificate::kName,
       std::string(kServersIssuer)},
      {"certificates expired", End::kCertificateRefused, 0, Certificate::kDates,
       std::string(kServersIssuer)},
      {"answers stalled", End::kAnswerStalled},
      {"answered 403", End::kAnswered, 403},
      {"answered 404", End::kAnswered, 404},
      {"answered 503", End::kAnswered, 503},
      {"redirected to a block page", End::kAnswered, 200, Certificate::kNone, "",
       "block.filter.example"},
      {"one page for many owners", End::kAnswered, 200, Certificate::kNone, "", "", Slow::kNone,
       true},
      {"slow to connect", End::kAnswered, 200, Certificate::kNone, "", "", Slow::kConnect},
      {"slow to answer", End::kAnswered, 200, Certificate::kNone, "", "", Slow::kWait},
      // A proxy that holds each request a while: HTTPS in its tunnel, before the handshake ends;
      // plain HTTP before the first byte.
      {"a proxy that holds each request", End::kAnswered, 200, Certificate::kNone, "", "",
       Slow::kTls},
      {"a resolver slow for every name", End::kAnswered, 200, Certificate::kNone, "", "",
       Slow::kConnect, false, true},
  };
  return hows;
}

// The noise's red check: an ending none of the cause's checks has, at another stage.
End NoiseEnd(Random& random, End causeEnd, const Plan& p) {
  std::vector<End> ends = {End::kNameNotFound, End::kRefused, End::kConnectTimedOut};
  if (p.https) {
    ends.push_back(End::kCertificateRefused);
  }
  std::vector<End> fit;
  for (const End e : ends) {
    if (e != causeEnd && !(Direct(e) && Direct(causeEnd) && e != End::kCertificateRefused)) {
      fit.push_back(e);
    }
  }
  if (fit.empty()) {
    for (const End e : ends) {
      if (e != causeEnd) {
        fit.push_back(e);
      }
    }
  }
  return random.Pick(fit);
}

}  // namespace

std::vector<std::size_t> GeneratedRun::CauseChecks() const {
  std::vector<std::size_t> numbers;
  for (const Plan& p : checks) {
    if (p.role == Role::kCause) {
      numbers.push_back(p.number);
    }
  }
  return numbers;
}

std::vector<std::size_t> GeneratedRun::SecondChecks() const {
  std::vector<std::size_t> numbers;
  for (const Plan& p : checks) {
    if (p.role == Role::kSecondCause) {
      numbers.push_back(p.number);
    }
  }
  return numbers;
}

std::vector<std::size_t> GeneratedRun::OddChecks() const {
  std::vector<std::size_t> numbers;
  for (const Plan& p : checks) {
    if (p.role != Role::kNormal) {
      numbers.push_back(p.number);
    }
  }
  return numbers;
}

std::vector<std::string> PatternNames() {
  std::vector<std::string> names;
  for (const Cell& cell : Cells()) {
    names.push_back("cell " + cell.id);
  }
  for (const How& how : Hows()) {
    names.push_back("composed " + how.name);
  }
  return names;
}

namespace {

// One try at a run from the random numbers: false where the cause the seed chose found no check
// to speak of in the layout the seed chose (a scope of proxied checks without a proxy).
bool TryRun(Random& random, const Chosen& chosen, GeneratedRun& run) {
  Layout layout;
  // A layout of the seed's: its proxies, the hosts no_proxy names, the hosts reached over IPv6.
  layout.proxies = static_cast<Proxies>(random.Below(5));
  for (const std::string host : {"api.open-elevation.com", "server.arcgisonline.com"}) {
    if (layout.proxies != Proxies::kNone && random.OneIn(3)) {
      layout.noProxy.insert(host);
    }
  }
  for (const std::string_view address : kConnectionTestAddresses) {
    if (random.OneIn(4)) {
      layout.v6Hosts.insert(HostOf(address));
    }
  }
  layout.windows = random.OneIn(3);
  How how;
  bool noise = true;
  bool plainToo = false;
  std::vector<std::string> issuers;
  bool portal = false;
  // The cause: the one asked for, else the seed's.
  std::size_t cellAt = random.Below(Cells().size()), howAt = random.Below(Hows().size());
  bool cell = random.OneIn(2);
  if (!chosen.pattern.empty()) {
    cell = chosen.pattern.rfind("cell ", 0) == 0;
    for (std::size_t i = Cells().size(); i-- > 0;) {
      cellAt = "cell " + Cells()[i].id == chosen.pattern ? i : cellAt;
    }
    for (std::size_t i = 0; i < Hows().size(); ++i) {
      howAt = "composed " + Hows()[i].name == chosen.pattern ? i : howAt;
    }
  }
  if (cell) {
    const Cell& c = Cells()[cellAt];
    c.lay(layout);
    run.pattern = "cell " + c.id;
    run.id = c.id;
    run.scope = c.scope;
    how = {c.id, c.end, c.status, c.why, c.issuer};
    noise = c.noise;
    plainToo = c.plainToo;
    issuers = c.issuers;
    portal = c.portal;
  } else {
    how = Hows()[howAt];
    std::vector<std::string> scopes;
    for (const Scope& s : Scopes()) {
      scopes.push_back(s.name);
    }
    run.scope = random.Pick(scopes);
    if (!chosen.scope.empty()) {
      run.scope = chosen.scope;
    }
    run.pattern = "composed " + how.name + " / " + run.scope;
    run.id.clear();
    // What the ending needs of the route: a proxy for its tunnel, none for a direct ending.
    if (how.end == End::kTunnelRefused && layout.proxies != Proxies::kBoth &&
        layout.proxies != Proxies::kHttpsOnly && layout.proxies != Proxies::kTwo) {
      layout.proxies = Proxies::kHttpsOnly;
    }
    if (Direct(how.end) || !how.redirectTo.empty() || how.onePage) {
      layout.proxies = Proxies::kNone;
      layout.noProxy.clear();
    }
    // Slow checks speak of what they share: here the one proxy they go through, or the one
    // resolver that every direct check waits for.
    if (how.slowResolver) {
      run.scope = "every check";
      run.pattern = "composed " + how.name + " / " + run.scope;
      layout.proxies = Proxies::kNone;
      layout.noProxy.clear();
    } else if (how.slow != Slow::kNone) {
      run.scope = "checks through the proxy";
      run.pattern = "composed " + how.name + " / " + run.scope;
      if (layout.proxies == Proxies::kNone || layout.proxies == Proxies::kTwo ||
          how.slow == Slow::kTls) {
        layout.proxies = Proxies::kBoth;  // one proxy, for both schemes where it holds each
      }
    }
    if (run.scope == "checks over IPv6" && how.end == End::kUnreachable) {
      layout.routeV6 = false;
    }
    noise = run.scope != "every check";
  }
  run.checks = NormalChecks(layout);
  const End end = how.end;
  // The cause's checks: those of its scope that its ending fits.
  std::map<std::string, std::size_t> hostsGiven;  // each host's turn among the issuers
  for (Plan& p : run.checks) {
    const bool inScope = !run.scope.empty() && ScopeNamed(run.scope).holds(p);
    if (!inScope) {
      continue;
    }
    if (portal) {
      // One address for every name, the sign-in page's; its page for every plain-HTTP check.
      p.address = std::string(kPortalAddress);
      p.ipv6 = false;
      if (p.https) {
        Give(p, End::kCertificateRefused, Role::kCause, 0, Certificate::kIssuer,
             std::string(kPortalIssuer));
      } else {
        Give(p, End::kAnswered, Role::kCause, 200);
        p.redirectTo = std::string(kPortalHost);
        p.onePage = true;
        p.bytes = 132;
      }
    } else if (end == End::kTunnelRefused && plainToo && p.viaProxy && !p.https) {
      Give(p, End::kAnswered, Role::kCause, how.status);
    } else if ((!Tls(end) || p.https) && (end != End::kTunnelRefused || (p.viaProxy && p.https))) {
      std::string issuer = how.issuer;
      if (!issuers.empty()) {
        const std::size_t at = hostsGiven.emplace(p.host, hostsGiven.size()).first->second;
        issuer = issuers[at % issuers.size()];
      }
      Give(p, end, Role::kCause, how.status, how.why, issuer);
      p.slow = how.slow == Slow::kTls && !p.https ? Slow::kWait : how.slow;
      if (how.onePage) {
        p.onePage = true;
        p.bytes = 4321;
      }
      if (!how.redirectTo.empty() && !p.viaProxy) {
        p.redirectTo = how.redirectTo;
        p.ipv6 = false;  // its last connection is to the page it was sent to, over IPv4
        p.address = "198.51.100.77";
      }
    }
  }
  if (!run.id.empty() && run.id != "all-passed" && run.CauseChecks().empty()) {
    return false;
  }
  if (run.id.empty() && run.CauseChecks().empty()) {
    return false;
  }
  // One page answers for many names only where they are many: three hosts of two owners or
  // more; fewer are one owner's own page.
  if (how.onePage || end == End::kSharedAddress) {
    std::set<std::string> hosts, owners;
    for (const Plan& p : run.checks) {
      if (p.role == Role::kCause) {
        hosts.insert(p.host);
        owners.insert(p.owner);
      }
    }
    if (hosts.size() < 3 || owners.size() < 2) {
      return false;
    }
  }
  // A composed cause is one group: its checks end alike (stage, ending, answerer, route), or
  // they would be causes of their own. Slow checks group by what they share instead.
  if (run.id.empty() && how.slow == Slow::kNone) {
    std::set<std::string> ways;
    for (const Plan& p : run.checks) {
      if (p.role == Role::kCause) {
        ways.insert(std::to_string(static_cast<int>(p.end)) + " " + p.proxy + " " +
                    (p.status == 0     ? "nobody"
                     : p.proxyAnswered ? "proxy"
                                       : "server"));
      }
    }
    if (ways.size() != 1) {
      return false;
    }
  }
  // Noise, where the cause leaves normal checks: one slow green check, one red one that ends
  // another way.
  std::vector<std::size_t> normal;
  for (const Plan& p : run.checks) {
    if (p.role == Role::kNormal) {
      normal.push_back(p.number - 1);
    }
  }
  if (noise && normal.size() >= 4) {
    const bool slowNoise = random.OneIn(2);
    if (how.slow == Slow::kNone && (chosen.noise < 0 ? slowNoise : (chosen.noise & 1) != 0)) {
      const std::size_t at = random.Below(normal.size());
      Plan& p = run.checks[normal[at]];
      p.role = Role::kSlowNoise;
      p.slow = p.https && random.OneIn(2) ? Slow::kTls
               : random.OneIn(2)          ? Slow::kWait
                                          : Slow::kConnect;
      normal.erase(normal.begin() + static_cast<std::ptrdiff_t>(at));
    }
    std::vector<std::size_t> direct;
    for (const std::size_t i : normal) {
      if (!run.checks[i].viaProxy) {
        direct.push_back(i);
      }
    }
    const bool redNoise = random.OneIn(2);
    if (!direct.empty() && (chosen.noise < 0 ? redNoise : (chosen.noise & 2) != 0)) {
      Plan& p = run.checks[random.Pick(direct)];
      const End e = NoiseEnd(random, end, p);
      Give(p, e, Role::kRedNoise, 0,
           e == End::kCertificateRefused ? Certificate::kDates : Certificate::kNone,
           e == End::kCertificateRefused ? std::string(kServersIssuer) : std::string());
    }
    // A second cause, smaller than the first: two direct checks of two hosts that end alike, in
    // a way neither the cause nor the red check ends.
    const bool second = random.OneIn(3);
    std::vector<std::size_t> left;  // normal and direct, one check of each host
    std::set<std::string> hosts;
    for (const Plan& p : run.checks) {
      if (p.role == Role::kNormal && !p.viaProxy && hosts.insert(p.host).second) {
        left.push_back(p.number - 1);
      }
    }
    if (run.CauseChecks().size() >= 3 && left.size() >= 4 &&
        (chosen.noise < 0 ? second : (chosen.noise & 4) != 0)) {
      std::set<End> taken = {end};
      for (const Plan& p : run.checks) {
        taken.insert(p.end);
      }
      std::vector<End> ends;
      for (const End e : {End::kNameNotFound, End::kRefused, End::kConnectTimedOut,
                          End::kAnswerStalled, End::kReset}) {
        if (taken.count(e) == 0) {
          ends.push_back(e);
        }
      }
      const std::size_t first = random.Below(left.size());
      const std::size_t other = (first + 1 + random.Below(left.size() - 1)) % left.size();
      if (!ends.empty()) {
        const End e = random.Pick(ends);
        for (const std::size_t i : {left[first], left[other]}) {
          Give(run.checks[i], e, Role::kSecondCause);
        }
      }
    }
  }
  run.log = LogOf(layout, run.checks);
  // Where no name of the run resolved, the log cannot tell a resolver that answers "no such
  // name" from one that answers nothing: the facts read no answer.
  const bool anyResolved = std::any_of(run.checks.begin(), run.checks.end(), [](const Plan& p) {
    return p.end != End::kNameNotFound && p.end != End::kNameNoAnswer &&
           p.end != End::kProxyUnreachable;
  });
  for (Plan& p : run.checks) {
    if (!anyResolved && p.end == End::kNameNotFound) {
      p.end = End::kNameNoAnswer;  // after the log: it says "Could not resolve host"
    }
  }
  return true;
}

}  // namespace

GeneratedRun Generate(std::uint64_t seed, const Chosen& chosen) {
  Random random(seed);
  GeneratedRun run;
  // A seed whose first choice finds no check tries again from its next numbers: a few tries
  // find one, as most choices fit every layout.
  constexpr int kTries = 32;
  for (int i = 0; i < kTries; ++i) {
    run = GeneratedRun();
    run.seed = seed;
    if (TryRun(random, chosen, run)) {
      return run;
    }
  }
  return run;  // the last try's, its log empty: the test names the seed
}

}  // namespace cause_runs
