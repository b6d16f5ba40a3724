// The machine's facts as the log states them: the proxy variables with their passwords hidden, and
// the POSIX files read as the system reads them.
#include "app/machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "log/log.h"
#include "log/passwords.h"
#include "log/text_format.h"
#include "test_env.h"

namespace {

void SetVariable(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

// Each proxy variable is stated with its password hidden, shown (never obeyed) and bounded, and
// from then on no log line shows the value in the clear, whatever libcurl makes of it.
TEST(MachineFactsTest, ProxyVariablesAreHiddenInTheirLinesAndEverywhereElse) {
  SetVariable("https_proxy", "alice:S3cret@127.0.0.1:9");
  SetVariable("http_proxy", "http://bob:pa#ss@127.0.0.1:9");
  SetVariable("all_proxy", "http://carol:it's\x01@127.0.0.1:9");
  SetVariable("no_proxy", ("\x1b[2J" + std::string(5000, 'a')).c_str());
  const MachineFacts facts = ReadMachineFacts();
  const std::map<std::string, std::string> shown(facts.proxyVariables.begin(),
                                                 facts.proxyVariables.end());
  EXPECT_EQ("alice:***@127.0.0.1:9", shown.at("https_proxy"));
  EXPECT_EQ("http://bob:***@127.0.0.1:9", shown.at("http_proxy"));
  EXPECT_EQ("http://carol:***@127.0.0.1:9", shown.at("all_proxy"));
  EXPECT_EQ("\\x1b[2J" + std::string(kMaxMachineValueBytes - 7, 'a') + "...", shown.at("no_proxy"));
  EXPECT_EQ("Uses proxy env variable https_proxy == 'alice:***@127.0.0.1:9'",
            WithoutPasswords("Uses proxy env variable https_proxy == 'alice:S3cret@127.0.0.1:9'"));
  // libcurl's text reaches the log through ShownText.
  EXPECT_EQ("in 'http://carol:***@127.0.0.1:9'",
            WithoutPasswords(ShownText("in 'http://carol:it's\x01@127.0.0.1:9'")));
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
  struct Routes {
    std::string v4, v6, want;
  };
  const std::string header =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  const std::string zero(32, '0');
  const Routes kRoutes[] = {
      {header + "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", "", "yes"},
      {header + "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", "", "no"},
      {header + "eth0\t00000000\t0102A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n", "",
       "no"},  // not up
      {header,
       zero + " 00 " + zero +
           " 00 fe800000000000000000000000000001 00000400 00000001 "
           "00000000 00000003 eth0\n",
       "yes"},
      {header, zero + " 00 " + zero + " 00 " + zero + " ffffffff 00000001 00000000 00200200 lo\n",
       "no"},  // the kernel's own reject route
      {"", "", "no"},
  };
  for (const Routes& r : kRoutes) {
    EXPECT_EQ(r.want, DefaultRouteOf(r.v4, r.v6)) << r.v4 << r.v6;
  }
}

// The lines go to the log file after the heading, each whole, and never to the console.
TEST(MachineFactsTest, GoToTheLogFileOnly) {
  TempDir dir;
  OpenLogFile(dir.path() + "/");
  MachineFacts facts;
  facts.system = "Test OS 1";
  facts.dnsServers = "192.0.2.53";
  SetAdapters({{"lo", true, true, true, true}, {"Wi-Fi; 2", false, false, false, false}}, &facts);
  facts.defaultRoute = "no";
  facts.proxyVariables = {{"https_proxy", "http://a:***@p:1"}};
  testing::internal::CaptureStdout();
  LogMachineFacts(facts);
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  std::vector<std::string> logged;
  for (const std::string& line : ReadLines(dir.File(LogFilesIn(dir.path()).at(0)))) {
    logged.push_back(WithoutTimestamp(line));
  }
  ASSERT_EQ(5u, logged.size());
  EXPECT_EQ(0u, logged[0].rfind("+++Machine program: conncheck ", 0)) << logged[0];
  EXPECT_NE(std::string::npos, logged[0].find("libcurl/")) << logged[0];
  EXPECT_EQ("+++Machine system: Test OS 1", logged[1]);
  EXPECT_EQ("+++Machine DNS servers: 192.0.2.53", logged[2]);
  EXPECT_EQ(
      "+++Machine network: default route no, adapters up beyond loopback 0: lo (up, loopback, "
      "IPv4, IPv6); Wi-Fi\\x3b 2 (down)",
      logged[3]);
  EXPECT_EQ("+++Machine proxy variable https_proxy: http://a:***@p:1", logged[4]);
}

}  // namespace
