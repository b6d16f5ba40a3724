// The facts of a check, read from libcurl's account as libcurl 7.88.1 words it on both builds
// (Linux and Windows alike), and from the lines the checker writes itself.
#include "report/check_facts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using report::Answerer;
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
    EXPECT_EQ(c.tunnelRefused407, f.ProxyRefusedConnect(407));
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
    EXPECT_EQ(c.tunnelStatus, f.ProxyRefusedConnect() ? f.status : 0);
    EXPECT_EQ(c.tunnelStatus == 407, f.ProxyRefusedConnect(407));
    EXPECT_EQ(c.refusedLine, f.refusedLine);
    EXPECT_EQ(c.port, f.port);
  }
}

// The scheme, a proxy or none, and who gave the status, from libcurl 7.88.1's lines as both
// builds write them (the Windows build's libcurl is built from Debian's 7.88.1 source and reads
// the proxy variables itself): a refused tunnel is the proxy's answer to CONNECT, a status through
// a proxy to plain HTTP is the proxy's answer to the request, any other the server's.
TEST(CheckFactsTest, SchemeProxyAndWhoAnswered) {
  const std::string usesHttps =
      "Uses proxy env variable https_proxy == 'http://proxy.example:3128'";
  const std::string usesHttp =
      "Uses proxy env variable http_proxy == 'http://u:***@proxy.example:3128'";
  const std::string proxyConnected = "Connected to proxy.example (192.0.2.9) port 3128 (#0)";
  struct Case {
    const char* name;
    std::string url;
    std::vector<std::string> info;
    int httpStatus;
    std::string scheme;
    bool tls, viaProxy;
    Answerer answerer;
    int status;
  };
  const Case kCases[] = {
      {"direct HTTPS, the server's 200",
       "https://api.example/",
       {"  Trying 192.0.2.7:443...", "Connected to api.example (192.0.2.7) port 443 (#0)",
        "SSL connection using TLSv1.3 / TLS_AES_256_GCM_SHA384"},
       200,
       "https",
       true,
       false,
       Answerer::kServer,
       200},
      {"direct plain HTTP, the server's 404",
       "http://www.example.com/x",
       {"  Trying 192.0.2.8:80...", "Connected to www.example.com (192.0.2.8) port 80 (#0)"},
       404,
       "http",
       false,
       false,
       Answerer::kServer,
       404},
      {"refused: nobody answered",
       "http://www.example.com/",
       {"  Trying 192.0.2.8:80...", "connect to 192.0.2.8 port 80 failed: Connection refused"},
       0,
       "http",
       false,
       false,
       Answerer::kNobody,
       0},
      {"HTTPS through a proxy that wants a sign-in: its answer to CONNECT",
       "https://www.corvane.com/index.html",
       {usesHttps, "  Trying 192.0.2.9:3128...", proxyConnected, "allocate connect buffer",
        "Establish HTTP proxy tunnel to www.corvane.com:443", "Ignore 48 bytes of response-body",
        "CONNECT tunnel failed, response 407", "Closing connection 0"},
       0,
       "https",
       true,
       true,
       Answerer::kProxyToConnect,
       407},
      {"HTTPS through a proxy's category filter: 403 to CONNECT",
       "https://api.example/",
       {usesHttps, proxyConnected, "CONNECT tunnel failed, response 403"},
       0,
       "https",
       true,
       true,
       Answerer::kProxyToConnect,
       403},
      {"HTTPS through a proxy's tunnel: the server's answer",
       "https://api.example/",
       {usesHttps, proxyConnected, "Establish HTTP proxy tunnel to api.example:443",
        "CONNECT tunnel established, response 200",
        "SSL connection using TLSv1.3 / TLS_AES_256_GCM_SHA384"},
       200,
       "https",
       true,
       true,
       Answerer::kServer,
       200},
      {"plain HTTP through a proxy that wants a sign-in: its answer to the request",
       "http://www.google.com/",
       {usesHttp, "  Trying 192.0.2.9:3128...", proxyConnected, "Closing connection 0"},
       407,
       "http",
       false,
       true,
       Answerer::kProxyToRequest,
       407},
      {"plain HTTP through a proxy that refuses it",
       "http://a.tile.openstreetmap.org",
       {usesHttp, proxyConnected},
       403,
       "http",
       false,
       true,
       Answerer::kProxyToRequest,
       403},
      {"a proxy whose name does not resolve: nobody answered",
       "https://api.example/",
       {usesHttps, "Could not resolve proxy: proxy.example", "Closing connection 0"},
       0,
       "https",
       true,
       true,
       Answerer::kNobody,
       0},
      // The value as the checker shows it when the variable names no scheme.
      {"a proxy variable without a scheme",
       "https://api.example/",
       {"Uses proxy env variable https_proxy == 'alice:***@127.0.0.9:3128'",
        "CONNECT tunnel failed, response 502"},
       0,
       "https",
       true,
       true,
       Answerer::kProxyToConnect,
       502},
      {"the phrase inside another line is not libcurl's",
       "http://www.example.com/",
       {"Not Uses proxy env variable http_proxy == 'x'"},
       200,
       "http",
       false,
       false,
       Answerer::kServer,
       200},
      {"a status cut short is nobody's",
       "https://api.example/",
       {usesHttps, "CONNECT tunnel failed, response 40"},
       0,
       "https",
       true,
       true,
       Answerer::kNobody,
       0},
      {"a scheme in capitals, as libcurl reads it",
       "HTTPS://API.example/",
       {},
       200,
       "https",
       true,
       false,
       Answerer::kServer,
       200},
      {"another scheme", "ftp://files.example/", {}, 0, "ftp", false, false, Answerer::kNobody, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Check check = FailedCheck(c.url, c.info);
    check.httpStatus = c.httpStatus;
    const CheckFacts f = report::FactsOf(check, 1, false);
    EXPECT_EQ(c.scheme, f.scheme);
    EXPECT_EQ(c.tls, f.tls);
    EXPECT_EQ(c.viaProxy, f.viaProxy);
    EXPECT_EQ(c.answerer, f.answerer);
    EXPECT_EQ(c.status, f.status);
  }
}

// The phases from the check's figures: connect and TLS to the microsecond, the wait, the first
// byte and the total to the 0.1 s the log gives start transfer and total to; unknown where libcurl
// gave 0 for a connection its account says stood.
TEST(CheckFactsTest, PhasesFromTheFigures) {
  struct Case {
    const char* name;
    double connect, preTransfer, startTransfer, total;
    std::vector<std::string> info;
    double connectMs, tlsMs, waitMs, firstByteMs, totalMs;
    bool preTransferTimed, firstByteTimed, unreported;
  };
  const Case kCases[] = {
      {"HTTPS answered",
       0.021387,
       0.051471,
       0.1,
       0.2,
       {},
       21.387,
       30.084,
       0,
       100,
       200,
       true,
       true,
       false},
      {"a slow first byte", 0.01, 0.52, 2.5, 2.6, {}, 10, 510, 2000, 2500, 2600, true, true, false},
      {"refused: nothing timed", 0, 0, 0, 0, {}, 0, 0, 0, 0, 0, false, false, false},
      {"reset in the handshake, its figures 0",
       0,
       0,
       0,
       0,
       {"  Trying 127.0.0.1:4433...", "Connected to 127.0.0.1 (127.0.0.1) port 4433 (#0)"},
       0,
       0,
       0,
       0,
       0,
       false,
       false,
       true},
      {"pre transfer below connect is never below 0",
       0.5,
       0.2,
       0,
       0.5,
       {},
       500,
       0,
       0,
       0,
       500,
       true,
       false,
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Check check = FailedCheck("https://api.example/", c.info);
    check.connectSeconds = c.connect;
    check.preTransferSeconds = c.preTransfer;
    check.startTransferSeconds = c.startTransfer;
    check.totalSeconds = c.total;
    const report::Phases p = report::FactsOf(check, 1, false).phases;
    EXPECT_NEAR(c.connectMs, p.connectMs, 1e-9);
    EXPECT_NEAR(c.tlsMs, p.tlsMs, 1e-9);
    EXPECT_EQ(c.waitMs, p.waitMs);
    EXPECT_EQ(c.firstByteMs, p.firstByteMs);
    EXPECT_EQ(c.totalMs, p.totalMs);
    EXPECT_EQ(c.preTransferTimed, p.preTransferTimed);
    EXPECT_EQ(c.firstByteTimed, p.firstByteTimed);
    EXPECT_EQ(c.unreported, p.unreported);
  }
}

// What needs the run: a redirect is foreign when it leads neither to its own site nor to a host
// the run checks; a proxy the account does not name is the run's variable for the check's scheme.
TEST(CheckFactsTest, ForeignRedirectsAndTheRunsProxy) {
  report::Run run;
  run.machine.proxyVariables = {{"http_proxy", "http://proxy.example:3128"}};
  const auto add = [&run](const std::string& url, const std::vector<std::string>& to, int status) {
    Check check;
    check.name = check.url = url;
    check.verdict = Verdict::kSuccess;
    check.httpStatus = status;
    for (const std::string& address : to) {
      check.info.push_back("Issue another request to this URL: '" + address + "'");
    }
    run.checks.push_back(check);
  };
  add("http://www.example.com/", {"http://portal.example/login?from=www.example.com"}, 200);
  add("http://a.example/", {"http://www.a.example/", "https://b.example/"}, 200);
  add("https://b.example/", {"https://a.example/", "https://filter.example/blocked"}, 403);
  add("https://c.example/", {}, 200);
  const std::vector<CheckFacts> facts = report::FactsOf(run).checks;
  ASSERT_EQ(4u, facts.size());
  EXPECT_EQ("portal.example", facts[0].foreignRedirect);
  EXPECT_EQ("", facts[1].foreignRedirect);  // its own site, then a checked host
  EXPECT_EQ("filter.example", facts[2].foreignRedirect);
  EXPECT_EQ("", facts[3].foreignRedirect);
  // http_proxy alone: plain HTTP goes through it, HTTPS directly.
  EXPECT_TRUE(facts[0].viaProxy);
  EXPECT_EQ(Answerer::kProxyToRequest, facts[0].answerer);
  EXPECT_EQ(200, facts[0].status);
  EXPECT_FALSE(facts[2].viaProxy);
  EXPECT_EQ(Answerer::kServer, facts[2].answerer);
  EXPECT_EQ(403, facts[2].status);
  // Where some account of the run names the variable libcurl used, one that names none went
  // directly (a host in no_proxy), whatever variable the run sets.
  report::Run named = run;
  named.checks[1].info.insert(named.checks[1].info.begin(),
                              "Uses proxy env variable http_proxy == 'http://proxy.example:3128'");
  const std::vector<CheckFacts> namedFacts = report::FactsOf(named).checks;
  EXPECT_FALSE(namedFacts[0].viaProxy);
  EXPECT_EQ(Answerer::kServer, namedFacts[0].answerer);
  EXPECT_TRUE(namedFacts[1].viaProxy);
  EXPECT_EQ(Answerer::kProxyToRequest, namedFacts[1].answerer);
  // One check alone knows neither.
  const CheckFacts alone = report::FactsOf(run.checks[0], 1, false);
  EXPECT_EQ("", alone.foreignRedirect);
  EXPECT_FALSE(alone.viaProxy);
  EXPECT_EQ(Answerer::kServer, alone.answerer);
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
    EXPECT_EQ(c.tile, f.tile);
    EXPECT_TRUE(f.green);
    EXPECT_EQ(c.names, f.names);
  }
}

// libcurl's account, read where its figures say 0: only its own "Connected to" line, at the start
// of an account line, says the connection stood.
TEST(CheckFactsTest, OnlyLibcurlsConnectedLineSaysTheConnectionStood) {
  const std::pair<std::vector<std::string>, bool> kCases[] = {
      {{"  Trying 192.0.2.1:443...", "Connected to a.example (192.0.2.1) port 443 (#0)",
        "TLS connect error: unexpected eof while reading"},
       true},
      {{"  Trying 192.0.2.1:443...", "Connected to a.example (192.0.2.1) port 443"}, true},
      {{"  Trying 192.0.2.1:443...", "connect to 192.0.2.1 port 443 failed: Connection refused",
        "Failed to connect to a.example port 443 after 0 ms: Couldn't connect to server"},
       false},
      {{"Could not resolve host: a.example", "Not Connected to a.example"}, false},
      {{}, false},
  };
  for (const auto& [info, connected] : kCases) {
    Check check;
    check.info = info;
    const CheckFacts f = report::FactsOf(check, 1, false);
    EXPECT_EQ(connected, f.connectedLine) << ::testing::PrintToString(info);
    // Its figures 0: the phases are unknown where the account says it connected.
    EXPECT_EQ(connected, f.phases.unreported) << ::testing::PrintToString(info);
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
// A run's facts hold every check in run order, numbered as the table numbers them: a check cut
// short too (the table shows it), though what needs the whole run leaves it out.
TEST(CheckFactsTest, RunFactsNumberEveryCheckAndLeaveTheUnfinishedOutOfTheRunsOwn) {
  report::Run run;
  for (const char* url : {"http://a.example/", "https://b.example/", "https://c.example/"}) {
    Check check;
    check.name = check.url = url;
    check.verdict = Verdict::kSuccess;
    run.checks.push_back(check);
  }
  run.checks[1].verdict = Verdict::kUnfinished;
  // Redirected, but cut short: no foreign redirect of the run's.
  run.checks[1].info = {"Issue another request to this URL: 'https://elsewhere.example/'"};
  Check tile;
  tile.name = "rotterdam";
  tile.verdict = Verdict::kFailed;
  run.checks.push_back(tile);
  run.tileTestReached = true;
  run.firstTileCheck = 3;
  const report::RunFacts runFacts = report::FactsOf(run);
  EXPECT_EQ(&run, runFacts.run);
  const std::vector<CheckFacts>& facts = runFacts.checks;
  ASSERT_EQ(4u, facts.size());
  EXPECT_EQ(1u, facts[0].number);
  EXPECT_EQ(2u, facts[1].number);
  EXPECT_EQ((std::vector<std::string>{"elsewhere.example"}), facts[1].redirectHosts);
  EXPECT_EQ("", facts[1].foreignRedirect);
  EXPECT_EQ(3u, facts[2].number);
  EXPECT_EQ("c.example", facts[2].host);
  EXPECT_FALSE(facts[2].tile);
  EXPECT_EQ(4u, facts[3].number);
  EXPECT_TRUE(facts[3].tile);
  EXPECT_TRUE(facts[3].tls);
  EXPECT_FALSE(facts[3].green);
}

}  // namespace
