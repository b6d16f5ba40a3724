// Passwords kept out of what the program writes: proxy addresses in every form libcurl accepts,
// Windows proxy lists and script addresses, and the values the log replaces wherever they stand.
#include "shared/passwords.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

struct Case {
  std::string text;
  std::string shown;
};

TEST(HiddenAddressTest, EverythingFromTheFirstColonToTheLastAtIsHidden) {
  const Case kCases[] = {
      {"http://alice:s3cret@proxy.example:3128", "http://alice:***@proxy.example:3128"},
      {"alice:S3cret@127.0.0.1:9", "alice:***@127.0.0.1:9"},  // no scheme: libcurl takes it
      {"http://bob:pa#ss@127.0.0.1:9", "http://bob:***@127.0.0.1:9"},
      {"http://carol:it's@127.0.0.1:9", "http://carol:***@127.0.0.1:9"},
      {"http://dave:a/b?c\"d e@h:1", "http://dave:***@h:1"},
      {"socks5h://u:p@ss:w@rd@h:1080/x", "socks5h://u:***@h:1080/x"},  // the last @ ends it
      {"http://u:p%40ss@h", "http://u:***@h"},
      {"http://u:@h:1", "http://u:***@h:1"},  // even an empty one: nothing to guess from
      {"socks5://:pw@h:1080", "socks5://:***@h:1080"},
      {"user@corp:pw@h:1", "user@corp:***@h:1"},  // a user name with @: the last one ends it
      {"http://alice@proxy.example:3128", "http://alice@proxy.example:3128"},  // no password
      {"http://proxy.example:3128", "http://proxy.example:3128"},
      {"proxy.example:3128", "proxy.example:3128"},
      {"localhost,.corp.example,10.0.0.0/8", "localhost,.corp.example,10.0.0.0/8"},
      // An odd address loses a little more than its password, never less.
      {"http://proxy.example:3128/path@x", "http://proxy.example:***@x"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.shown, HiddenAddress(c.text)) << c.text;
  }
}

TEST(HiddenAddressTest, WindowsListsAndScriptAddresses) {
  using Hide = std::string (*)(std::string_view);
  struct WindowsCase {
    Hide hide;
    std::string text;
    std::string shown;
  };
  const WindowsCase kCases[] = {
      {HiddenProxyList, "proxy.corp.example:8080", "proxy.corp.example:8080"},
      {HiddenProxyList, "u:pw@proxy:8080", "u:***@proxy:8080"},
      {HiddenProxyList, "http=u:pw@h:1;https=h2:2", "http=u:***@h:1;https=h2:2"},
      {HiddenProxyList, "http=a:1@h:1 https=b:p=w@h2:2;;ftp=c:x#y@h3:3",
       "http=a:***@h:1 https=b:***@h2:2;;ftp=c:***@h3:3"},
      {HiddenProxyList, ";https=http://u:p@h:1;", ";https=http://u:***@h:1;"},
      {HiddenProxyList, "none", "none"},
      {HiddenScriptAddress, "http://wpad.corp.example/proxy.pac?token=abc#x",
       "http://wpad.corp.example/proxy.pac?***"},
      {HiddenScriptAddress, "http://u:pw@wpad/p.pac", "http://u:***@wpad/p.pac"},
      {HiddenScriptAddress, "http://wpad/p.pac", "http://wpad/p.pac"},
      {HiddenScriptAddress, "http://wpad/p.pac?", "http://wpad/p.pac?"},
      {HiddenScriptAddress, "none", "none"},
  };
  for (const WindowsCase& c : kCases) {
    EXPECT_EQ(c.shown, c.hide(c.text)) << c.text;
  }
}

// Each test runs in a process of its own, so the values registered here stay here.
TEST(WithoutPasswordsTest, RegisteredValuesAreHiddenVerbatimAndPercentDecoded) {
  for (const std::string value :
       {"alice:S3cret@127.0.0.1:9", "http://bob:pa#ss@127.0.0.1:9", "http://carol:it's@127.0.0.1:9",
        "http://erin:p%23w%40rd@127.0.0.1:9"}) {
    HideInLog(value, HiddenAddress(value));
  }
  HideInLog("", "never used");                   // nothing to look for
  HideInLog("proxy:3128", "proxy:3128");         // nothing to hide
  HideInLog("http=f:pw@h:1", "http=f:***@h:1");  // a Windows list
  const Case kCases[] = {
      {"Uses proxy env variable https_proxy == 'alice:S3cret@127.0.0.1:9'",
       "Uses proxy env variable https_proxy == 'alice:***@127.0.0.1:9'"},
      {"Unsupported proxy syntax in 'http://carol:it's@127.0.0.1:9': x",
       "Unsupported proxy syntax in 'http://carol:***@127.0.0.1:9': x"},
      {"a http://bob:pa#ss@127.0.0.1:9 b http://bob:pa#ss@127.0.0.1:9",
       "a http://bob:***@127.0.0.1:9 b http://bob:***@127.0.0.1:9"},
      {"decoded 'http://erin:p#w@rd@127.0.0.1:9'", "decoded 'http://erin:***@127.0.0.1:9'"},
      {"http=f:pw@h:1", "http=f:***@h:1"},
      // An address no variable named, such as a redirect's: its password alone.
      {"Issue another request to this URL: 'http://x:y@h/p'",
       "Issue another request to this URL: 'http://x:***@h/p'"},
      {"http://a:1@x and https://b:2@y", "http://a:***@x and https://b:***@y"},
      {"Connected to proxy:3128 (127.0.0.1) port 3128",
       "Connected to proxy:3128 (127.0.0.1) port 3128"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.shown, WithoutPasswords(c.text)) << c.text;
  }
}

}  // namespace
