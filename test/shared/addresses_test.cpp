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
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.host, HostOf(c.address)) << c.address;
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
