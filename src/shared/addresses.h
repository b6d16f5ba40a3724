// The hosts the checker tests: the programs' one list of them. The end-to-end tests type the
// addresses again on purpose, so that a host changed here alone shows as a failing test.
#pragma once

#include <array>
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

// The host of an address, "scheme://[user[:password]@]host[:port][/path][?query][#fragment]", as
// libcurl reads it: what follows the scheme (when there is one) and any user part, up to the port,
// path, query or fragment; an IPv6 address ("[2001:db8::1]") without its brackets. Used wherever
// an address of the list, or one a check was redirected to, is named by its host. Linear in the
// address; any text gives some host, perhaps empty.
inline std::string HostOf(std::string_view address) {
  const std::size_t scheme = address.find("://");
  std::string_view rest = address.substr(scheme == std::string_view::npos ? 0 : scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));  // the authority
  const std::size_t at = rest.rfind('@');
  if (at != std::string_view::npos) {
    rest.remove_prefix(at + 1);
  }
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    return std::string(rest.substr(1, close == std::string_view::npos ? close : close - 1));
  }
  return std::string(rest.substr(0, rest.find(':')));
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
