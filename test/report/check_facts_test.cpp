// The facts of a check, read from libcurl's account as libcurl 7.88.1 words it on both builds
// (Linux and Windows alike), and from the lines the checker writes itself.
#include "report/check_facts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using report::CertificateNames;
using report::Check;
using report::CheckFacts;
using report::Verdict;

// A red check at this address whose libcurl account holds these lines.
Check FailedCheck(const std::string& url, const std::vector<std::string>& info) {
  Check check;
  check.name = check.url = url;
  check.verdict = Verdict::kFailed;
  check.info = info;
  return check;
}

TEST(CheckFactsTest, ReadsHowFarACheckGotFromLibcurlsAccount) {
  struct Case {
    const char* name;
    std::string url;
    std::vector<std::string> info;
    double connectSeconds, preTransferSeconds;
    std::set<std::string> resolvedTo;
    bool connected, connectedLine, handshakeEnded, tunnelRefused407;
    std::vector<std::string> redirectHosts;
  };
  const Case kCases[] = {
      {"verified and answered",
       "https://api.example/",
       {"  Trying 192.0.2.7:443...", "Connected to api.example (192.0.2.7) port 443 (#0)",
        "SSL connection using TLSv1.3 / TLS_AES_256_GCM_SHA384"},
       0.01,
       0.03,
       {"192.0.2.7"},
       true,
       true,
       true,
       false,
       {}},
      // libcurl 7.88 gives 0 as the connect time of a transfer that failed in the handshake.
      {"reset in the handshake, its figures 0",
       "https://api.example/",
       {"  Trying [2001:db8::7]:443...", "Connected to api.example (2001:db8::7) port 443 (#0)",
        "TLSv1.3 (OUT), TLS handshake, Client hello (1):",
        "OpenSSL SSL_connect: Connection reset by peer in connection to api.example:443 "},
       0,
       0,
       {"2001:db8::7"},
       true,
       true,
       false,
       false,
       {}},
      {"refused, both addresses tried",
       "http://www.example.com/",
       {"  Trying 192.0.2.8:80...", "connect to 192.0.2.8 port 80 failed: Connection refused",
        "  Trying [2001:db8::8]:80...", "Failed to connect to www.example.com port 80"},
       0,
       0,
       {"192.0.2.8", "2001:db8::8"},
       false,
       false,
       false,
       false,
       {}},
      {"a proxy that wants a sign-in",
       "https://api.example/",
       {"  Trying 192.0.2.9:3128...", "Connected to proxy.example (192.0.2.9) port 3128 (#0)",
        "Establish HTTP proxy tunnel to api.example:443", "CONNECT tunnel failed, response 407"},
       0.01,
       0,
       {"192.0.2.9"},
       true,
       true,
       false,
       true,
       {}},
      // The addresses are those of the name asked for, not of a host it was sent to.
      {"redirected to a sign-in page",
       "http://www.example.com/",
       {"  Trying 10.0.0.1:80...", "Connected to www.example.com (10.0.0.1) port 80 (#0)",
        "Issue another request to this URL: 'http://portal.example/login?from=www.example.com'",
        "  Trying 10.0.0.2:80...",
        "Issue another request to this URL: 'https://user@[2001:db8::1]:8443/x'"},
       0.01,
       0.01,
       {"10.0.0.1"},
       true,
       true,
       true,
       false,
       {"portal.example", "2001:db8::1"}},
      {"no account at all (a check that never started)",
       "",
       {},
       0,
       0,
       {},
       false,
       false,
       false,
       false,
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Check check = FailedCheck(c.url, c.info);
    check.connectSeconds = c.connectSeconds;
    check.preTransferSeconds = c.preTransferSeconds;
    const CheckFacts f = report::FactsOf(check, 3, false);
    EXPECT_EQ(3u, f.number);
    EXPECT_EQ(&check, f.check);
    EXPECT_EQ(c.resolvedTo, f.resolvedTo);
    EXPECT_EQ(c.connected, f.connected);
    EXPECT_EQ(c.connectedLine, f.connectedLine);
    EXPECT_EQ(c.handshakeEnded, f.handshakeEnded);
    EXPECT_EQ(c.tunnelRefused407, f.tunnelRefused407);
    EXPECT_EQ(c.redirectHosts, f.redirectHosts);
  }
}

// What a proxy answered CONNECT, whether the host refused the connection, and the port an address
// names, as libcurl 7.88.1 words them.
TEST(CheckFactsTest, TunnelStatusRefusalAndPort) {
  struct Case {
    const char* name;
    std::string url;
    std::vector<std::string> info;
    int tunnelStatus;
    bool refusedLine;
    int port;
  };
  const Case kCases[] = {
      {"a proxy's category filter refuses the tunnel",
       "https://api.example/",
       {"  Trying 192.0.2.9:3128...", "Connected to proxy.example (192.0.2.9) port 3128 (#0)",
        "Establish HTTP proxy tunnel to api.example:443", "CONNECT tunnel failed, response 403"},
       403,
       false,
       443},
      {"a proxy that wants a sign-in",
       "https://api.example:8443/x",
       {"CONNECT tunnel failed, response 407"},
       407,
       false,
       8443},
      {"a status cut short is none",
       "https://api.example/",
       {"CONNECT tunnel failed, response 40"},
       0,
       false,
       443},
      {"refused on the plain web port",
       "http://www.example.com/",
       {"  Trying 192.0.2.8:80...", "connect to 192.0.2.8 port 80 failed: Connection refused"},
       0,
       true,
       80},
      {"refused on a port of its own",
       "http://[2001:db8::8]:8080/",
       {"connect to 2001:db8::8 port 8080 failed: Connection refused"},
       0,
       true,
       8080},
      {"timed out is not refused",
       "https://www.example.com/",
       {"  Trying 192.0.2.8:443...", "connect to 192.0.2.8 port 443 failed: Connection timed out"},
       0,
       false,
       443},
      {"an IPv6 host without a port", "https://[2001:db8::8]/", {}, 0, false, 443},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Check check = FailedCheck(c.url, c.info);
    const CheckFacts f = report::FactsOf(check, 1, false);
    EXPECT_EQ(c.tunnelStatus, f.tunnelStatus);
    EXPECT_EQ(c.tunnelStatus == 407, f.tunnelRefused407);
    EXPECT_EQ(c.refusedLine, f.refusedLine);
    EXPECT_EQ(c.port, f.port);
  }
}

// A check's host, TLS or not, tile or not, and what the log says of its certificate's names.
TEST(CheckFactsTest, HostSchemeTileAndNames) {
  struct Case {
    const char* name;
    std::string url, checkName;
    bool tile;
    std::string covered, wrongName;
    std::string host;
    bool tls;
    CertificateNames names;
  };
  const Case kCases[] = {
      {"plain HTTP", "http://a.tile.openstreetmap.org", "", false, "", "",
       "a.tile.openstreetmap.org", false, CertificateNames::kNotLogged},
      {"HTTPS, the certificate for the host", "https://user@api.example:8443/x", "", false,
       "api.example", "", "api.example", true, CertificateNames::kForTheHost},
      {"HTTPS, the certificate for another name", "https://api.example", "", false, "",
       "api.example", "api.example", true, CertificateNames::kForAnotherName},
      {"a tile request by its place", "https://tiles.corvane.com/api/tiles/binary/stream/1/2/500/4",
       "amsterdam", true, "", "", "tiles.corvane.com", true, CertificateNames::kNotLogged},
      {"a tile request that never started", "", "den haag", true, "", "", "tiles.corvane.com", true,
       CertificateNames::kNotLogged},
      {"an address of another scheme is not TLS", "ftp://files.example/", "", false, "", "",
       "files.example", false, CertificateNames::kNotLogged},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Check check;
    check.url = c.url;
    check.name = c.checkName.empty() ? c.url : c.checkName;
    check.verdict = Verdict::kSuccess;
    check.coveredHost = c.covered;
    check.wrongNameHost = c.wrongName;
    const CheckFacts f = report::FactsOf(check, 1, c.tile);
    EXPECT_EQ(c.host, f.host);
    EXPECT_EQ(c.tls, f.tls);
    EXPECT_EQ(c.tls, report::UsesTls(check, c.tile));
    EXPECT_EQ(c.tile, f.tile);
    EXPECT_TRUE(f.green);
    EXPECT_EQ(c.names, f.names);
  }
}

// libcurl follows 30 redirects at most: more lines are kept to that bound, in one pass.
TEST(CheckFactsTest, RedirectsAreBounded) {
  for (const std::size_t lines : {std::size_t{31}, std::size_t{5000}}) {
    Check check;
    check.name = check.url = "http://www.example.com/";
    check.verdict = Verdict::kSuccess;
    for (std::size_t i = 0; i < lines; ++i) {
      check.info.push_back("Issue another request to this URL: 'http://h" + std::to_string(i) +
                           ".example/'");
    }
    const CheckFacts f = report::FactsOf(check, 1, false);
    ASSERT_EQ(report::kMaxRedirects, f.redirectHosts.size()) << lines;
    EXPECT_EQ("h0.example", f.redirectHosts.front());
    EXPECT_EQ("h29.example", f.redirectHosts.back());
  }
}

// The facts of a run: each check that reached a verdict, numbered as the table numbers it, the
// tile requests from the first tile check on.
TEST(CheckFactsTest, RunFactsSkipUnfinishedChecksAndNumberTheRest) {
  report::Run run;
  for (const char* url : {"http://a.example/", "https://b.example/", "https://c.example/"}) {
    Check check;
    check.name = check.url = url;
    check.verdict = Verdict::kSuccess;
    run.checks.push_back(check);
  }
  run.checks[1].verdict = Verdict::kUnfinished;
  Check tile;
  tile.name = "rotterdam";
  tile.verdict = Verdict::kFailed;
  run.checks.push_back(tile);
  run.tileTestReached = true;
  run.firstTileCheck = 3;
  const std::vector<CheckFacts> facts = report::FactsOf(run);
  ASSERT_EQ(3u, facts.size());
  EXPECT_EQ(1u, facts[0].number);
  EXPECT_EQ(3u, facts[1].number);
  EXPECT_EQ("c.example", facts[1].host);
  EXPECT_FALSE(facts[1].tile);
  EXPECT_EQ(4u, facts[2].number);
  EXPECT_TRUE(facts[2].tile);
  EXPECT_TRUE(facts[2].tls);
  EXPECT_FALSE(facts[2].green);
}

}  // namespace
