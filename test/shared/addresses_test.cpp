// The programs' one list of checked hosts and the host parser every part names hosts with.
#include "shared/addresses.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AddressesTest, HostOfReadsTheHostAsLibcurlDoes) {
  struct Case {
    const char* address;
    const char* host;
  };
  const Case kCases[] = {
      {"http://www.google.com/", "www.google.com"},
      {"https://www.corvane.com/index.html", "www.corvane.com"},
      {"https://www.corvane.net", "www.corvane.net"},
      {"https://portal.example:8443/login?x=1", "portal.example"},
      {"http://portal.example?from=a", "portal.example"},
      {"http://portal.example#top", "portal.example"},
      {"https://user@portal.example/x", "portal.example"},
      {"https://user:secret@portal.example:444/x", "portal.example"},
      // An '@' after the authority is the path's, not a user part.
      {"https://portal.example/a@b", "portal.example"},
      {"http://[2001:db8::1]/login", "2001:db8::1"},
      {"http://[2001:db8::1]:8080/login", "2001:db8::1"},
      {"https://user@[::1]:443/", "::1"},
      {"http://192.0.2.7:80/", "192.0.2.7"},
      {"portal.example/login", "portal.example"},
      {"portal.example", "portal.example"},
      // Damaged addresses give some host, never a crash or a read past the text.
      {"http://[2001:db8::1/login", "2001:db8::1"},
      {"http://", ""},
      {"", ""},
      {"https://@", ""},
      {"HTTPS://Portal.Example:8443/x", "Portal.Example"},
      {"http://u:p@ss@portal.example/", "portal.example"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.host, HostOf(c.address)) << c.address;
  }
}

// The parts every reader of an address takes from the one parser: the report's proxy names
// ("host:port"), ports and schemes, the checker's hidden passwords (the user part).
TEST(AddressesTest, PartsOfSplitsAnAddressAsLibcurlDoes) {
  struct Case {
    const char* address;
    const char* scheme;
    bool hasUser;
    const char* user;
    const char* hostAndPort;
    const char* host;
    const char* port;
  };
  const Case kCases[] = {
      {"http://proxy.example:3128", "http", false, "", "proxy.example:3128", "proxy.example",
       "3128"},
      {"http://proxy.example:3128/", "http", false, "", "proxy.example:3128", "proxy.example",
       "3128"},
      // An IPv6 literal keeps its brackets beside its port, and loses them as a host.
      {"http://[2001:db8::1]:3128/p", "http", false, "", "[2001:db8::1]:3128", "2001:db8::1",
       "3128"},
      {"https://[::1]", "https", false, "", "[::1]", "::1", ""},
      // A password may hold '@' and ':': the user part runs to the authority's last '@'.
      {"http://u:p@ss:w@rd@proxy.example:3128", "http", true, "u:p@ss:w@rd", "proxy.example:3128",
       "proxy.example", "3128"},
      {"http://u:***@[2001:db8::9]:8080/", "http", true, "u:***", "[2001:db8::9]:8080",
       "2001:db8::9", "8080"},
      {"http://user@proxy.example", "http", true, "user", "proxy.example", "proxy.example", ""},
      // A query or fragment without a path ends the authority too.
      {"http://portal.example?next=a@b:1", "http", false, "", "portal.example", "portal.example",
       ""},
      {"http://portal.example#a@b", "http", false, "", "portal.example", "portal.example", ""},
      // libcurl reads a scheme in either case.
      {"HTTP://Proxy.Example:3128", "HTTP", false, "", "Proxy.Example:3128", "Proxy.Example",
       "3128"},
      {"Https://a.example", "Https", false, "", "a.example", "a.example", ""},
      // No scheme: the authority starts at once; "://" in a query starts none.
      {"proxy.example:3128", "", false, "", "proxy.example:3128", "proxy.example", "3128"},
      {"portal.example/?next=http://x.example", "", false, "", "portal.example", "portal.example",
       ""},
      {"1http://x.example", "", false, "", "1http:", "1http", ""},
      // Damaged addresses give some parts, never a read past the text.
      {"http://[2001:db8::1", "http", false, "", "[2001:db8::1", "2001:db8::1", ""},
      {"http://[::1]x:80", "http", false, "", "[::1]x:80", "::1", ""},
      {"http://", "http", false, "", "", "", ""},
      {"", "", false, "", "", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.address);
    const AddressParts parts = PartsOf(c.address);
    EXPECT_EQ(c.scheme, parts.scheme);
    EXPECT_EQ(c.hasUser, parts.hasUser);
    EXPECT_EQ(c.user, parts.user);
    EXPECT_EQ(c.hostAndPort, parts.hostAndPort);
    EXPECT_EQ(c.host, parts.host);
    EXPECT_EQ(c.port, parts.port);
    EXPECT_EQ(c.hostAndPort, HostAndPortOf(c.address));
    EXPECT_EQ(c.host, HostOf(c.address));
  }
}

TEST(AddressesTest, MakersHostsAreTheMakersDomainsAndBelow) {
  EXPECT_TRUE(IsMakersHost("corvane.com"));
  EXPECT_TRUE(IsMakersHost("api.corvane.com"));
  EXPECT_TRUE(IsMakersHost("www.corvane.net"));
  EXPECT_FALSE(IsMakersHost("notcorvane.com"));
  EXPECT_FALSE(IsMakersHost("corvane.com.example"));
  EXPECT_FALSE(IsMakersHost("www.google.com"));
}

}  // namespace
