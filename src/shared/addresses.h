// The hosts the checker tests: the programs' one list of them, and the one parser of addresses
// (PartsOf, HostOf) that both programs read an address with. The end-to-end tests type the
// addresses again on purpose, so that a host changed here alone shows as a failing test.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// Fetched one after another by the connection test, in this order, and printed exactly so.
inline constexpr std::array<std::string_view, 17> kConnectionTestAddresses = {
    "http://www.google.com/",
    "https://www.corvane.com/index.html",
    "https://www.corvane.net",
    "https://backup1.corvane.com",
    "https://backup2.corvane.com",
    "https://api.corvane.com",
    "http://a.tile.openstreetmap.org",
    "http://b.tile.openstreetmap.org",
    "http://c.tile.openstreetmap.org",
    "https://tiles.corvane.com",
    "https://nominatim.openstreetmap.org",
    "https://elevation.corvane.com",
    "https://preview.corvane.com",
    "https://preview2.corvane.com",
    "https://tile.openstreetmap.org",
    "https://api.open-elevation.com",
    "https://server.arcgisonline.com",
};

// The maker's own domains: a check of a host in one of them (or the domain itself) is of the
// maker's services, the others are of public sites.
inline constexpr std::array<std::string_view, 2> kMakersDomains = {"corvane.com", "corvane.net"};

constexpr bool IsMakersHost(std::string_view host) {
  for (const std::string_view domain : kMakersDomains) {
    if (host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                           host[host.size() - domain.size() - 1] == '.')) {
      return true;
    }
  }
  return false;
}

// The one parser of addresses, "scheme://[user[:password]@]host[:port][/path][?query][#fragment]",
// as libcurl reads them: the checker hides passwords with it, the report names hosts, ports and
// proxies with it. Linear in the address; any text gives some parts, perhaps empty, never a read
// past the text.

// Where an address's authority starts: after its scheme and "://" (a scheme is a letter, then
// letters, digits, '+', '-' or '.', in either case), or 0 where it names none. "://" later in the
// text (in a query: "a.example/?next=http://b") starts no authority.
constexpr std::size_t AuthorityStart(std::string_view address) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (address.empty() || !letter(address[0])) {
    return 0;
  }
  std::size_t i = 1;
  while (i < address.size() && (letter(address[i]) || (address[i] >= '0' && address[i] <= '9') ||
                                address[i] == '+' || address[i] == '.' || address[i] == '-')) {
    ++i;
  }
  return address.substr(i, 3) == "://" ? i + 3 : 0;
}

// An authority, "[user[:password]@]host[:port]", in its parts.
struct AuthorityParts {
  bool hasUser = false;          // it holds an '@'
  std::string_view user;         // before its last '@' (a password may hold '@' and ':')
  std::string_view hostAndPort;  // after it, as written: an IPv6 address keeps its brackets
  std::string_view host;         // an IPv6 address without its brackets
  std::string_view port;         // what follows the host's ':', as written; empty where none
};

constexpr AuthorityParts SplitAuthority(std::string_view authority) {
  AuthorityParts parts;
  const std::size_t at = authority.rfind('@');
  parts.hasUser = at != std::string_view::npos;
  parts.user = parts.hasUser ? authority.substr(0, at) : std::string_view();
  parts.hostAndPort = parts.hasUser ? authority.substr(at + 1) : authority;
  std::string_view rest = parts.hostAndPort;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    parts.host = rest.substr(1, close == std::string_view::npos ? close : close - 1);
    rest = close == std::string_view::npos ? std::string_view() : rest.substr(close + 1);
    parts.port = !rest.empty() && rest.front() == ':' ? rest.substr(1) : std::string_view();
  } else {
    const std::size_t colon = rest.find(':');
    parts.host = rest.substr(0, colon);
    parts.port = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return parts;
}

// The authority of the address whose authority starts at `start`: up to its path, query or
// fragment.
constexpr std::string_view AuthorityAt(std::string_view address, std::size_t start) {
  const std::string_view rest = address.substr(std::min(start, address.size()));
  return rest.substr(0, rest.find_first_of("/?#"));
}

// An address in its parts.
struct AddressParts : AuthorityParts {
  std::string_view scheme;  // as written, without "://"; empty where it names none
};

constexpr AddressParts PartsOf(std::string_view address) {
  const std::size_t start = AuthorityStart(address);
  AddressParts parts;
  static_cast<AuthorityParts&>(parts) = SplitAuthority(AuthorityAt(address, start));
  parts.scheme = start == 0 ? std::string_view() : address.substr(0, start - 3);
  return parts;
}

// The host of an address, as libcurl reads it. Used wherever an address of the list, or one a
// check was redirected to, is named by its host.
inline std::string HostOf(std::string_view address) {
  return std::string(PartsOf(address).host);
}

// An address's "host:port" (its port where it names one), as a proxy is named: no scheme, user
// or path.
inline std::string HostAndPortOf(std::string_view address) {
  return std::string(PartsOf(address).hostAndPort);
}

// The maker's tile service, asked for a tile stream by the tile service test.
inline constexpr std::string_view kTileServiceHost = "tiles.corvane.com";

// The places the tile service test asks for, in this order, by name (as the log and the console
// show them) and position: each longitude gets a random offset below one degree.
struct TilePlace {
  std::string_view name;
  double latitude;
  double longitudeBase;
};
inline constexpr std::array<TilePlace, 4> kTilePlaces = {{{"amsterdam", 52.373, 4.878},
                                                          {"den haag", 52.075, 4.301},
                                                          {"rotterdam", 52.908, 4.488},
                                                          {"eindhoven", 51.4398, 5.4766}}};
