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
  // How each answer ended: from the other owner's host it was sent to (a sign-in page's, through
  // the proxy too); not where it stayed with its own owner or a checked host, nor where its
  // status refused (a 403 says how it ended), nor without a redirect.
  const report::Ending kEndings[] = {report::Ending::kRedirected, report::Ending::kAnswered,
                                     report::Ending::kAnswered, report::Ending::kAnswered};
  for (std::size_t i = 0; i < facts.size(); ++i) {
    EXPECT_EQ(kEndings[i], facts[i].ending) << "#" << i + 1;
    EXPECT_EQ(report::Stage::kAnswer, facts[i].stage) << "#" << i + 1;
  }
  EXPECT_EQ("redirected", report::CauseFactsOf(facts[0])[1].value);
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
  EXPECT_EQ(report::Ending::kAnswered, alone.ending);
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

namespace stages {

using report::CertificateWhy;
using report::Ending;
using report::Family;
using report::Stage;

// One check as the log reader makes it of a transfer that ended with `code` (0: success, with
// `status`), its figures as libcurl gave them, its account in libcurl 7.88.1's words.
Check Transfer(const std::string& url, int code, std::vector<std::string> info, int status = 0,
               double connect = 0, double preTransfer = 0) {
  Check check;
  check.name = check.url = url;
  check.startStamp = "2026-12-16 12:35:15";
  check.verdict = code == 0 ? Verdict::kSuccess : Verdict::kFailed;
  check.reported = true;
  check.errorCode = code;
  check.httpStatus = status;
  check.connectSeconds = connect;
  check.preTransferSeconds = preTransfer;
  check.info = std::move(info);
  return check;
}

report::Run RunOf(std::vector<Check> checks,
                  std::vector<std::pair<std::string, std::string>> variables = {}) {
  report::Run run;
  run.checks = std::move(checks);
  run.machine.proxyVariables = std::move(variables);
  return run;
}

// The stage each kind of ending is at, how it ended there and why, the address family of its
// last attempt, from the transfer's code and libcurl's own account: a check of each kind, alone
// in its run but for a green one, so that the run's facts (a resolver that answers no name) do
// not blur a check's own.
TEST(CheckFactsTest, EachStageAndEndingFromLibcurlsAccount) {
  const std::string uses = "Uses proxy env variable https_proxy == 'http://proxy.example:3128'";
  const std::string proxyConnected = "Connected to proxy.example (192.0.2.9) port 3128 (#0)";
  const std::string connected = "Connected to api.example (192.0.2.7) port 443 (#0)";
  const std::string hello = "TLSv1.3 (OUT), TLS handshake, Client hello (1):";
  const std::string tls = "SSL connection using TLSv1.3 / TLS_AES_256_GCM_SHA384";
  struct Case {
    const char* name;
    Check check;
    Stage stage;
    Ending ending;
    Family family;
    CertificateWhy certificate = CertificateWhy::kNone;
  };
  const auto chain = [](Check c, const std::string& error) {
    c.chain = {{0, "api.example", "-", "Corpnet Inspection CA", "-", "2026-12-16", "2027-01-16"},
               {1, "Corpnet Inspection CA", "-", "Corpnet Root", "Corpnet Ltd", "2026-01-01",
                "2036-01-01"}};
    c.failedDepth = 1;
    c.verifyError = error;
    return c;
  };
  const std::string https = "https://api.example/";
  const Case kCases[] = {
      {"answered",
       Transfer(https, 0, {"  Trying 192.0.2.7:443...", connected, tls}, 200, 0.01, 0.03),
       Stage::kAnswer, Ending::kAnswered, Family::kIPv4},
      {"answered 404: still an answer, its status says more",
       Transfer(https, 0, {"  Trying [2001:db8::7]:443...", connected, tls}, 404, 0.01, 0.03),
       Stage::kAnswer, Ending::kAnswered, Family::kIPv6},
      {"the name not found",
       Transfer(https, 6, {"Could not resolve host: api.example", "Closing connection 0"}),
       Stage::kName, Ending::kNameNotFound, Family::kUnknown},
      {"the resolver's time ran out",
       Transfer(https, 28, {"Resolving timed out after 10000 milliseconds"}), Stage::kName,
       Ending::kNameNoAnswer, Family::kUnknown},
      {"a DNS filter's 0.0.0.0",
       Transfer(
           https, 7,
           {"  Trying 0.0.0.0:443...", "connect to 0.0.0.0 port 443 failed: Connection refused",
            "Failed to connect to api.example port 443 after 0 ms: Couldn't connect to server"}),
       Stage::kName, Ending::kNameSinkhole, Family::kIPv4},
      {"a hosts file's ::1",
       Transfer(https, 7,
                {"  Trying [::1]:443...", "connect to ::1 port 443 failed: Connection refused"}),
       Stage::kName, Ending::kNameSinkhole, Family::kIPv6},
      {"near miss: a local server's 127.0.1.14 is an address, not nowhere",
       Transfer(https, 7,
                {"  Trying 127.0.1.14:443...",
                 "connect to 127.0.1.14 port 443 failed: Connection refused"}),
       Stage::kConnect, Ending::kRefused, Family::kIPv4},
      {"refused",
       Transfer(https, 7,
                {"  Trying 192.0.2.7:443...",
                 "connect to 192.0.2.7 port 443 failed: Connection refused"}),
       Stage::kConnect, Ending::kRefused, Family::kIPv4},
      {"unreachable, Linux's words",
       Transfer(
           https, 7,
           {"  Trying 192.0.2.7:443...", "connect to 192.0.2.7 port 443 failed: No route to host"}),
       Stage::kConnect, Ending::kUnreachable, Family::kIPv4},
      {"near miss: an IPv4 attempt among IPv6 ones, the last refused",
       Transfer(https, 7,
                {"  Trying [2001:db8::7]:443...",
                 "connect to 2001:db8::7 port 443 failed: Network is unreachable",
                 "  Trying [2001:db8::8]:443...",
                 "connect to 2001:db8::8 port 443 failed: Network is unreachable",
                 "  Trying 192.0.2.7:443...",
                 "connect to 192.0.2.7 port 443 failed: Connection refused"}),
       Stage::kConnect, Ending::kRefused, Family::kIPv4},
      {"near miss: IPv6 last, unreachable after a refused IPv4 attempt",
       Transfer(
           https, 7,
           {"  Trying 192.0.2.7:443...", "connect to 192.0.2.7 port 443 failed: Connection refused",
            "  Trying [2001:db8::7]:443...",
            "connect to 2001:db8::7 port 443 failed: Network is unreachable"}),
       Stage::kConnect, Ending::kUnreachable, Family::kIPv6},
      {"the connection timed out",
       Transfer(https, 28,
                {"  Trying 192.0.2.7:443...",
                 "Failed to connect to api.example port 443 after 10001 ms: Timeout was reached"}),
       Stage::kConnect, Ending::kConnectTimedOut, Family::kIPv4},
      {"reset after the request, plain HTTP",
       Transfer(
           "http://www.example.com/", 56,
           {"  Trying 192.0.2.8:80...", "Connected to www.example.com (192.0.2.8) port 80 (#0)",
            "Recv failure: Connection reset by peer"},
           0, 0.01, 0.01),
       Stage::kConnect, Ending::kReset, Family::kIPv4},
      {"the proxy's name does not resolve",
       Transfer(https, 5, {uses, "Could not resolve proxy: proxy.example"}), Stage::kTunnel,
       Ending::kProxyUnreachable, Family::kUnknown},
      {"the proxy does not listen",
       Transfer(https, 7,
                {uses, "  Trying 192.0.2.9:3128...",
                 "connect to 192.0.2.9 port 3128 failed: Connection refused"}),
       Stage::kTunnel, Ending::kProxyUnreachable, Family::kIPv4},
      {"the proxy refuses the tunnel",
       Transfer(https, 56,
                {uses, "  Trying 192.0.2.9:3128...", proxyConnected,
                 "Establish HTTP proxy tunnel to api.example:443",
                 "CONNECT tunnel failed, response 403"},
                0, 0.01),
       Stage::kTunnel, Ending::kTunnelRefused, Family::kIPv4},
      {"the proxy holds the tunnel past the time",
       Transfer(https, 28,
                {uses, "  Trying 192.0.2.9:3128...", proxyConnected,
                 "Establish HTTP proxy tunnel to api.example:443",
                 "Operation timed out after 30000 milliseconds with 0 bytes received"},
                0, 0.01),
       Stage::kTunnel, Ending::kOther, Family::kIPv4},
      {"through the tunnel, the server's handshake cut",
       Transfer(https, 35,
                {uses, "  Trying 192.0.2.9:3128...", proxyConnected,
                 "CONNECT tunnel established, response 200", hello,
                 "OpenSSL SSL_connect: Connection reset by peer in connection to api.example:443 "},
                0, 0.01),
       Stage::kHandshake, Ending::kHandshakeCut, Family::kIPv4},
      // libcurl 7.88 gives 0 as the connect time of a transfer that failed in the handshake.
      {"the handshake cut, its figures 0",
       Transfer(
           https, 35,
           {"  Trying 192.0.2.7:443...", connected, hello,
            "OpenSSL SSL_connect: Connection reset by peer in connection to api.example:443 "}),
       Stage::kHandshake, Ending::kHandshakeCut, Family::kIPv4},
      {"the handshake stalled",
       Transfer(https, 28,
                {"  Trying 192.0.2.7:443...", connected, hello,
                 "Operation timed out after 30000 milliseconds with 0 bytes received"},
                0, 0.01),
       Stage::kHandshake, Ending::kHandshakeStalled, Family::kIPv4},
      {"a certificate of an unknown issuer",
       chain(Transfer(https, 60,
                      {"  Trying 192.0.2.7:443...", connected, hello,
                       "SSL certificate problem: self-signed certificate in certificate chain"}),
             "self-signed certificate in certificate chain"),
       Stage::kHandshake, Ending::kCertificateRefused, Family::kIPv4, CertificateWhy::kIssuer},
      {"an expired certificate",
       chain(Transfer(https, 60,
                      {"  Trying 192.0.2.7:443...", connected, hello,
                       "SSL certificate problem: certificate has expired"}),
             "certificate has expired"),
       Stage::kHandshake, Ending::kCertificateRefused, Family::kIPv4, CertificateWhy::kDates},
      {"a certificate for another name",
       Transfer(https, 60,
                {"  Trying 192.0.2.7:443...", connected, hello,
                 "SSL: no alternative certificate subject name matches target host name "
                 "'api.example'"}),
       Stage::kHandshake, Ending::kCertificateRefused, Family::kIPv4, CertificateWhy::kName},
      {"the answer stalled after the handshake",
       Transfer(https, 28,
                {"  Trying 192.0.2.7:443...", connected, tls,
                 "Operation timed out after 30000 milliseconds with 512 out of 4096 bytes "
                 "received"},
                0, 0.01, 0.03),
       Stage::kAnswer, Ending::kAnswerStalled, Family::kIPv4},
      {"too many redirects: none of the above",
       Transfer(https, 47,
                {"  Trying 192.0.2.7:443...", connected, tls, "Maximum (30) redirects followed"},
                301, 0.01, 0.03),
       Stage::kAnswer, Ending::kOther, Family::kIPv4},
  };
  const Check resolves = Transfer(
      "http://www.example.com/", 0,
      {"  Trying 192.0.2.8:80...", "Connected to www.example.com (192.0.2.8) port 80 (#0)"}, 200,
      0.01, 0.01);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const report::Run run = RunOf({c.check, resolves});
    const report::RunFacts facts = report::FactsOf(run);
    const CheckFacts& f = facts.checks[0];
    EXPECT_EQ(report::StageName(c.stage), report::StageName(f.stage));
    EXPECT_EQ(report::EndingName(c.ending), report::EndingName(f.ending));
    EXPECT_EQ(report::FamilyName(c.family), report::FamilyName(f.family));
    EXPECT_EQ(report::CertificateWhyName(c.certificate), report::CertificateWhyName(f.certificate));
    EXPECT_EQ(c.ending == Ending::kCertificateRefused && c.certificate != CertificateWhy::kName
                  ? "CN=Corpnet Root O=Corpnet Ltd"
                  : "",
              f.issuer);
    const std::vector<std::string> issuers =
        f.issuer.empty() ? std::vector<std::string>{} : std::vector<std::string>{f.issuer};
    EXPECT_EQ(issuers, facts.refusedIssuers);
  }
}

// The addresses tried in order, each attempt's family, before any redirect; the family is the
// last attempt's, a redirect's included.
TEST(CheckFactsTest, EachAttemptsAddressAndFamily) {
  const CheckFacts f =
      report::FactsOf(Transfer("https://api.example/", 0,
                               {"  Trying [2001:db8::7]:443...", "  Trying 192.0.2.7:443...",
                                "Connected to api.example (192.0.2.7) port 443 (#0)",
                                "Issue another request to this URL: 'https://www.api.example/'",
                                "  Trying [2001:db8::9]:443..."},
                               200, 0.01, 0.03),
                      1, false);
  EXPECT_EQ((std::vector<std::string>{"2001:db8::7", "192.0.2.7"}), f.addressesTried);
  EXPECT_EQ((std::vector<Family>{Family::kIPv6, Family::kIPv4}), f.familiesTried);
  EXPECT_EQ(Family::kIPv6, f.family);
  EXPECT_EQ("www.api.example", f.redirectTo);
  EXPECT_EQ("example", f.owner.substr(f.owner.size() - 7));
}

// The route is libcurl's own account: the variable it names, and the proxy as its value names
// it (libcurl's default port where it names none); a check whose account names none among
// checks whose accounts do went directly, by no_proxy; with no variable set, "none set"; a log
// written before the accounts named a variable takes the run's variable for the scheme.
TEST(CheckFactsTest, TheRouteFromLibcurlsAccount) {
  const std::string usesHttps =
      "Uses proxy env variable https_proxy == 'http://u:***@proxy.example:3128'";
  const std::string usesHttp = "Uses proxy env variable http_proxy == 'http://[2001:db8::9]'";
  const auto ok = [](const std::string& url, std::vector<std::string> info) {
    return Transfer(url, 0, std::move(info), 200, 0.01, 0.03);
  };
  const std::vector<std::pair<std::string, std::string>> variables = {
      {"http_proxy", "http://[2001:db8::9]"},
      {"https_proxy", "http://u:***@proxy.example:3128"},
      {"no_proxy", ".corvane.com"}};
  // A check through the proxy among direct ones, and the near miss: one direct among proxied.
  const report::RunFacts facts = report::FactsOf(
      RunOf({ok("https://api.example/", {usesHttps}), ok("https://www.corvane.com/", {}),
             ok("http://www.example.com/", {usesHttp}), ok("https://tile.example/", {usesHttps})},
            variables));
  ASSERT_EQ(4u, facts.checks.size());
  EXPECT_EQ((report::Route{true, "proxy.example:3128", "https_proxy"}), facts.checks[0].route);
  EXPECT_EQ((report::Route{false, "", "no_proxy"}), facts.checks[1].route);
  EXPECT_EQ((report::Route{true, "[2001:db8::9]:1080", "http_proxy"}), facts.checks[2].route);
  EXPECT_EQ(facts.checks[0].route, facts.checks[3].route);
  EXPECT_EQ(".corvane.com", facts.noProxy);
  EXPECT_EQ(
      "proxy proxy.example:3128",
      report::CauseFactsOf(facts.checks[0])[static_cast<std::size_t>(report::FactKind::kRoute)]
          .value);
  EXPECT_EQ("direct", report::CauseFactsOf(
                          facts.checks[1])[static_cast<std::size_t>(report::FactKind::kRoute)]
                          .value);
  // No variable set.
  EXPECT_EQ((report::Route{false, "", "none set"}),
            report::FactsOf(RunOf({ok("https://api.example/", {})})).checks[0].route);
  // An older log: no account names a variable; the run's for the scheme stands for it.
  const report::RunFacts older =
      report::FactsOf(RunOf({ok("https://api.example/", {}), ok("http://www.example.com/", {})},
                            {{"https_proxy", "https://proxy.example"}}));
  EXPECT_EQ((report::Route{true, "proxy.example:443", "https_proxy"}), older.checks[0].route);
  EXPECT_EQ((report::Route{false, "", "none set"}), older.checks[1].route);
}

// Who answered, as a run tells it: one page (its status and size, or its digest where the log
// gives one) answering the hosts of many owners is a third host's; the same page of one owner's
// hosts is that owner's. One address that red names of many owners resolve to is a filter's
// answer for the names; the same address of one owner's hosts is that owner's.
TEST(CheckFactsTest, AThirdHostAnswersForManyOwners) {
  const auto page = [](const std::string& url, long long bytes, const std::string& digest = "") {
    Check c = Transfer(url, 0, {"  Trying 192.0.2.8:80..."}, 200, 0.01, 0.01);
    c.bytes = bytes;
    c.bodyDigest = digest;
    return c;
  };
  const auto thirdHost = [](const report::RunFacts& facts) {
    std::vector<bool> marked;
    for (const CheckFacts& f : facts.checks) {
      marked.push_back(f.answererIsThirdHost);
    }
    return marked;
  };
  // Near miss: one page size shared by two hosts of one owner, a third host's size of its own.
  EXPECT_EQ((std::vector<bool>{false, false, false}),
            thirdHost(report::FactsOf(
                RunOf({page("http://a.example.com/", 5120), page("http://b.example.com/", 5120),
                       page("http://c.example.org/", 4000)}))));
  // Three hosts of three owners, one page.
  EXPECT_EQ((std::vector<bool>{true, true, true, false}),
            thirdHost(report::FactsOf(RunOf(
                {page("http://a.example.com/", 5120), page("http://b.example.net/", 5120),
                 page("http://c.example.org/", 5120), page("http://d.example.org/", 4000)}))));
  // Near miss: the same size, another page by its digest.
  EXPECT_EQ((std::vector<bool>{false, false, false}),
            thirdHost(report::FactsOf(RunOf({page("http://a.example.com/", 5120, "aa"),
                                             page("http://b.example.net/", 5120, "bb"),
                                             page("http://c.example.org/", 5120, "cc")}))));
  EXPECT_EQ("third-host", report::CauseFactsOf(
                              report::FactsOf(RunOf({page("http://a.example.com/", 5120, "aa"),
                                                     page("http://b.example.net/", 5120, "aa"),
                                                     page("http://c.example.org/", 5120, "aa")}))
                                  .checks[0])[static_cast<std::size_t>(report::FactKind::kAnswerer)]
                              .value);

  const auto refused = [](const std::string& url) {
    return Transfer(url, 7,
                    {"  Trying 192.0.2.66:443...",
                     "connect to 192.0.2.66 port 443 failed: Connection refused"});
  };
  const report::RunFacts shared = report::FactsOf(
      RunOf({refused("https://a.example.com/"), refused("https://b.example.net/"),
             refused("https://c.example.org/"), page("http://d.example.org/", 4000)}));
  EXPECT_EQ(Ending::kNameSharedAddress, shared.checks[0].ending);
  EXPECT_EQ(Stage::kName, shared.checks[0].stage);
  EXPECT_EQ(Ending::kNameSharedAddress, shared.checks[2].ending);
  const report::RunFacts oneOwner = report::FactsOf(
      RunOf({refused("https://a.example.com/"), refused("https://b.example.com/"),
             refused("https://c.example.com/"), page("http://d.example.org/", 4000)}));
  EXPECT_EQ(Ending::kRefused, oneOwner.checks[0].ending);
}

// A name not found where other names resolve, and no answer where no name of the run resolves
// or the resolver gave up on it.
TEST(CheckFactsTest, ANameNotFoundOrNoAnswerAsTheRunTellsIt) {
  const Check notFound =
      Transfer("https://api.example/", 6, {"Could not resolve host: api.example"});
  const Check resolves =
      Transfer("http://www.example.com/", 0, {"  Trying 192.0.2.8:80..."}, 200, 0.01, 0.01);
  EXPECT_EQ(Ending::kNameNotFound, report::FactsOf(RunOf({notFound, resolves})).checks[0].ending);
  EXPECT_EQ(Ending::kNameNoAnswer, report::FactsOf(RunOf({notFound, notFound})).checks[0].ending);
  // Near miss: other names resolve, but this one failed only once the resolver's time ran out.
  Check gaveUp = notFound;
  gaveUp.totalSeconds = 5.0;
  EXPECT_EQ(Ending::kNameNoAnswer, report::FactsOf(RunOf({gaveUp, resolves})).checks[0].ending);
  gaveUp.totalSeconds = 3.9;
  EXPECT_EQ(Ending::kNameNotFound, report::FactsOf(RunOf({gaveUp, resolves})).checks[0].ending);
}

// The run's routes per address family, DNS servers and adapters as the machine lines give them;
// a log without the default-route line reads as not logged.
TEST(CheckFactsTest, TheRunsMachineFacts) {
  report::Run run = RunOf({});
  run.machine.dnsServers = "192.0.2.53, 2001:db8::53";
  run.machine.adapters = "lo (up, loopback, IPv4, IPv6); eth0 (up, IPv4)";
  run.machine.adaptersUp = 1;
  run.machine.defaultRouteV4 = "yes";
  run.machine.defaultRouteV6 = "no";
  const report::RunFacts facts = report::FactsOf(run);
  EXPECT_EQ(report::Known::kYes, facts.defaultRouteV4);
  EXPECT_EQ(report::Known::kNo, facts.defaultRouteV6);
  EXPECT_EQ((std::vector<std::string>{"192.0.2.53", "2001:db8::53"}), facts.dnsServers);
  EXPECT_EQ((std::vector<std::string>{"lo (up, loopback, IPv4, IPv6)", "eth0 (up, IPv4)"}),
            facts.adapters);
  EXPECT_EQ(1, facts.adaptersUp);
  run.machine.defaultRouteV6 = "unknown";
  EXPECT_EQ(report::Known::kUnknown, report::FactsOf(run).defaultRouteV6);
  const report::RunFacts older = report::FactsOf(RunOf({}));
  EXPECT_EQ(report::Known::kNotLogged, older.defaultRouteV4);
  EXPECT_EQ(report::Known::kNotLogged, older.defaultRouteV6);
  EXPECT_TRUE(older.dnsServers.empty());
}

// Every fact of a check, one per kind in FactKind order, each kind named once.
TEST(CheckFactsTest, CauseFactsAreOnePerKindInOrder) {
  const CheckFacts f = report::FactsOf(
      Transfer("https://www.corvane.com/", 0, {"  Trying 192.0.2.7:443..."}, 403, 0.01, 0.03), 1,
      false);
  const std::vector<report::Fact> facts = report::CauseFactsOf(f);
  ASSERT_EQ(report::kFactKinds, facts.size());
  std::set<std::string> names;
  for (std::size_t i = 0; i < facts.size(); ++i) {
    EXPECT_EQ(static_cast<report::FactKind>(i), facts[i].kind);
    names.insert(std::string(report::KindName(facts[i].kind)));
  }
  EXPECT_EQ(report::kFactKinds, names.size());
  EXPECT_EQ((std::vector<std::string>{"answer", "answered", "direct", "ipv4", "server", "403", "",
                                      "", "the maker", "https", "www.corvane.com", "page"}),
            [&] {
              std::vector<std::string> values;
              for (const report::Fact& fact : facts)
                values.push_back(fact.value);
              return values;
            }());
}

}  // namespace stages

}  // namespace
