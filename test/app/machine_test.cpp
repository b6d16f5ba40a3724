// The machine's facts as the log states them: passwords hidden wherever an address holds one, and
// the POSIX files read as the system reads them.
#include "app/machine.h"

#include <gtest/gtest.h>

#include <string>

#include "log/log.h"
#include "test_env.h"

namespace {

TEST(WithoutPasswordsTest, ThePasswordOfEveryAddressIsHidden) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case kCases[] = {
      {"http://alice:s3cret@proxy.example:3128", "http://alice:***@proxy.example:3128"},
      {"Uses proxy env variable https_proxy == 'http://a:b@p:1'",
       "Uses proxy env variable https_proxy == 'http://a:***@p:1'"},
      {"socks5h://u:p@ss:w@rd@h:1080/x", "socks5h://u:***@h:1080/x"},  // the last @ ends it
      {"http://a:1@x and https://b:2@y", "http://a:***@x and https://b:***@y"},
      {"http://alice@proxy.example:3128", "http://alice@proxy.example:3128"},  // no password
      {"http://proxy.example:3128/path@x", "http://proxy.example:3128/path@x"},
      {"proxy.example:3128", "proxy.example:3128"},
      {"user:pass@proxy:8080", "user:pass@proxy:8080"},  // no scheme: not an address libcurl logs
      {"://:@", "://:***@"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.shown, WithoutPasswords(c.text)) << c.text;
  }
}

TEST(MachineFilesTest, ResolvConfAndOsReleaseAreReadAsTheSystemReadsThem) {
  EXPECT_EQ("10.0.0.53, 2001:db8::53",
            NameserversOf("# a comment naming nameserver 9.9.9.9\nsearch example\n"
                          "nameserver 10.0.0.53\r\nnameserver\t2001:db8::53  \noptions x\n"));
  EXPECT_EQ("none", NameserversOf("search example\nnameservers 1.1.1.1\n"));
  EXPECT_EQ("none", NameserversOf(""));
  EXPECT_EQ("Debian GNU/Linux 12 (bookworm)",
            PrettyNameOf("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
                         "(bookworm)\"\nID=debian\n"));
  EXPECT_EQ("Plain", PrettyNameOf("PRETTY_NAME=Plain\n"));
  EXPECT_EQ("unknown", PrettyNameOf("NAME=x\n"));
}

// The lines go to the log file after the heading, each whole, and never to the console.
TEST(MachineFactsTest, GoToTheLogFileOnly) {
  TempDir dir;
  OpenLogFile(dir.path() + "/");
  MachineFacts facts;
  facts.system = "Test OS 1";
  facts.dnsServers = "192.0.2.53";
  facts.proxyVariables = {{"https_proxy", "http://a:***@p:1"}};
  testing::internal::CaptureStdout();
  LogMachineFacts(facts);
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  std::vector<std::string> logged;
  for (const std::string& line : ReadLines(dir.File(LogFilesIn(dir.path()).at(0)))) {
    logged.push_back(WithoutTimestamp(line));
  }
  ASSERT_EQ(4u, logged.size());
  EXPECT_EQ(0u, logged[0].rfind("+++Machine program: conncheck ", 0)) << logged[0];
  EXPECT_NE(std::string::npos, logged[0].find("libcurl/")) << logged[0];
  EXPECT_EQ("+++Machine system: Test OS 1", logged[1]);
  EXPECT_EQ("+++Machine DNS servers: 192.0.2.53", logged[2]);
  EXPECT_EQ("+++Machine proxy variable https_proxy: http://a:***@p:1", logged[3]);
}

}  // namespace
