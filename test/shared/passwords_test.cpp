// Passwords kept out of what the program writes: proxy addresses in every form libcurl accepts,
// Windows proxy lists and script addresses, and the values the log replaces wherever they stand.
#include "shared/passwords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "shared/text.h"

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
      // libcurl decodes the user information before it splits it: "%3A" starts the password.
      {"http://alice%3AKXkx@proxy.example:3128", "http://alice%3A***@proxy.example:3128"},
      {"alice%3as3cret@h:1", "alice%3a***@h:1"},
      {"http://a%3Ab:c@h:1", "http://a%3A***@h:1"},  // the first of the two
      {"http://a%3@h:1", "http://a%3@h:1"},          // no "%3A": a user name alone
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
  using Hide = std::string (*)(std::string_view, std::vector<Secret>*);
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
      // A password that holds a separator: Windows would split it into two entries.
      {HiddenProxyList, "http=alice:pa;ss@proxy:8080", "http=alice:***@proxy:8080"},
      {HiddenProxyList, "http=alice:pa ss@proxy:8080;https=h:1",
       "http=alice:***@proxy:8080;https=h:1"},
      {HiddenProxyList, "alice:12;34@h:1", "alice:***@h:1"},  // it starts like a port
      {HiddenProxyList, "u:p@ss;w@h:1 https=h2:2", "u:***@h:1 https=h2:2"},  // and holds an '@'
      {HiddenProxyList, "http=alice:pa;https=b:c@h:1", "http=alice:***@h:1"},
      {HiddenProxyList, "h0:80;h1:81/ https=u:p@h:1", "h0:80;h1:81/ https=u:***@h:1"},
      {HiddenProxyList, "http=alice:pa;ss", "http=alice:pa;ss"},  // no '@': no user information
      // Path parameters, a query and a fragment may each hold a token.
      {HiddenScriptAddress, "http://wpad/p.pac#token=abc", "http://wpad/p.pac#***"},
      {HiddenScriptAddress, "http://wpad/p.pac;jsessionid=0AF3?x=1#y", "http://wpad/p.pac;***"},
      {HiddenScriptAddress, "http://u:pw@wpad/p.pac#f", "http://u:***@wpad/p.pac#***"},
      // A local script shows its file name alone: its folders name the user.
      {HiddenScriptAddress, "file://C:/Users/Jan Kowalski/proxy.pac", "file://***/proxy.pac"},
      {HiddenScriptAddress, "file:///C:/Users/jan/AppData/p.pac", "file://***/p.pac"},
      {HiddenScriptAddress, "FILE://C:\\Users\\jan\\p.pac?v=2", "FILE://***\\p.pac?***"},
      {HiddenScriptAddress, "C:\\Users\\jan\\p.pac", "***\\p.pac"},
      {HiddenScriptAddress, "\\\\files\\home$\\jan\\p.pac", "***\\p.pac"},
      {HiddenScriptAddress, "file://p.pac", "file://p.pac"},
  };
  for (const WindowsCase& c : kCases) {
    EXPECT_EQ(c.shown, c.hide(c.text, nullptr)) << c.text;
  }
}

// Each test runs in a process of its own, so the values registered here stay here.
TEST(WithoutPasswordsTest, RegisteredValuesAreHiddenVerbatimAndPercentDecoded) {
  for (const std::string value :
       {"alice:S3cret@127.0.0.1:9", "http://bob:pa#ss@127.0.0.1:9", "http://carol:it's@127.0.0.1:9",
        "http://erin:p%23w%40rd@127.0.0.1:9"}) {
    HideInLog(value, HiddenAddress(value));
  }
  // With its secret, as the checker registers a variable.
  std::vector<Secret> secrets;
  const std::string encodedColon = "http://alice%3AKXkx@127.0.0.1:9";
  HideInLog(encodedColon, HiddenAddress(encodedColon, &secrets), secrets);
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
      // A password after an encoded ':', which libcurl states with the user name it decodes.
      {"Uses proxy env variable http_proxy == 'http://alice%3AKXkx@127.0.0.1:9'",
       "Uses proxy env variable http_proxy == 'http://alice%3A***@127.0.0.1:9'"},
      {"Proxy auth using Basic with user 'alice:KXkx'",
       "Proxy auth using Basic with user 'alice:***'"},
      {"Issue another request to this URL: 'http://x%3ay@h/p'",
       "Issue another request to this URL: 'http://x%3a***@h/p'"},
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

// A password of `size` letters and digits, different for each seed: none of its runs stands in
// the log's own words by chance.
std::string Token(std::size_t size, unsigned seed) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string token;
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    token.push_back(kAlphabet[(seed >> 16) % kAlphabet.size()]);
  }
  return token;
}

// Registered as the checker registers what it reads: the value, its hidden form and its secrets.
void Register(const std::string& value,
              std::string (*hide)(std::string_view, std::vector<Secret>*)) {
  std::vector<Secret> secrets;
  const std::string hidden = hide(value, &secrets);
  HideInLog(value, hidden, secrets);
}

// libcurl cuts its informational lines at 2,047 bytes and its error lines at 255: a long
// password's line may end before its '@', or inside it. A line feed or another control character
// in a value reaches the log escaped, as ShownText shows it. Each line below is what libcurl
// wrote, as the log takes it (through ShownText).
TEST(WithoutPasswordsTest, PasswordsCutAtTheLineEndOrHoldingControlCharactersAreHidden) {
  const std::string bad = "http://alice:" + Token(213, 1) + "@proxy.corp.example:99999";
  const std::string good = "http://alice:" + Token(1994, 2) + "@127.0.0.9:3128";
  const std::string lineFeed = "alice:top\nsecret@proxy:3128";
  const std::string controls = "http://bob:tab\tdel\x7f\x1b[2J" + Token(12, 3) + "@h:1";
  const std::string accents = "http://eve:" + Token(30, 4) + "\xc3\xa9\xc3\xa9@h:1";
  const std::string longUser = "http://" + Token(1997, 5) + ":Pw2026@h:1";
  const std::string encoded = "http://gil:abc%3Bdef%40" + Token(12, 6) + "@h:1";
  const std::string shortOne = "http://fay:Pw2026@h:1";
  const std::string list = "http=ivan:" + Token(10, 7) + ";" + Token(10, 8) + "@proxy:8080";
  const std::string script = "http://wpad/p.pac;jsessionid=" + Token(32, 9);
  for (const std::string& value :
       {bad, good, lineFeed, controls, accents, longUser, encoded, shortOne}) {
    Register(value, HiddenAddress);
  }
  Register(list, HiddenProxyList);
  Register(script, HiddenScriptAddress);

  const std::string uses = "Uses proxy env variable https_proxy == '";
  const std::string syntax = "Unsupported proxy syntax in '";
  const Case kCases[] = {
      // At libcurl's own lengths, the cut falls just before the '@'.
      {(syntax + bad).substr(0, 255), syntax + "http://alice:***"},
      {(uses + good).substr(0, 2047), uses + "http://alice:***"},
      // Cut inside the password, after its first byte, or inside a character of it.
      {(uses + good).substr(0, 1000), uses + "http://alice:***"},
      {(uses + good).substr(0, uses.size() + 14), uses + "http://alice:***"},
      {(uses + accents).substr(0, uses.size() + 42), uses + "http://eve:***"},
      {(uses + accents).substr(0, uses.size() + 44), uses + "http://eve:***"},
      // A short password after a long user name, cut: the value's start anchors it.
      {(uses + longUser).substr(0, 2047), uses + "http://" + Token(1997, 5) + ":***"},
      // Cut before the password: nothing of it shows, nothing is hidden.
      {(uses + longUser).substr(0, 1500), (uses + longUser).substr(0, 1500)},
      // A long secret on its own, in each form: as it is, percent-decoded, cut at the end.
      {"token " + Token(213, 1) + " again", "token *** again"},
      {"decoded abc;def@" + Token(12, 6), "decoded ***"},
      {"cut " + Token(1994, 2).substr(0, 40), "cut ***"},
      {"list " + Token(10, 7) + ";" + Token(10, 8) + ".", "list ***."},
      {"session jsessionid=" + Token(32, 9), "session ***"},
      // A short one is hidden only where its value stands.
      {"Pw2026 in 2026 of " + shortOne, "Pw2026 in 2026 of http://fay:***@h:1"},
      // Control characters, escaped as the log shows them.
      {uses + lineFeed + "'", uses + "alice:***@proxy:3128'"},
      {(uses + lineFeed).substr(0, uses.size() + 12), uses + "alice:***"},
      {syntax + controls + "': bad", syntax + "http://bob:***@h:1': bad"},
      // The Windows forms, whole.
      {"proxy " + list, "proxy http=ivan:***@proxy:8080"},
      {"script " + script + "#x", "script http://wpad/p.pac;***#x"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.shown, WithoutPasswords(ShownText(c.text))) << c.text.substr(0, 80);
  }
}

// Every line passes through WithoutPasswords, libcurl's and a server's words among them: its time
// grows with the line, not with the line times a registered value, even where the line repeats
// the start of a password it ends in, cut (the worst case for matching byte by byte).
TEST(WithoutPasswordsTest, TakesTimeLinearInTheLine) {
  const auto seconds = [](std::size_t size) {
    const std::string password = std::string(size, 'a') + "b";
    Register("http://u:" + password + "@h:1", HiddenAddress);
    const std::string line = "x " + std::string(size, 'a') + " http://u:" + password;
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const std::string shown = WithoutPasswords(line);
      best = std::min(
          best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      EXPECT_EQ("x " + std::string(size, 'a') + " http://u:***", shown);
    }
    return best;
  };
  const double small = seconds(20000);
  const double large = seconds(160000);  // 8 times the line: 64 times the time if quadratic
  // Half the quadratic ratio: a loaded machine under ThreadSanitizer has reached 24 times, where
  // quadratic work cannot pass.
  EXPECT_LT(large, 32 * small + 0.005) << small << " s, then " << large << " s";
}

}  // namespace
