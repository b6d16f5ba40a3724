// The report's diagnosis: each rule on a run made here, as the checker would log it, including
// the runs that would take the program's full 360 s for real (timeouts).
#include "report/diagnosis.h"
#include "report/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "report_views.h"
#include "shared/addresses.h"

namespace {

using report::Check;
using report::PresentedCertificate;
using report::Run;
using report::Verdict;

constexpr char kLogTime[] = "2026-12-15 07:06:11";

// Where no cause is found there is nothing to show for one: the diagnosis shows no evidence.
constexpr std::nullopt_t kNoEvidence = std::nullopt;

void Fail(Check& c, int code) {
  c.verdict = Verdict::kFailed;
  c.errorCode = code;
  c.httpStatus = 0;
}

// A certificate refused for `reason`, sent by `host` with an authority above it.
void Refuse(Check& c, const std::string& host, const std::string& issuer, const std::string& org,
            const std::string& reason, const std::string& from = "2026-12-14 00:00:00 UTC",
            const std::string& to = "2027-12-14 00:00:00 UTC") {
  Fail(c, 60);
  c.chain = {PresentedCertificate{0, host, "-", issuer, org, from, to},
             PresentedCertificate{1, issuer, org, issuer, org, from, to}};
  c.failedDepth = reason.find("self-signed") != std::string::npos ? 1 : 0;
  c.verifyError = reason;
}

// libcurl's account of a connection that stood, in its own words.
std::vector<std::string> ConnectedTo(const std::string& host, const std::string& address,
                                     bool https) {
  const std::string port = https ? "443" : "80";
  return {"  Trying " + address + ":" + port + "...",
          "Connected to " + host + " (" + address + ") port " + port + " (#0)"};
}

// A handshake the server's side reset, in the words of each system's libcurl.
void ResetInHandshake(Check& c, const std::string& host, bool windowsWords) {
  Fail(c, 35);
  c.connectSeconds = 0;  // libcurl's figure for a transfer that failed in the handshake
  c.info = ConnectedTo(host, "192.0.2." + std::to_string(host.size()), true);
  c.info.push_back("TLSv1.3 (OUT), TLS handshake, Client hello (1):");
  c.info.push_back(windowsWords
                       ? "OpenSSL SSL_connect: SSL_ERROR_SYSCALL in connection to " + host + ":443 "
                       : "OpenSSL SSL_connect: Connection reset by peer in connection "
                         "to " +
                             host + ":443 ");
}

// A proxy's category filter that answers CONNECT for `refused` hosts with `status`, in libcurl's
// words, and tunnels the rest.
void RefuseTunnel(Check& c, const std::string& host, int status) {
  Fail(c, 56);
  c.info = {"  Trying 192.0.2.9:3128...",
            "Connected to proxy.corp.example (192.0.2.9) port 3128 (#0)",
            "Establish HTTP proxy tunnel to " + host + ":443",
            "CONNECT tunnel failed, response " + std::to_string(status)};
}

// A proxy that answers a plain-HTTP request sent through it with `status`, in libcurl's words: an
// answer, so the row stays green.
void ProxyAnswersRequest(Check& c, int status) {
  c.httpStatus = status;
  c.info = {"Uses proxy env variable http_proxy == 'http://proxy.corp.example:3128'",
            "  Trying 192.0.2.9:3128...",
            "Connected to proxy.corp.example (192.0.2.9) port 3128 (#0)"};
}

// A connection to `port` that the host's side refused (or, `refused` false, that got no
// answer), as libcurl logs it.
void RefuseConnection(Check& c, const std::string& host, int port, bool refused) {
  Fail(c, 7);
  c.connectSeconds = 0;
  const std::string address = "198.51.100." + std::to_string(host.size());
  c.info = {"  Trying " + address + ":" + std::to_string(port) + "...",
            "connect to " + address + " port " + std::to_string(port) +
                " failed: " + (refused ? "Connection refused" : "No route to host")};
}

// A check its own server answered, each with a page of its own size (one page for all is a
// sign-in page's).
void AnsweredByItsServer(Check& c, bool https, const std::string& host) {
  c.info = ConnectedTo(host, "203.0.113." + std::to_string(host.size()), https);
  c.bytes = 1000 + static_cast<long long>(host.size()) * 37 + (https ? 1 : 0);
}

// What makes advice unfit to send a customer as it stands, or empty: it must exist, speak no
// libcurl or OpenSSL, quote no code (a run of two digits or more standing alone: "60", "407"),
// leave no placeholder, and keep to two sentences.
std::string AdviceFault(const std::string& advice) {
  if (advice.empty()) {
    return "no advice";
  }
  std::string lower;
  for (const char ch : advice) {
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  for (const std::string word : {"curl", "ssl_", "openssl", "errno", "{", "}"}) {
    if (lower.find(word) != std::string::npos) {
      return "says \"" + word + "\"";
    }
  }
  // A digit joined to a name (backup1.corvane.com) is part of it; a full stop after one ends it.
  const auto joined = [&](std::size_t at, int step) {
    const auto alnum = [&](std::size_t k) {
      return k < advice.size() && std::isalnum(static_cast<unsigned char>(advice[k])) != 0;
    };
    return alnum(at) || (at < advice.size() && (advice[at] == '.' || advice[at] == '-') &&
                         alnum(at + static_cast<std::size_t>(step)));
  };
  for (std::size_t i = 0; i < advice.size();) {
    if (std::isdigit(static_cast<unsigned char>(advice[i])) == 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < advice.size() && std::isdigit(static_cast<unsigned char>(advice[end])) != 0) {
      ++end;
    }
    if (end - i >= 2 && !(i > 0 && joined(i - 1, -1)) && !joined(end, 1)) {
      return "quotes a number: " + advice.substr(i, end - i);
    }
    i = end;
  }
  std::size_t sentences = 0;
  for (std::size_t i = 0; i < advice.size(); ++i) {
    const bool stop = advice[i] == '.' || advice[i] == '!' || advice[i] == '?';
    sentences += stop && (i + 1 == advice.size() || advice[i + 1] == ' ') ? 1 : 0;
  }
  return sentences > 2 ? std::to_string(sentences) + " sentences" : "";
}

TEST(DiagnosisTest, AdviceFaultFindsWhatACustomerCannotUse) {
  struct Case {
    std::string advice;
    bool fit;
  };
  const Case kCases[] = {
      {"Ask your IT department to allow www.corvane.com, backup1.corvane.com.", true},
      {"Ask your IT department to allow preview22.corvane.com.", true},
      {"Turn Wi-Fi on. Then run the program again.", true},
      {"", false},
      {"Error 60: ask your IT department.", false},
      {"The proxy answered 407.", false},
      {"12 checks failed.", false},
      {"libcurl could not connect.", false},
      {"Ask IT about SSL_ERROR_SYSCALL.", false},
      {"Ask your IT department to allow {hosts}.", false},
      {"One. Two. Three.", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.fit, AdviceFault(c.advice).empty()) << c.advice << ": " << AdviceFault(c.advice);
  }
}

// A whole run as the checker logs it (the addresses, then the places), every check green until
// `change` (given each check, whether it is HTTPS, and its host) alters it.
Run MakeRun(const std::function<void(Check&, bool, const std::string&)>& change,
            const report::Machine& machine = {}) {
  Run run;
  run.startStamp = kLogTime;
  run.machine = machine;
  const auto add = [&](const std::string& name, const std::string& url, const std::string& host) {
    Check c;
    c.name = name;
    c.url = url;
    c.startStamp = kLogTime;
    c.verdict = Verdict::kSuccess;
    c.reported = true;
    c.errorCode = 0;
    c.httpStatus = 200;
    c.connectSeconds = 0.01;
    change(c, url.rfind("https://", 0) == 0, host);
    run.checks.push_back(c);
  };
  for (const std::string_view address : kConnectionTestAddresses) {
    add(std::string(address), std::string(address), HostOf(address));
  }
  run.tileTestReached = true;
  run.firstTileCheck = run.checks.size();
  for (const TilePlace& place : kTilePlaces) {
    add(std::string(place.name),
        "https://" + std::string(kTileServiceHost) + "/api/tiles/binary/stream/52.3/4.9/500/4",
        std::string(kTileServiceHost));
  }
  return run;
}

// The ids scripts key on, as the rules' table gives them; a new rule adds its own.
constexpr const char* kRuleIds[] = {"proxy-wants-sign-in",
                                    "filter-answers",
                                    "proxy-refuses-plain-http",
                                    "all-passed",
                                    "ca-bundle-missing",
                                    "proxy-certificate-refused",
                                    "proxy-refuses-makers",
                                    "proxy-refuses-owner",
                                    "proxy-refuses-every-https",
                                    "proxy-refuses-some-hosts",
                                    "proxy-wrong",
                                    "direct-blocked",
                                    "no-network",
                                    "no-connection",
                                    "no-name-resolves",
                                    "sign-in-page",
                                    "port-refused",
                                    "port-blocked",
                                    "clock-wrong",
                                    "tls-inspection",
                                    "some-hosts-inspected",
                                    "bundle-not-shipped",
                                    "issuer-unknown",
                                    "handshakes-cut",
                                    "dns-filter",
                                    "makers-names-not-found",
                                    "makers-blocked",
                                    "some-names-do-not-resolve",
                                    "tls-stalls",
                                    "timed-out"};

// Whether a composed id follows the grammar docs/report.md states: STAGE.ENDING.ANSWERER.SCOPE,
// each part one the document lists in its table of the grammar.
bool ComposedIdFollowsGrammar(const std::string& id, const std::string& documented) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t dot = id.find('.'); dot != std::string::npos; dot = id.find('.', start)) {
    parts.push_back(id.substr(start, dot - start));
    start = dot + 1;
  }
  parts.push_back(id.substr(start));
  if (parts.size() != 4 || documented.find("`STAGE.ENDING.ANSWERER.SCOPE`") == std::string::npos) {
    return false;
  }
  // An ending of an answer names its status: "status-403".
  const std::string ending = parts[1].rfind("status-", 0) == 0 ? "status-NNN" : parts[1];
  for (const std::string& part : {parts[0], ending, parts[2], parts[3]}) {
    if (documented.find("`" + part + "`") == std::string::npos) {
      return false;
    }
  }
  return true;
}

TEST(DiagnosisTest, EachRuleNamesItsCauseAndEvidence) {
  report::Machine plain;
  plain.dnsServers = "192.0.2.53";
  report::Machine systemProxy = plain;
  systemProxy.systemProxy =
      "proxy proxy.corp.example:8080; bypass <local>; configuration script none; automatic "
      "detection off";
  report::Machine envProxy = plain;
  envProxy.proxyVariables = {{"https_proxy", "http://u:***@proxy.bad.example:3128"}};
  report::Machine bothProxied = plain;
  bothProxied.proxyVariables = {{"http_proxy", "http://proxy.corp.example:3128"},
                                {"https_proxy", "http://proxy.corp.example:3128"}};
  report::Machine httpProxied = plain;
  httpProxied.proxyVariables = {{"http_proxy", "http://proxy.corp.example:3128"}};
  report::Machine httpsProxy = plain;
  httpsProxy.proxyVariables = {{"https_proxy", "https://proxy.corp.example:8443"}};
  report::Machine script = plain;
  script.systemProxy =
      "proxy none; bypass <local>;*.corp; configuration script "
      "http://wpad.corp.example/proxy.pac?***; automatic detection off";
  report::Machine offline = plain;
  offline.defaultRoute = "no";
  offline.adaptersUp = 0;
  offline.adapters = "lo (down, loopback)";
  report::Machine noRoute = plain;
  noRoute.defaultRoute = "no";
  noRoute.adaptersUp = 1;
  noRoute.adapters = "lo (up, loopback, IPv4); Wi-Fi (up, IPv4)";
  report::Machine edited = plain;
  edited.caBundle = {
      "cacert.pem",         true, 180000, 120, "2019-06-01 00:00:00 UTC", std::string(64, 'e'),
      std::string(64, 'a'), 19.5};
  report::Machine shipped = edited;
  shipped.caBundle.sha256 = shipped.caBundle.shippedSha256;
  report::Machine detect = plain;
  detect.systemProxy = "proxy none; bypass none; configuration script none; automatic detection on";
  const auto refusedTo407 = [](Check& c) {
    Fail(c, 56);
    c.info = {"Establish HTTP proxy tunnel to x:443", "CONNECT tunnel failed, response 407"};
  };
  const auto ownProxyCa = [](Check& c) {
    Fail(c, 60);
    c.proxyChain = {PresentedCertificate{0, "proxy.corp.example", "-", "Own Proxy CA",
                                         "Proxy Maker Ltd", "2026-12-14 00:00:00 UTC",
                                         "2027-12-14 00:00:00 UTC"}};
    c.proxyFailedDepth = 0;
    c.proxyVerifyError = "unable to get local issuer certificate";
  };
  struct Case {
    std::string name;
    std::function<void(Check&, bool, const std::string&)> change;
    report::Machine machine;
    std::string sentence;                 // how the sentence starts
    std::optional<std::string> evidence;  // a piece of one evidence line, or kNoEvidence
    std::vector<std::string> also = {};
    std::string tempting = "";  // a cause that must not be named, as the cause or "also"
  };
  const std::string portal = "login.guest-wifi.example";
  const auto makersAt = [](const std::string& address) {
    return [address](Check& c, bool https, const std::string& host) {
      if (IsMakersHost(host)) {
        Fail(c, 7);
        c.info = {"  Trying " + address + ":443...",
                  "connect to " + address + " port 443 failed: Connection refused"};
      } else {
        c.info = ConnectedTo(host, "203.0.113." + std::to_string(host.size()), https);
      }
    };
  };
  const std::vector<Case> kCases =
      {
          {"all green", [](Check&, bool, const std::string&) {}, plain, "All checks passed",
           "21 of 21 checks green"},
          {"a proxy that wants a sign-in: tunnels refused, plain HTTP rows green with 407",
           [&](Check& c, bool https, const std::string&) {
             if (https) {
               refusedTo407(c);
             } else {
               c.httpStatus = 407;
             }
           },
           bothProxied,
           "The proxy proxy.corp.example:3128 wants a sign-in (407), which this program cannot "
           "give: no check gets through it.",
           "17 HTTPS checks: the proxy answered 407 to CONNECT"},
          {"a proxy for plain HTTP that wants a sign-in, every row green: before all passed",
           [](Check& c, bool https, const std::string&) {
             if (!https)
               c.httpStatus = 407;
           },
           httpProxied, "The proxy proxy.corp.example:3128 wants a sign-in (407)",
           "4 HTTP checks: the proxy answered 407 (the rows stay green)"},
          {"a proxy that refuses every plain-HTTP request with 403, every row green",
           [](Check& c, bool https, const std::string&) {
             if (!https)
               ProxyAnswersRequest(c, 403);
           },
           httpProxied,
           "The proxy proxy.corp.example:3128 refuses every plain-HTTP request with 403",
           "4 HTTP checks: the proxy answered 403 to the request (the rows stay green)"},
          {"near miss: a proxy that answers 407 to one host only",
           [&](Check& c, bool, const std::string& host) {
             if (host == "api.corvane.com")
               refusedTo407(c);
           },
           bothProxied, "No single cause found: see the red checks #6.", kNoEvidence},
          {"an HTTPS proxy with its own authority: the proxy, never TLS inspection",
           [&](Check& c, bool https, const std::string&) {
             if (https)
               ownProxyCa(c);
           },
           httpsProxy,
           "The HTTPS proxy proxy.corp.example:8443 is not trusted: its certificate is issued by "
           "CN=Own Proxy CA O=Proxy Maker Ltd",
           "17 HTTPS checks: the proxy's certificate is issued by CN=Own Proxy CA O=Proxy Maker "
           "Ltd"},
          {"near miss: one check's proxy certificate refused",
           [&](Check& c, bool, const std::string& host) {
             if (host == "api.corvane.com")
               ownProxyCa(c);
           },
           httpsProxy, "No single cause found: see the red checks #6.", kNoEvidence},
          {"direct traffic refused, the proxy found by a configuration script",
           [](Check& c, bool, const std::string&) { Fail(c, 7); }, script,
           "Direct connections are blocked; this computer finds its proxy by a configuration "
           "script "
           "(http://wpad.corp.example/proxy.pac?***), which this program does not use.",
           "system proxy settings: proxy none; bypass <local>;*.corp; configuration script"},
          {"direct traffic refused, the proxy found by automatic detection",
           [](Check& c, bool, const std::string&) { Fail(c, 7); }, detect,
           "Direct connections are blocked; this computer finds its proxy by automatic detection",
           "21 checks: no connection (refused or unreachable) (code 7)"},
          {"near miss: a configuration script, and only the maker's hosts refused",
           [](Check& c, bool, const std::string& host) {
             if (IsMakersHost(host))
               Fail(c, 7);
           },
           script, "The maker's own services are blocked", "red: www.corvane.com"},
          {"no cacert.pem",
           [](Check& c, bool https, const std::string&) {
             if (https)
               Fail(c, 77);
           },
           plain, "cacert.pem was not found",
           "17 checks: `cacert.pem` is missing or unreadable in the working directory (code 77)"},
          {"a cacert.pem that is there but does not load",
           [](Check& c, bool https, const std::string&) {
             if (https)
               Fail(c, 77);
           },
           edited,
           "cacert.pem is there but cannot be loaded: it is damaged or was edited.",
           "CA bundle cacert.pem: 180000 bytes, 120 certificates, SHA-256 eeee",
           {},
           "not found"},
          {"inspected TLS",
           [](Check& c, bool https, const std::string& host) {
             if (https) {
               Refuse(c, host, "Inspecting Proxy CA", "Example Security Ltd",
                      "self-signed certificate in certificate chain");
             }
           },
           plain, "TLS inspection by Example Security Ltd (Inspecting Proxy CA)",
           "issued by CN=Inspecting Proxy CA O=Example Security Ltd"},
          {"near miss: every HTTPS name leads to one inspecting proxy: inspection, no DNS filter",
           [](Check& c, bool https, const std::string& host) {
             c.info = ConnectedTo(host, https ? "192.0.2.44" : "203.0.113.7", https);
             if (https) {
               Refuse(c, host, "Inspecting Proxy CA", "Example Security Ltd",
                      "self-signed certificate in certificate chain");
             }
           },
           plain,
           "TLS inspection by Example Security Ltd (Inspecting Proxy CA)",
           "issued by CN=Inspecting Proxy CA O=Example Security Ltd",
           {},
           "DNS filter"},
          {"only the maker's hosts inspected: inspection of some hosts, never blocked",
           [](Check& c, bool https, const std::string& host) {
             if (https && IsMakersHost(host)) {
               Refuse(c, host, "Inspecting Proxy CA", "Example Security Ltd",
                      "self-signed certificate in certificate chain");
             }
           },
           plain, "TLS inspection of some hosts by Example Security Ltd (Inspecting Proxy CA)",
           "HTTPS hosts sent certificates issued by CN=Inspecting Proxy CA O=Example Security Ltd"},
          // Products that put the host in the alternative names alone: the checker's line says the
          // certificate is for the host, whatever its common name.
          {"inspected TLS under one generic common name, the names for each host",
           [](Check& c, bool https, const std::string& host) {
             if (https) {
               Refuse(c, host, "Inspecting Proxy CA", "Example Security Ltd",
                      "self-signed certificate in certificate chain");
               c.chain[0].subjectName = "Example Security Inspected";
               c.coveredHost = host;
             }
           },
           plain,
           "TLS inspection by Example Security Ltd (Inspecting Proxy CA)",
           "13 HTTPS hosts sent certificates issued by CN=Inspecting Proxy CA O=Example Security "
           "Ltd",
           {},
           "sign-in"},
          {"only the maker's hosts inspected under one generic common name",
           [](Check& c, bool https, const std::string& host) {
             if (https && IsMakersHost(host)) {
               Refuse(c, host, "Inspecting Proxy CA", "Example Security Ltd",
                      "self-signed certificate in certificate chain");
               c.chain[0].subjectName = "Example Security Inspected";
               c.coveredHost = host;
             }
           },
           plain,
           "TLS inspection of some hosts by Example Security Ltd (Inspecting Proxy CA)",
           "HTTPS hosts sent certificates issued by CN=Inspecting Proxy CA O=Example Security Ltd",
           {},
           "blocked"},
          // A log of a checker that did not say the names of a refused chain: a generic common name
          // is no sign of another name.
          {"inspected TLS under one generic common name, the names not logged",
           [](Check& c, bool https, const std::string& host) {
             if (https) {
               Refuse(c, host, "Inspecting Proxy CA", "Example Security Ltd",
                      "self-signed certificate in certificate chain");
               c.chain[0].subjectName = "Example Security Inspected";
             }
           },
           plain,
           "TLS inspection by Example Security Ltd (Inspecting Proxy CA)",
           "13 HTTPS hosts sent certificates issued by CN=Inspecting Proxy CA O=Example Security "
           "Ltd",
           {},
           "sign-in"},
          // The certificate's common name is the host, its names are not: another name, as a
          // sign-in page's own certificate, never inspection.
          {"a sign-in page's page for plain HTTP, HTTPS shown a certificate for another name",
           [&](Check& c, bool https, const std::string& host) {
             if (https) {
               Refuse(c, host, "Guest WiFi CA", "-",
                      "self-signed certificate in certificate chain");
               c.wrongNameHost = host;
               c.certificateNames = "DNS:" + portal;
             }
             c.bytes = 4096;
           },
           plain,
           "A sign-in page holds this network's traffic, as guest networks do",
           "17 HTTPS checks red, shown a certificate for other names: DNS:login.guest-wifi.example",
           {},
           "TLS inspection"},
          {"near miss: one host with an authority of its own is not inspection",
           [](Check& c, bool, const std::string& host) {
             if (host == "backup2.corvane.com") {
               Refuse(c, host, "Other CA", "-", "unable to get local issuer certificate");
             }
           },
           plain, "No single cause found: see the red checks #5.", kNoEvidence},
          {"a block page for the maker's hosts",
           [](Check& c, bool, const std::string& host) {
             if (IsMakersHost(host))
               c.httpStatus = 403;
           },
           plain, "A filter answers for the maker's hosts with 403 instead of the servers",
           "13 checks green with HTTP 403"},
          {"one page for every site",
           [](Check& c, bool, const std::string&) {
             c.httpStatus = 451;
             c.bytes = 1234;
           },
           plain, "A filter answers for every site with 451",
           "one answer and one size: 1234 bytes"},
          // One 403 is that site's, no filter's: still a refusing answer, odd, that no cause
          // explains (its line says it), and never "All checks passed".
          {"near miss: one 403 is that site's",
           [](Check& c, bool, const std::string& host) {
             if (host == "api.corvane.com")
               c.httpStatus = 403;
           },
           plain,
           "No single cause found: see the odd checks #6.",
           kNoEvidence,
           {},
           "filter"},
          {"every HTTPS check refused, by different authorities: no inspection",
           [](Check& c, bool https, const std::string& host) {
             if (https) {
               Refuse(c, host, "CA of " + host, "Owner of " + host,
                      "unable to get local issuer certificate");
             }
           },
           plain,
           "Every HTTPS check: the certificate refused.",
           "17 checks: the TLS handshake or the server's certificate failed (code 60)",
           {},
           "inspection"},
          {"direct traffic refused, the system set to a proxy",
           [](Check& c, bool, const std::string&) { Fail(c, 7); }, systemProxy,
           "Direct connections are blocked; this computer is set to use proxy "
           "proxy.corp.example:8080",
           "system proxy settings: proxy proxy.corp.example:8080"},
          {"direct traffic refused, no proxy anywhere",
           [](Check& c, bool, const std::string&) { Fail(c, 7); }, plain,
           "No connection to any host",
           "21 checks: no connection (refused or unreachable) (code 7)"},
          {"the environment's proxy does not resolve",
           [](Check& c, bool https, const std::string&) {
             if (https)
               Fail(c, 5);
           },
           envProxy, "The proxy proxy.bad.example:3128 is wrong or down",
           "proxy variable https_proxy: http://u:***@proxy.bad.example:3128"},
          {"no name resolves", [](Check& c, bool, const std::string&) { Fail(c, 6); }, plain,
           "No name resolves", "DNS servers: 192.0.2.53"},
          {"no adapter up: no network, not the resolver",
           [](Check& c, bool, const std::string&) { Fail(c, 6); }, offline,
           "This computer has no network connection: no network adapter is up",
           "network: default route no, adapters up beyond loopback 0: lo (down, loopback)"},
          {"an adapter but no route out, every check refused: no network",
           [](Check& c, bool, const std::string&) { Fail(c, 7); }, noRoute,
           "This computer has no network connection: no route leads out of it",
           "21 of 21 checks red"},
          {"near miss: an adapter up with no default route while checks pass",
           [](Check&, bool, const std::string&) {}, noRoute, "All checks passed",
           "21 of 21 checks green"},
          {"two certificates not yet valid",
           [](Check& c, bool, const std::string& host) {
             if (host == "api.corvane.com" || host == "tile.openstreetmap.org") {
               Refuse(c, host, "CA of " + host, "-", "certificate is not yet valid",
                      "2027-06-01 00:00:00 UTC", "2028-06-01 00:00:00 UTC");
             }
           },
           plain, "This computer's clock is wrong: it is behind",
           "the log's time: 2026-12-15 07:06:11"},
          {"one expired certificate: that server's fault",
           [](Check& c, bool, const std::string& host) {
             if (host == "api.corvane.com") {
               Refuse(c, host, "CA", "-", "certificate has expired", "2024-01-01 00:00:00 UTC",
                      "2025-01-01 00:00:00 UTC");
             }
           },
           plain, "No single cause found: see the red checks #6.", kNoEvidence},
          {"the maker's hosts alone unreachable",
           [](Check& c, bool, const std::string& host) {
             if (IsMakersHost(host))
               Fail(c, 7);
           },
           plain, "The maker's own services are blocked: their connections get no answer",
           "red: www.corvane.com, www.corvane.net"},
          // The maker's names not found while every other name resolves: the name servers' answer,
          // not a block (the cell makers-blocked read it as before).
          {"the maker's host names not found, every other name resolving",
           [](Check& c, bool, const std::string& host) {
             if (IsMakersHost(host))
               Fail(c, 6);
           },
           plain,
           "The maker's host names are not found: the name servers answer that they do not exist, "
           "and every other name resolves: www.corvane.com",
           "13 checks: the host name could not be resolved (code 6): no such name",
           {},
           "blocked"},
          {"some names do not resolve, and one check timed out after connecting",
           [](Check& c, bool, const std::string& host) {
             if (host == "backup1.corvane.com" || host == "nominatim.openstreetmap.org")
               Fail(c, 6);
             if (host == "api.open-elevation.com") {
               Fail(c, 28);
               c.connectSeconds = 0.02;
             }
           },
           plain,
           "Some names do not resolve: backup1.corvane.com, nominatim.openstreetmap.org.",
           "DNS servers: 192.0.2.53",
           {"Timed out: api.open-elevation.com connected but did not "
            "answer in time."}},
          {"a sign-in page: plain HTTP sent to it, HTTPS shown its certificate, one address",
           [&](Check& c, bool https, const std::string& host) {
             c.info = ConnectedTo(host, "10.0.0.1", https);
             if (https) {
               Fail(c, 60);
               c.chain = {
                   PresentedCertificate{0, portal, "-", "Guest WiFi CA", "-",
                                        "2026-12-14 00:00:00 UTC", "2027-12-14 00:00:00 UTC"},
                   PresentedCertificate{1, "Guest WiFi CA", "-", "Guest WiFi CA", "-",
                                        "2026-12-14 00:00:00 UTC", "2027-12-14 00:00:00 UTC"}};
               c.failedDepth = 1;
               c.verifyError = "self-signed certificate in certificate chain";
             } else {
               c.info.push_back("Issue another request to this URL: 'http://" + portal +
                                "/login?from=x'");
             }
           },
           plain,
           "A sign-in page holds this network's traffic (login.guest-wifi.example)",
           "every name resolves to 10.0.0.1",
           {},
           "TLS inspection"},
          {"a sign-in page that answers plain HTTP with its page, HTTPS refused",
           [](Check& c, bool https, const std::string&) {
             if (https)
               Fail(c, 7);
             c.bytes = 5120;
           },
           plain, "A sign-in page holds this network's traffic, as guest networks do",
           "4 HTTP checks answered with one page: HTTP 200, 5120 bytes"},
          {"near miss: HTTPS refused while plain HTTP pages differ: no sign-in page",
           [](Check& c, bool https, const std::string& host) {
             if (https)
               Fail(c, 7);
             c.bytes = static_cast<long long>(host.size());
           },
           plain,
           "Every HTTPS check: no answer from anyone.",
           "17 checks: no connection (refused or unreachable) (code 7)",
           {},
           "sign-in"},
          {"near miss: one plain-HTTP check redirected elsewhere is no sign-in page or filter",
           [&](Check& c, bool https, const std::string& host) {
             c.info = ConnectedTo(host, "203.0.113.9", https);
             if (host == "www.google.com")
               c.info.push_back("Issue another request to this URL: 'http://" + portal + "/'");
           },
           plain,
           "No single cause found: see the odd checks #1.",
           kNoEvidence,
           {},
           "sign-in"},
          {"a filter that redirects the maker's hosts to its own page",
           [](Check& c, bool, const std::string& host) {
             if (IsMakersHost(host)) {
               c.info = {"Issue another request to this URL: 'http://block.filter.example/denied'"};
             }
           },
           plain, "A filter answers for the maker's hosts with a redirect to block.filter.example",
           "13 checks green after a redirect to block.filter.example"},
          {"near miss: the maker's hosts redirected within their own domains",
           [](Check& c, bool, const std::string& host) {
             if (IsMakersHost(host)) {
               c.info = {"Issue another request to this URL: 'https://corvane.com/home'",
                         "Issue another request to this URL: 'https://www.corvane.net/'"};
             }
           },
           plain,
           "All checks passed",
           "21 of 21 checks green",
           {},
           "filter"},
          {"a DNS sinkhole: the names of several owners lead to one address that refuses",
           [&](Check& c, bool https, const std::string& host) {
             makersAt("192.0.2.66")(c, https, host);
             if (host == "api.open-elevation.com" || host == "server.arcgisonline.com") {
               Fail(c, 7);
               c.info = {"  Trying 192.0.2.66:443..."};
             }
           },
           plain,
           "A DNS filter answers for 11 names with one address, 192.0.2.66: www.corvane.com",
           "11 names resolve to 192.0.2.66",
           {},
           "blocked"},
          {"a DNS filter that answers with 0.0.0.0",
           [](Check& c, bool https, const std::string& host) {
             c.info = ConnectedTo(host, "203.0.113.7", https);
             if (host == "nominatim.openstreetmap.org") {
               Fail(c, 7);
               c.info = {"  Trying 0.0.0.0:443...", "connect to 0.0.0.0 port 443 failed"};
             }
           },
           plain, "A DNS filter answers for 1 name with 0.0.0.0, which leads nowhere",
           "1 name resolves to 0.0.0.0"},
          {"near miss: the maker's hosts share one address that refuses: theirs, no DNS filter",
           makersAt("192.0.2.66"),
           plain,
           "The maker's own services are blocked",
           "red: www.corvane.com",
           {},
           "DNS filter"},
          {"near miss: sites of several owners share an address, one of them red",
           [](Check& c, bool https, const std::string& host) {
             c.info = ConnectedTo(host, "151.101.1.1", https);
             if (host == "server.arcgisonline.com")
               Fail(c, 7);
           },
           plain,
           "No single cause found: see the red checks #17.",
           kNoEvidence,
           {},
           "DNS filter"},
          {"handshakes cut by name: the maker's hosts reset after connecting, in either system's "
           "words",
           [](Check& c, bool https, const std::string& host) {
             if (https && IsMakersHost(host))
               ResetInHandshake(c, host, host.size() % 2 == 0);
           },
           plain,
           "A filter cuts the TLS handshakes of www.corvane.com, www.corvane.net",
           "13 checks: the TLS handshake or the server's certificate failed (code 35): connected, "
           "reset",
           {},
           "blocked"},
          {"near miss: one host's handshake reset is that server's",
           [](Check& c, bool, const std::string& host) {
             if (host == "api.corvane.com")
               ResetInHandshake(c, host, false);
           },
           plain,
           "No single cause found: see the red checks #6.",
           kNoEvidence,
           {},
           "cuts"},
          {"near miss: every HTTPS handshake reset: nothing tells a name apart",
           [](Check& c, bool https, const std::string& host) {
             c.bytes = static_cast<long long>(host.size());  // each site its own page
             if (https)
               ResetInHandshake(c, host, false);
           },
           plain,
           "Every HTTPS check: the TLS handshake cut after the connection stood.",
           "17 checks: the TLS handshake or the server's certificate failed (code 35)",
           {},
           "cuts"},
          {"a TLS handshake that stalls after connecting",
           [](Check& c, bool, const std::string& host) {
             if (host == "api.corvane.com") {
               Fail(c, 28);
               c.connectSeconds = 0;
               c.info = ConnectedTo(host, "192.0.2.80", true);
               c.info.push_back("TLSv1.3 (OUT), TLS handshake, Client hello (1):");
               c.info.push_back("SSL connection timeout");  // the connection's limit
             }
           },
           plain,
           "The TLS handshake stalls after connecting to api.corvane.com",
           "1 check: a time limit ran out: no connection in 20 s, 30 s silent or 360 s in all "
           "(code "
           "28): connected, the TLS handshake never finished",
           {},
           "Timed out"},
          {"a server that connected and never sent a first byte",
           [](Check& c, bool, const std::string& host) {
             if (host == "a.tile.openstreetmap.org") {
               Fail(c, 28);
               c.connectSeconds = 0.02;
               c.preTransferSeconds = 0.02;
               c.info = ConnectedTo(host, "192.0.2.81", false);
               c.info.push_back(
                   "Operation too slow. Less than 1 bytes/sec transferred the last 30 seconds");
             }
           },
           plain,
           "Timed out: a.tile.openstreetmap.org connected but did not answer in time.",
           "1 check: a time limit ran out: no connection in 20 s, 30 s silent or 360 s in all "
           "(code "
           "28): connected, the first byte never came",
           {},
           "stalls"},
          {"an answer that began and then stalled",
           [](Check& c, bool, const std::string& host) {
             if (host == "a.tile.openstreetmap.org") {
               Fail(c, 28);
               c.connectSeconds = 0.02;
               c.preTransferSeconds = 0.02;
               c.startTransferSeconds = 0.1;
               c.info = ConnectedTo(host, "192.0.2.81", false);
               c.info.push_back(
                   "Operation too slow. Less than 1 bytes/sec transferred the last 30 seconds");
             }
           },
           plain,
           "Timed out: a.tile.openstreetmap.org connected but did not answer in time.",
           "1 check: a time limit ran out: no connection in 20 s, 30 s silent or 360 s in all "
           "(code "
           "28): connected, the answer began and then stalled or ran too long",
           {},
           "stalls"},
          {"near miss: a time-out after the handshake ended is the server's",
           [](Check& c, bool, const std::string& host) {
             if (host == "api.corvane.com") {
               Fail(c, 28);
               c.connectSeconds = 0.02;
               c.info = ConnectedTo(host, "192.0.2.80", true);
               c.info.push_back("SSL connection using TLSv1.3 / TLS_AES_256_GCM_SHA384");
             }
           },
           plain,
           "Timed out: api.corvane.com connected but did not answer in time.",
           "1 check: a time limit ran out: no connection in 20 s, 30 s silent or 360 s in all "
           "(code 28)",
           {},
           "stalls"},
          {"near miss: a time-out before any connection stood",
           [](Check& c, bool, const std::string& host) {
             if (host == "api.corvane.com") {
               Fail(c, 28);
               c.connectSeconds = 0;
               c.info = {"  Trying 192.0.2.80:443..."};
             }
           },
           plain,
           "No single cause found: see the red checks #6.",
           kNoEvidence,
           {},
           "stalls"},
          // Public authorities the shipped bundle holds: a fresh copy of it helps.
          {"an edited cacert.pem: hosts of different authorities refused for want of their issuer",
           [](Check& c, bool, const std::string& host) {
             if (host == "api.corvane.com") {
               Refuse(c, host, "ISRG Root X1", "Internet Security Research Group",
                      "unable to get local issuer certificate");
             }
             if (host == "tile.openstreetmap.org") {
               Refuse(c, host, "DigiCert Global Root G2", "DigiCert Inc",
                      "unable to get local issuer certificate");
             }
           },
           edited,
           "cacert.pem is not the one this program came with (old or edited): api.corvane.com, "
           "tile.openstreetmap.org",
           "CA bundle cacert.pem: 120 certificates, newest valid from 2019-06-01 00:00:00 UTC"},
          // Authorities the shipped bundle lacks: a fresh copy would refuse them too.
          {"near miss: an edited cacert.pem, and authorities the shipped bundle lacks",
           [](Check& c, bool, const std::string& host) {
             if (host == "api.corvane.com" || host == "tile.openstreetmap.org") {
               Refuse(c, host, "Root of " + host, "-", "unable to get local issuer certificate");
             }
           },
           edited,
           "The certificates of api.corvane.com, tile.openstreetmap.org come from authorities this "
           "program does not know: neither cacert.pem here nor the one it came with holds them.",
           "the bundle this program ships does not hold CN=Root of api.corvane.com O=-, CN=Root of "
           "tile.openstreetmap.org O=- either",
           {},
           "is not the one"},
          {"near miss: the same refusals with the shipped cacert.pem",
           [](Check& c, bool, const std::string& host) {
             if (host == "api.corvane.com" || host == "tile.openstreetmap.org") {
               Refuse(c, host, "Root of " + host, "-", "unable to get local issuer certificate");
             }
           },
           shipped,
           "2 hosts (api.corvane.com, tile.openstreetmap.org): the certificate refused; every "
           "other TLS handshake ends.",
           "2 checks: the TLS handshake or the server's certificate failed (code 60)",
           {},
           "cacert.pem"},
          {"near miss: an edited cacert.pem and one authority over several hosts: inspection",
           [](Check& c, bool https, const std::string& host) {
             if (https && IsMakersHost(host)) {
               Refuse(c, host, "Inspecting Proxy CA", "Example Security Ltd",
                      "unable to get local issuer certificate");
             }
           },
           edited,
           "TLS inspection of some hosts by Example Security Ltd",
           "HTTPS hosts sent certificates issued by CN=Inspecting Proxy CA O=Example Security Ltd",
           {},
           "cacert.pem"},
          {"a proxy's category filter refuses the maker's hosts with 403 and tunnels the rest",
           [](Check& c, bool https, const std::string& host) {
             if (IsMakersHost(host))
               RefuseTunnel(c, host, 403);
             else
               AnsweredByItsServer(c, https, host);
           },
           bothProxied,
           "The proxy proxy.corp.example:3128 refuses the maker's hosts with 403 to CONNECT: "
           "www.corvane.com, www.corvane.net",
           "13 HTTPS checks: the proxy answered 403 to CONNECT",
           {},
           "The maker's own services are blocked"},
          {"a proxy that refuses every HTTPS host of one other owner",
           [](Check& c, bool https, const std::string& host) {
             if (https && host.ends_with("openstreetmap.org"))
               RefuseTunnel(c, host, 403);
             else
               AnsweredByItsServer(c, https, host);
           },
           bothProxied,
           "The proxy proxy.corp.example:3128 refuses the HTTPS hosts of openstreetmap.org with "
           "403 "
           "to CONNECT: nominatim.openstreetmap.org, tile.openstreetmap.org; every other check "
           "passes.",
           "2 HTTPS checks: the proxy answered 403 to CONNECT"},
          {"a proxy that refuses every HTTPS host",
           [](Check& c, bool https, const std::string& host) {
             if (https)
               RefuseTunnel(c, host, 403);
             else
               AnsweredByItsServer(c, https, host);
           },
           bothProxied,
           "The proxy proxy.corp.example:3128 refuses every HTTPS host with 403 to CONNECT",
           "17 HTTPS checks: the proxy answered 403 to CONNECT"},
          {"near miss: one host of another owner among the maker's, refused by the proxy",
           [](Check& c, bool https, const std::string& host) {
             if (IsMakersHost(host) || host == "nominatim.openstreetmap.org")
               RefuseTunnel(c, host, 403);
             else
               AnsweredByItsServer(c, https, host);
           },
           bothProxied,
           "The proxy proxy.corp.example:3128 refuses 10 hosts with 403 to CONNECT",
           "14 HTTPS checks: the proxy answered 403 to CONNECT",
           {},
           "maker's"},
          {"a firewall that refuses port 443 for every host; plain HTTP works",
           [](Check& c, bool https, const std::string& host) {
             if (https)
               RefuseConnection(c, host, 443, true);
             else
               AnsweredByItsServer(c, https, host);
           },
           plain, "Connections to port 443 are refused for every host; plain HTTP on port 80 works",
           "17 checks: no connection (refused or unreachable) (code 7)"},
          {"a firewall that drops port 443 for every host without a word; plain HTTP works",
           [](Check& c, bool https, const std::string& host) {
             if (https)
               RefuseConnection(c, host, 443, false);
             else
               AnsweredByItsServer(c, https, host);
           },
           plain,
           "Connections to port 443 get no answer from any host; plain HTTP on port 80 works",
           "17 checks: no connection (refused or unreachable) (code 7)"},
      };
  // Scripts key on the cause's id: one cause, one id, each documented where the desk reads.
  std::ifstream doc(std::string(SOURCE_DIR) + "/docs/report.md");
  const std::string documented{std::istreambuf_iterator<char>(doc), {}};
  ASSERT_FALSE(documented.empty());
  std::map<std::string, std::set<std::string>> idsOf;  // by how the sentence starts
  std::set<std::string> ids;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const report::Diagnosis d = report_test::Diagnose(MakeRun(c.change, c.machine));
    EXPECT_EQ(0u, d.sentence.rfind(c.sentence, 0)) << d.sentence;
    idsOf[c.sentence].insert(d.id);
    ids.insert(d.id);
    // A named pattern's id stands in report.md; a composed one is made by the grammar it states.
    if (d.causes.empty() || d.causes.front().named) {
      EXPECT_NE(std::string::npos, documented.find("`" + d.id + "`"))
          << d.id << " not in report.md";
    } else {
      EXPECT_TRUE(ComposedIdFollowsGrammar(d.id, documented)) << d.id;
    }
    const std::string shown = ::testing::PrintToString(d.evidence);
    if (!c.evidence) {
      EXPECT_TRUE(d.evidence.empty()) << shown;
    } else {
      ASSERT_FALSE(c.evidence->empty()) << "a row names the evidence it must show";
      EXPECT_TRUE(std::any_of(
          d.evidence.begin(), d.evidence.end(),
          [&](const std::string& line) { return line.find(*c.evidence) != std::string::npos; }))
          << *c.evidence << " not in " << shown;
    }
    EXPECT_EQ(c.also, d.also);
    EXPECT_EQ("", AdviceFault(d.advice)) << d.advice;
    if (!c.tempting.empty()) {
      EXPECT_EQ(std::string::npos, d.sentence.find(c.tempting)) << d.sentence;
      for (const std::string& also : d.also) {
        EXPECT_EQ(std::string::npos, also.find(c.tempting)) << also;
      }
    }
  }
  for (const auto& [sentence, its] : idsOf) {
    EXPECT_EQ(1u, its.size()) << sentence << ": " << ::testing::PrintToString(its);
  }
  // Every rule has a case here, some case finds no cause, and some get composed causes.
  for (const char* id : kRuleIds) {
    EXPECT_EQ(1u, ids.count(id)) << id;
  }
  EXPECT_EQ(1u, ids.count("no-single-cause"));
  EXPECT_GT(ids.size(), std::size(kRuleIds) + 1) << ::testing::PrintToString(ids);
}

// The causes as a grid: where the checks stopped, who answered, and which checks. Each cell that
// can occur gets a run made for it; its cause names the answerer and the scope, and no
// neighbouring cell's cause is named, as the cause or "also". The near misses stand one host (or
// one issuer, one portal) off a scope and fall into the neighbouring cell.
//
// Cells that cannot occur, and why:
// - the proxy refusing one port while another works: through a proxy every check connects to the
//   proxy's own port, so no server port is reached to be closed;
// - nobody answering on one port for the maker's hosts alone: a firewall that tells hosts apart is
//   a filter by host, the cell "the maker's hosts blocked" (makers-blocked), not a port;
// - the proxy refusing plain HTTP with a status to CONNECT: plain HTTP asks a proxy no CONNECT; its
//   status is the row's own (a green row, read by the filter rules);
// - a third host answering names for one scheme or port: a resolver answers names, whatever the
//   scheme asked for, so a DNS filter's scope is its names;
// - a sign-in page for some hosts: a portal holds every site until someone signs in; one that
//   sends some hosts to its own host is a filter's redirect (filter-answers);
// - inspection of plain HTTP: it has no certificate to replace;
// - the proxy's 407, or its own certificate, for some hosts: each is the proxy's for every check
//   sent through it; for some hosts only it is no cause (no-single-cause).
TEST(DiagnosisTest, GridOfStageAnswererAndScope) {
  report::Machine plain;
  report::Machine proxied;
  proxied.proxyVariables = {{"http_proxy", "http://proxy.corp.example:3128"},
                            {"https_proxy", "http://proxy.corp.example:3128"}};
  struct Scope {
    std::string name;
    std::function<bool(bool, const std::string&)> in;  // given HTTPS or not, and the host
  };
  const Scope kMakers = {"the maker's hosts",
                         [](bool, const std::string& host) { return IsMakersHost(host); }};
  const Scope kOneOwner = {"the HTTPS hosts of openstreetmap.org",
                           [](bool https, const std::string& host) {
                             return https && host.ends_with("openstreetmap.org");
                           }};
  const Scope kEveryHttps = {"every HTTPS host",
                             [](bool https, const std::string&) { return https; }};
  const Scope kEveryHttp = {"every plain-HTTP host",
                            [](bool https, const std::string&) { return !https; }};
  const Scope kEveryHttpButOne = {
      "every plain-HTTP host but one",
      [](bool https, const std::string& host) { return !https && host != "www.google.com"; }};
  const Scope kOneHost = {
      "one host", [](bool, const std::string& host) { return host == "server.arcgisonline.com"; }};
  const Scope kOneShortOfEvery = {"every HTTPS host but one",
                                  [](bool https, const std::string& host) {
                                    return https && host != "server.arcgisonline.com";
                                  }};
  const Scope kMakersAndOneOther = {
      "the maker's hosts and one other", [](bool, const std::string& host) {
        return IsMakersHost(host) || host == "nominatim.openstreetmap.org";
      }};
  const Scope kEvery = {"every check", [](bool, const std::string&) { return true; }};
  const Scope kEveryButOne = {"every check but one", [](bool, const std::string& host) {
                                return host != "www.google.com";
                              }};
  report::Machine httpsProxy;
  httpsProxy.proxyVariables = {{"https_proxy", "https://proxy.corp.example:8443"}};
  struct Stage {
    std::string name;
    report::Machine machine;
    std::function<void(Check&, bool, const std::string&)> stop;
    // What the checks outside the scope meet; by default their own servers.
    std::function<void(Check&, bool, const std::string&)> pass = AnsweredByItsServer;
  };
  const Stage kTunnel403 = {
      "the proxy answers CONNECT with 403", proxied,
      [](Check& c, bool, const std::string& host) { RefuseTunnel(c, host, 403); }};
  const Stage kTunnel451 = {
      "the proxy answers CONNECT with 451", proxied,
      [](Check& c, bool, const std::string& host) { RefuseTunnel(c, host, 451); }};
  const Stage kRequest403 = {
      "the proxy answers a plain-HTTP request with 403", proxied,
      [](Check& c, bool, const std::string&) { ProxyAnswersRequest(c, 403); }};
  const Stage kServer403 = {"the server answers a plain-HTTP request with 403", plain,
                            [](Check& c, bool https, const std::string& host) {
                              AnsweredByItsServer(c, https, host);
                              c.httpStatus = 403;
                            }};
  const Stage kRefused = {"connection refused, nobody answers", plain,
                          [](Check& c, bool https, const std::string& host) {
                            RefuseConnection(c, host, https ? 443 : 80, true);
                          }};
  const Stage kUnreachable = {"connection unreachable, nobody answers", plain,
                              [](Check& c, bool https, const std::string& host) {
                                RefuseConnection(c, host, https ? 443 : 80, false);
                              }};
  // A third host answering for many names: the resolver gives one address for each, which
  // refuses the connection.
  const auto refusedAt = [](const std::string& address) {
    return [address](Check& c, bool https, const std::string&) {
      const std::string port = https ? "443" : "80";
      Fail(c, 7);
      c.connectSeconds = 0;
      c.info = {"  Trying " + address + ":" + port + "...",
                "connect to " + address + " port " + port + " failed: Connection refused"};
    };
  };
  const Stage kNowhere = {"the names resolve to 0.0.0.0", plain, refusedAt("0.0.0.0")};
  const Stage kSinkhole = {"the names resolve to one address that refuses", plain,
                           refusedAt("192.0.2.66")};
  // The same address, with the names outside the scope answered there: one shared server (a
  // CDN's), not a filter's.
  const Stage kSharedAddress = {"the names share one address, those outside the scope answered",
                                plain, refusedAt("192.0.2.66"),
                                [](Check& c, bool https, const std::string& host) {
                                  AnsweredByItsServer(c, https, host);
                                  c.info = ConnectedTo(host, "192.0.2.66", https);
                                }};
  // A sign-in page: plain HTTP redirected to its host (each check at its own size first, so
  // that only the redirect tells), HTTPS shown the portal's own certificate.
  const std::string portal = "login.guest-wifi.example";
  const auto signInAt = [](const std::function<std::string(const std::string&)>& portalOf) {
    return [portalOf](Check& c, bool https, const std::string& host) {
      if (https) {
        Refuse(c, host, "Guest WiFi CA", "-", "self-signed certificate in certificate chain");
        c.wrongNameHost = host;
        c.certificateNames = "DNS:" + portalOf(host);
      } else {
        AnsweredByItsServer(c, https, host);
        c.info.push_back("Issue another request to this URL: 'http://" + portalOf(host) +
                         "/login?from=x'");
      }
    };
  };
  const Stage kSignIn = {"a sign-in page answers", plain,
                         signInAt([&](const std::string&) { return portal; })};
  const Stage kTwoPortals = {
      "two sign-in hosts answer", plain, signInAt([&](const std::string& host) {
        return host == "www.google.com" ? std::string("login.other-wifi.example") : portal;
      })};
  // Certificates made for each host under one inspecting authority, or under two.
  const auto inspectedBy = [](const std::function<std::string(const std::string&)>& issuerOf) {
    return [issuerOf](Check& c, bool https, const std::string& host) {
      if (!https) {
        AnsweredByItsServer(c, https, host);
        return;
      }
      Refuse(c, host, issuerOf(host), "Example Security Ltd",
             "self-signed certificate in certificate chain");
      c.coveredHost = host;
    };
  };
  const Stage kInspected = {"certificates from one inspecting issuer", plain,
                            inspectedBy([](const std::string&) { return "Inspecting Proxy CA"; })};
  const Stage kTwoIssuers = {
      "certificates from two issuers", plain, inspectedBy([](const std::string& host) {
        return host.size() % 2 == 0 ? "Inspecting Proxy CA" : "Other Inspecting CA";
      })};
  // The same from an authority the table of inspecting products names: an antivirus on this
  // computer, a company's gateway; and one that shares a word with the antivirus alone.
  const auto inspectedAs = [](const std::string& issuer, const std::string& org) {
    return [issuer, org](Check& c, bool https, const std::string& host) {
      if (!https) {
        AnsweredByItsServer(c, https, host);
        return;
      }
      Refuse(c, host, issuer, org, "self-signed certificate in certificate chain");
      c.coveredHost = host;
    };
  };
  const Stage kAntivirus = {"certificates from an antivirus's authority", plain,
                            inspectedAs("avast! Web/Mail Shield Root", "avast! Web/Mail Shield")};
  const Stage kNamedByCommonName = {
      "certificates from an antivirus's authority, named by its common name alone", plain,
      inspectedAs("Kaspersky Anti-Virus Personal Root Certificate", "-")};
  const Stage kGateway = {"certificates from a company gateway's authority", plain,
                          inspectedAs("Zscaler Root CA", "Zscaler Inc.")};
  const Stage kSharesAWord = {"certificates from an authority that shares a word with a product",
                              plain, inspectedAs("Avast Root CA", "Avast Software s.r.o.")};
  const Stage kGatewayProxyCertificate = {
      "the HTTPS proxy's own certificate, from a company gateway's authority, refused", httpsProxy,
      [](Check& c, bool, const std::string&) {
        Fail(c, 60);
        c.proxyChain = {PresentedCertificate{0, "proxy.corp.example", "-", "Zscaler Root CA",
                                             "Zscaler Inc.", "2026-12-14 00:00:00 UTC",
                                             "2027-12-14 00:00:00 UTC"}};
        c.proxyFailedDepth = 0;
        c.proxyVerifyError = "unable to get local issuer certificate";
      }};
  const Stage kTunnel407 = {
      "the proxy answers CONNECT with 407", proxied,
      [](Check& c, bool, const std::string& host) { RefuseTunnel(c, host, 407); }};
  const Stage kProxyCertificate = {
      "the HTTPS proxy's own certificate refused", httpsProxy,
      [](Check& c, bool, const std::string&) {
        Fail(c, 60);
        c.proxyChain = {PresentedCertificate{0, "proxy.corp.example", "-", "Own Proxy CA",
                                             "Proxy Maker Ltd", "2026-12-14 00:00:00 UTC",
                                             "2027-12-14 00:00:00 UTC"}};
        c.proxyFailedDepth = 0;
        c.proxyVerifyError = "unable to get local issuer certificate";
      }};
  // A filter's block page: one status and one size for every check in the scope, or the status
  // with each site's own size.
  const Stage kBlockPage = {"a filter's page answers", plain,
                            [](Check& c, bool https, const std::string& host) {
                              AnsweredByItsServer(c, https, host);
                              c.httpStatus = 451;
                              c.bytes = 1234;
                            }};
  const Stage kServer451 = {"each server answers with 451 and its own page", plain,
                            [](Check& c, bool https, const std::string& host) {
                              AnsweredByItsServer(c, https, host);
                              c.httpStatus = 451;
                            }};
  struct Cell {
    const Stage& stage;
    const Scope& scope;
    std::string id;
    std::vector<std::string> named;  // the answerer and the scope, as the sentence says them
    std::string product = "";        // the inspecting product named, as its field gives it
    std::string advice = "";         // a part of the advice for that product's user
  };
  const std::string proxy = "The proxy proxy.corp.example:3128 refuses ";
  const Cell kCells[] = {
      {kTunnel403, kMakers, "proxy-refuses-makers", {proxy, "the maker's hosts", "with 403"}},
      {kTunnel451, kMakers, "proxy-refuses-makers", {proxy, "the maker's hosts", "with 451"}},
      {kTunnel403,
       kOneOwner,
       "proxy-refuses-owner",
       {proxy, "the HTTPS hosts of openstreetmap.org", "with 403"}},
      {kTunnel403,
       kEveryHttps,
       "proxy-refuses-every-https",
       {proxy, "every HTTPS host", "with 403"}},
      {kTunnel403,
       kOneHost,
       "proxy-refuses-some-hosts",
       {proxy, "one host with 403", "server.arcgisonline.com"}},
      {kTunnel403, kOneShortOfEvery, "proxy-refuses-some-hosts", {proxy, "12 hosts", "with 403"}},
      {kTunnel403, kMakersAndOneOther, "proxy-refuses-some-hosts", {proxy, "10 hosts", "with 403"}},
      {kRefused,
       kEveryHttps,
       "port-refused",
       {"Connections to port 443 are refused for every host", "plain HTTP on port 80 works"}},
      {kRefused,
       kEveryHttp,
       "port-refused",
       {"Connections to port 80 are refused for every host", "HTTPS on port 443 works"}},
      {kUnreachable,
       kEveryHttps,
       "port-blocked",
       {"Connections to port 443 get no answer from any host", "plain HTTP on port 80 works"}},
      {kRequest403,
       kEveryHttp,
       "proxy-refuses-plain-http",
       {"The proxy proxy.corp.example:3128 refuses every plain-HTTP request with 403",
        "HTTPS passes"}},
      // The proxy refusing all plain-HTTP hosts but one: the one it passed is no policy of
      // scheme, and each 403 may be a site's own, passed on; refusing answers all the same, which
      // the engine says (a composed cause).
      {kRequest403,
       kEveryHttpButOne,
       "answer.status-403.proxy.hosts",
       {"3 hosts (a.tile.openstreetmap.org", "answered 403; every other check is answered 2xx"}},
      // The same 403 from the servers themselves, with no proxy: each site's own answer.
      {kServer403,
       kEveryHttp,
       "answer.status-403.server.http",
       {"Every plain-HTTP check: answered 403; every other check is answered 2xx"}},
      // Nobody answering one port for all but one host is no port closed: each host is its own,
      // and the engine says what they share.
      {kRefused,
       kOneShortOfEvery,
       "connect.refused.nobody.hosts",
       {"12 hosts (", "the connection refused; every other check connects"}},
      // The maker's hosts refused by nobody: a block of the maker's hosts, no port.
      {kRefused, kMakers, "makers-blocked", {"The maker's own services are blocked"}},
      {kNowhere,
       kEvery,
       "dns-filter",
       {"A DNS filter answers for 17 names with 0.0.0.0, which leads nowhere"}},
      {kNowhere,
       kMakers,
       "dns-filter",
       {"A DNS filter answers for 9 names with 0.0.0.0, which leads nowhere", "www.corvane.com"}},
      {kSinkhole,
       kMakersAndOneOther,
       "dns-filter",
       {"A DNS filter answers for 10 names with one address, 192.0.2.66",
        "nominatim.openstreetmap.org"}},
      // Every name at one address that refuses, nothing answered: nothing tells the filter's
      // address from a network that lets nothing out.
      {kSinkhole, kEvery, "no-connection", {"No connection to any host"}},
      // The maker's names sharing one address that refuses: the sites of one owner often do.
      {kSinkhole, kMakers, "makers-blocked", {"The maker's own services are blocked"}},
      // One address whose other names are answered there: a shared server's, no filter's.
      {kSharedAddress,
       kMakersAndOneOther,
       "name.name-shared-address.nobody.hosts",
       {"10 hosts (", "names resolved to one address that many unrelated names share"}},
      {kSignIn,
       kEvery,
       "sign-in-page",
       {"A sign-in page holds this network's traffic (login.guest-wifi.example)",
        "it answers for every site"}},
      // Plain HTTP sent to two hosts, or one plain-HTTP host answered by its server: no one page
      // answers for all.
      {kTwoPortals,
       kEvery,
       "handshake.certificate-refused.nobody.https",
       {"Every HTTPS check: the certificate refused."}},
      {kSignIn,
       kEveryButOne,
       "handshake.certificate-refused.nobody.https",
       {"Every HTTPS check: the certificate refused."}},
      {kInspected,
       kEveryHttps,
       "tls-inspection",
       {"TLS inspection by Example Security Ltd (Inspecting Proxy CA)",
        "replaces the servers' certificates"}},
      {kInspected,
       kMakers,
       "some-hosts-inspected",
       {"TLS inspection of some hosts by Example Security Ltd (Inspecting Proxy CA)",
        "www.corvane.com", "other HTTPS hosts verify"}},
      // Two authorities: public sites' own, as far as the log tells; one host under one is that
      // host's.
      {kTwoIssuers,
       kEveryHttps,
       "handshake.certificate-refused.nobody.https",
       {"Every HTTPS check: the certificate refused."}},
      {kTwoIssuers,
       kMakers,
       "handshake.certificate-refused.nobody.makers",
       {"The maker's hosts (www.corvane.com",
        "the certificate refused; every other TLS handshake"}},
      {kInspected, kOneHost, "no-single-cause", {"No single cause found"}},
      // The inspecting product named from its authority, for every HTTPS host or some.
      {kAntivirus,
       kEveryHttps,
       "tls-inspection",
       {"TLS inspection by Avast Antivirus on this computer: its HTTPS scanning replaces the "
        "servers' certificates."},
       "Avast Antivirus",
       "a browser works because the system trusts Avast Antivirus, and this program does not. In "
       "Avast Antivirus's settings, turn off the scanning of secure (HTTPS) connections, or add "
       "www.corvane.com, "},
      {kAntivirus,
       kMakers,
       "some-hosts-inspected",
       {"TLS inspection of some hosts by Avast Antivirus on this computer: its HTTPS scanning "
        "replaces the certificates of www.corvane.com",
        "other HTTPS hosts verify"},
       "Avast Antivirus",
       "add www.corvane.com, www.corvane.net, backup1.corvane.com, backup2.corvane.com, "
       "api.corvane.com, tiles.corvane.com, elevation.corvane.com, preview.corvane.com, "
       "preview2.corvane.com as exceptions"},
      {kNamedByCommonName,
       kEveryHttps,
       "tls-inspection",
       {"TLS inspection by the antivirus Kaspersky Internet Security on this computer: its HTTPS "
        "scanning replaces the servers' certificates."},
       "Kaspersky Internet Security",
       "In Kaspersky Internet Security's settings"},
      {kGateway,
       kEveryHttps,
       "tls-inspection",
       {"TLS inspection by the company's Zscaler cloud gateway: it replaces the servers' "
        "certificates."},
       "Zscaler",
       "ask your IT department to exempt www.corvane.com, "},
      {kGateway,
       kMakers,
       "some-hosts-inspected",
       {"TLS inspection of some hosts by the company's Zscaler cloud gateway: it replaces the "
        "certificates of www.corvane.com"},
       "Zscaler",
       "preview2.corvane.com from the TLS inspection of Zscaler, so that they pass uninspected."},
      // A word shared with a product names no product: the issuer as the log gives it.
      {kSharesAWord,
       kEveryHttps,
       "tls-inspection",
       {"TLS inspection by Avast Software s.r.o. (Avast Root CA): something on this computer or "
        "network"},
       "",
       "if an antivirus on this computer scans secure (HTTPS) connections, turn that off in its "
       "settings or add www.corvane.com, "},
      {kGatewayProxyCertificate,
       kEveryHttps,
       "proxy-certificate-refused",
       {"The HTTPS proxy proxy.corp.example:8443, the company's Zscaler cloud gateway, is not "
        "trusted",
        "issued by CN=Zscaler Root CA O=Zscaler Inc."},
       "Zscaler",
       "Ask your IT department to add the certificate of the company's Zscaler cloud gateway to "
       "this computer's certificate store"},
      {kTunnel407,
       kEveryHttps,
       "proxy-wants-sign-in",
       {"The proxy proxy.corp.example:3128 wants a sign-in (407)",
        // Plain HTTP passes through the same proxy: only the HTTPS checks are held.
        "no HTTPS check gets through it"}},
      // 407 to all HTTPS checks but one: the proxy let one through without a sign-in.
      {kTunnel407,
       kOneShortOfEvery,
       "tunnel.tunnel-refused.proxy.hosts",
       {"12 hosts (", "the proxy refuses the tunnel; the other checks go through the proxy"}},
      {kProxyCertificate,
       kEveryHttps,
       "proxy-certificate-refused",
       {"The HTTPS proxy proxy.corp.example:8443 is not trusted",
        "issued by CN=Own Proxy CA O=Proxy Maker Ltd"}},
      {kProxyCertificate,
       kOneShortOfEvery,
       "handshake.certificate-refused.nobody.hosts",
       {"12 hosts (", "the certificate refused; every other TLS handshake ends"}},
      {kBlockPage, kEvery, "filter-answers", {"A filter answers for every site with 451"}},
      {kBlockPage,
       kMakers,
       "filter-answers",
       {"A filter answers for the maker's hosts with 451", "www.corvane.com"}},
      // The same status from each server, each with its own page: the sites' own answers.
      {kServer451, kEvery, "answer.status-451.server.every", {"Every check: answered 451."}},
  };
  std::set<std::string> gridIds;
  for (const Cell& cell : kCells) {
    gridIds.insert(cell.id);
  }
  // Each cell's summary, as the report shows it, held byte for byte to grid_expected.txt (written
  // anew with CONNCHECK_WRITE_EXPECTED=1 where a change means to change what a desk reads).
  std::string summaries;
  for (const Cell& cell : kCells) {
    SCOPED_TRACE(cell.stage.name + " / " + cell.scope.name + " -> " + cell.id);
    const report::Run run = MakeRun(
        [&](Check& c, bool https, const std::string& host) {
          if (cell.scope.in(https, host))
            cell.stage.stop(c, https, host);
          else
            cell.stage.pass(c, https, host);
        },
        cell.stage.machine);
    const report::Diagnosis d = report_test::Diagnose(run);
    summaries += "=== " + cell.stage.name + " / " + cell.scope.name + "\n" +
                 report::TextOfRun(report_test::ViewOf("grid", run), false);
    EXPECT_EQ(cell.id, d.id) << d.sentence;
    for (const std::string& part : cell.named) {
      EXPECT_NE(std::string::npos, d.sentence.find(part)) << part << " not in: " << d.sentence;
    }
    for (const std::string& other : gridIds) {
      if (other != cell.id) {
        EXPECT_EQ(0, std::count(d.alsoIds.begin(), d.alsoIds.end(), other)) << other;
      }
    }
    EXPECT_EQ("", AdviceFault(d.advice)) << d.advice;
    EXPECT_EQ(cell.product, d.product ? std::string(d.product->name) : "");
    EXPECT_NE(std::string::npos, d.advice.find(cell.advice)) << d.advice;
  }
  const std::string expectedFile = std::string(SOURCE_DIR) + "/test/report/grid_expected.txt";
  if (std::getenv("CONNCHECK_WRITE_EXPECTED") != nullptr) {
    std::ofstream(expectedFile, std::ios::binary) << summaries;
  }
  std::ifstream expected(expectedFile, std::ios::binary);
  const std::string kept{std::istreambuf_iterator<char>(expected),
                         std::istreambuf_iterator<char>()};
  EXPECT_TRUE(kept == summaries) << "the grid's summaries differ from " << expectedFile;
}

// A green run that is slow says why in one "Slow:" line under "All checks passed", from the phases
// the log gives; a run of normal phases, or one slow site, gets none.
TEST(DiagnosisTest, SlowGreenRunSaysWhy) {
  report::Machine bundle;
  bundle.caBundle.read = true;
  bundle.caBundle.loadMs = 1500;  // a slow disk: the bundle's part of each handshake
  report::Machine proxied;
  proxied.proxyVariables = {{"http_proxy", "http://proxy.corp.example:3128"},
                            {"https_proxy", "http://proxy.corp.example:3128"}};
  // Phases in seconds: connect, TLS beyond connect, wait beyond TLS.
  const auto phases = [](double connect, double tls, double wait) {
    return [=](Check& c, bool https, const std::string&) {
      c.connectSeconds = connect;
      c.preTransferSeconds = connect + (https ? tls : 0.001);
      c.startTransferSeconds = c.preTransferSeconds + wait;
      c.totalSeconds = c.startTransferSeconds + 0.1;
    };
  };
  struct Case {
    std::string name;
    std::function<void(Check&, bool, const std::string&)> change;
    report::Machine machine;
    std::string slow;  // a piece of the "Slow:" line, or empty: no such line
  };
  const Case kCases[] = {
      {"normal phases", phases(0.02, 0.05, 0.1), {}, ""},
      {"a long TLS phase",
       phases(0.02, 1.8, 0.1),
       {},
       "Slow: 17 of 17 checks spent a second or more in the TLS handshake beyond the CA bundle's"},
      {"near miss: a long TLS phase that the bundle's load explains", phases(0.02, 1.8, 0.1),
       bundle, ""},
      {"a first byte that waited",
       phases(0.02, 0.05, 2.5),
       {},
       "Slow: 21 of 21 checks waited a second or more for the first byte"},
      {"names slow to resolve",
       phases(1.2, 0.05, 0.1),
       {},
       "Slow: 21 of 21 checks took a second or more to resolve their names and connect"},
      {"a proxy's round trip", phases(1.2, 0.05, 0.1), proxied,
       "took a second or more to connect to the proxy proxy.corp.example:3128"},
      {"a fallback after failed first attempts",
       [&](Check& c, bool https, const std::string& host) {
         phases(1.1, 0.05, 0.1)(c, https, host);
         c.info = {"  Trying [2001:db8::7]:443...", "  Trying 192.0.2.7:443...",
                   "Connected to " + host + " (192.0.2.7) port 443 (#0)"};
       },
       {},
       "connected after a second or more, trying another address after the first failed"},
      {"near miss: one slow site is that site's",
       [&](Check& c, bool https, const std::string& host) {
         phases(0.02, 0.05, host == "api.corvane.com" ? 5.0 : 0.1)(c, https, host);
       },
       {},
       ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const report::Diagnosis d = report_test::Diagnose(MakeRun(c.change, c.machine));
    EXPECT_EQ("all-passed", d.id) << d.sentence;
    const auto slow = std::find_if(d.evidence.begin(), d.evidence.end(),
                                   [](const std::string& l) { return l.rfind("Slow: ", 0) == 0; });
    if (c.slow.empty()) {
      EXPECT_EQ(d.evidence.end(), slow) << *slow;
    } else {
      ASSERT_NE(d.evidence.end(), slow) << ::testing::PrintToString(d.evidence);
      EXPECT_NE(std::string::npos, slow->find(c.slow)) << *slow;
      EXPECT_EQ(1, std::count_if(d.evidence.begin(), d.evidence.end(),
                                 [](const std::string& l) { return l.rfind("Slow: ", 0) == 0; }));
    }
  }
}

// The odd checks and the causes the engine finds for them, with a near miss for each class: one
// host short of a scope, one page refused among answering ones, one slow check among fast ones,
// names not found for one host only. Each case names the cause it must give (a named pattern's
// id or a composed one), pieces of its sentence, the ids it must never give, and the slow line.
// For every case: each clause of each cause holds for every check it speaks of (read from the
// check's own facts, CauseFactsOf), and every odd check is explained, in the slow line, or on a
// line of its own; a run of green, fast, answering checks has no odd check at all.
TEST(DiagnosisTest, OddChecksAndTheirCausesWithNearMisses) {
  report::Machine proxied;
  proxied.proxyVariables = {{"http_proxy", "http://proxy.corp.example:3128"},
                            {"https_proxy", "http://proxy.corp.example:3128"}};
  // Phases in seconds: connect, then the TLS phase (HTTPS) or libcurl's own work (plain HTTP),
  // then the wait for the first byte.
  const auto phases = [](Check& c, bool https, double connect, double tls, double wait) {
    c.connectSeconds = connect;
    c.preTransferSeconds = connect + (https ? tls : 0.001);
    c.startTransferSeconds = c.preTransferSeconds + wait;
    c.totalSeconds = c.startTransferSeconds + 0.1;
  };
  const auto refused = [](Check& c, const std::string& host, bool https) {
    RefuseConnection(c, host, https ? 443 : 80, true);
  };
  struct Case {
    std::string name;
    std::function<void(Check&, bool, const std::string&)> change;
    report::Machine machine;
    std::string id;
    std::vector<std::string> said;              // pieces of the sentence
    std::vector<std::string> never;             // ids it must give neither as the cause nor "also"
    std::string slow = "";                      // a piece of the slow line, or empty: none
    std::vector<std::string> unexplained = {};  // pieces of the lines under the cause
    bool noneOdd = false;                       // no check is odd at all
  };
  // Sent on to `to` (its first redirect), and answered 200 there.
  const auto redirected = [](Check& c, bool https, const std::string& host, const std::string& to) {
    AnsweredByItsServer(c, https, host);
    c.info.push_back("Issue another request to this URL: 'https://" + to + "/'");
  };
  const std::set<std::string> kDiverted = {"www.google.com", "nominatim.openstreetmap.org",
                                           "api.open-elevation.com"};
  const Case kCases[] = {
      {"green, fast, answering checks: none is odd",
       [&](Check& c, bool https, const std::string& host) {
         AnsweredByItsServer(c, https, host);
         phases(c, https, 0.02, 0.05, 0.1);
       },
       {},
       "all-passed",
       {"All checks passed"},
       {}},
      // Names not found: the maker's hosts, one host short of them, one host only.
      {"the maker's names not found, every other name resolving",
       [](Check& c, bool, const std::string& host) {
         if (IsMakersHost(host))
           Fail(c, 6);
       },
       {},
       "makers-names-not-found",
       {"The maker's host names are not found", "every other name resolves",
        "preview2.corvane.com"},
       {"makers-blocked", "some-names-do-not-resolve", "no-name-resolves"}},
      {"near miss: one of the maker's hosts resolves",
       [](Check& c, bool, const std::string& host) {
         if (IsMakersHost(host) && host != "preview2.corvane.com")
           Fail(c, 6);
       },
       {},
       "some-names-do-not-resolve",
       {"Some names do not resolve: www.corvane.com"},
       {"makers-names-not-found", "makers-blocked"}},
      {"near miss: names not found for one host only",
       [](Check& c, bool, const std::string& host) {
         if (host == "www.corvane.net")
           Fail(c, 6);
       },
       {},
       "some-names-do-not-resolve",
       {"Some names do not resolve: www.corvane.net."},
       {"makers-names-not-found", "makers-blocked"}},
      // Connections refused: the maker's hosts, and one host short of them.
      {"the maker's hosts refuse connections",
       [&](Check& c, bool https, const std::string& host) {
         if (IsMakersHost(host))
           refused(c, host, https);
       },
       {},
       "makers-blocked",
       {"The maker's own services are blocked: their connections are refused"},
       {}},
      {"near miss: one of the maker's hosts connects",
       [&](Check& c, bool https, const std::string& host) {
         if (IsMakersHost(host) && host != "preview2.corvane.com")
           refused(c, host, https);
       },
       {},
       "connect.refused.nobody.hosts",
       {"8 hosts (www.corvane.com", "the connection refused", "every other check connects"},
       {"makers-blocked"}},
      // Refusing answers while the rows stay green: the tile requests, and one of them only.
      {"the tile requests answered 403 while the same host's page answers 200",
       [](Check& c, bool https, const std::string& host) {
         AnsweredByItsServer(c, https, host);
         if (c.name != c.url)  // a tile request is named by its place
           c.httpStatus = 403;
       },
       {},
       "answer.status-403.server.tiles",
       {"The application's tile requests (tiles.corvane.com): answered 403",
        "the same host's page answers 200"},
       {"all-passed", "filter-answers"}},
      {"near miss: one page refused among answering ones",
       [](Check& c, bool https, const std::string& host) {
         AnsweredByItsServer(c, https, host);
         if (c.name == "amsterdam")
           c.httpStatus = 403;
       },
       {},
       "no-single-cause",
       {"No single cause found: see the odd checks #18."},
       {"all-passed", "filter-answers"},
       "",
       {"tiles.corvane.com (amsterdam): answered HTTP 403"}},
      // Diverted answers: the hosts of several owners sent to one block page; a redirect that
      // stays with its owner is no diversion.
      {"hosts of several owners redirected to one block page of another owner",
       [&](Check& c, bool https, const std::string& host) {
         if (kDiverted.count(host) != 0) {
           redirected(c, https, host, "block.filter.example");
         } else {
           AnsweredByItsServer(c, https, host);
         }
       },
       {},
       "answer.redirect.server.hosts",
       {"3 hosts (www.google.com, nominatim.openstreetmap.org, api.open-elevation.com): "
        "redirected to another owner's host, block.filter.example, which answers in their place",
        "every other check is answered 2xx"},
       {"all-passed", "no-single-cause"}},
      {"near miss: hosts redirected within their own owner's domains are not odd",
       [&](Check& c, bool https, const std::string& host) {
         if (host == "nominatim.openstreetmap.org") {
           redirected(c, https, host, "www.openstreetmap.org");
         } else if (host == "www.google.com") {
           redirected(c, https, host, "consent.google.com");
         } else {
           AnsweredByItsServer(c, https, host);
         }
       },
       {},
       "all-passed",
       {"All checks passed"},
       {"answer.redirect.server.hosts"},
       "",
       {},
       true},
      // Slow checks: what they share (one proxy, one address family), or the phase alone.
      {"a proxy that holds each request a second",
       [&](Check& c, bool https, const std::string& host) {
         AnsweredByItsServer(c, https, host);
         phases(c, https, 0.01, 1.05, https ? 0.05 : 1.0);
       },
       proxied,
       "all-passed",
       {"All checks passed"},
       {},
       "Slow: 21 of 21 checks through the proxy proxy.corp.example:3128 were each slow by a second "
       "or more before their answer began"},
      {"the first reply of some HTTPS hosts held: the phase is what they share",
       [&](Check& c, bool https, const std::string& host) {
         AnsweredByItsServer(c, https, host);
         phases(c, https, 0.01, https && IsMakersHost(host) ? 1.1 : 0.05, 0.05);
       },
       {},
       "all-passed",
       {"All checks passed"},
       {},
       "Slow: 13 of 17 checks spent a second or more in the TLS handshake beyond the CA bundle's "
       "load"},
      {"IPv6 connections slow, IPv4 fast",
       [&](Check& c, bool https, const std::string& host) {
         const bool six = host.size() % 2 == 0;
         const std::string port = https ? "443" : "80";
         c.info = {
             six ? "  Trying [2001:db8::7]:" + port + "..." : "  Trying 192.0.2.7:" + port + "...",
             "Connected to " + host + " port " + port + " (#0)"};
         c.bytes = 1000 + static_cast<long long>(host.size());
         phases(c, https, six ? 1.3 : 0.02, 0.05, 0.05);
       },
       {},
       "all-passed",
       {"All checks passed"},
       {},
       "over IPv6 took a second or more to resolve their names and connect"},
      {"near miss: one slow check among fast ones",
       [&](Check& c, bool https, const std::string& host) {
         AnsweredByItsServer(c, https, host);
         phases(c, https, 0.02, host == "api.corvane.com" ? 1.5 : 0.05, 0.05);
       },
       {},
       "all-passed",
       {"All checks passed"},
       {},
       "",
       {"api.corvane.com: slow: a second or more in the TLS handshake"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const report::Run run = MakeRun(c.change, c.machine);
    const report::RunFacts facts = report::FactsOf(run);
    const report::Diagnosis d = report::Diagnose(facts);
    EXPECT_EQ(c.id, d.id) << d.sentence;
    for (const std::string& piece : c.said) {
      EXPECT_NE(std::string::npos, d.sentence.find(piece)) << piece << " not in: " << d.sentence;
    }
    for (const std::string& id : c.never) {
      EXPECT_NE(id, d.id);
      EXPECT_EQ(0, std::count(d.alsoIds.begin(), d.alsoIds.end(), id)) << id;
    }
    const std::string slow = d.slow ? d.slow->sentence : std::string();
    if (c.slow.empty()) {
      EXPECT_EQ("", slow);
    } else {
      EXPECT_NE(std::string::npos, slow.find(c.slow)) << slow;
      EXPECT_NE(d.evidence.end(), std::find(d.evidence.begin(), d.evidence.end(), slow));
    }
    ASSERT_EQ(c.unexplained.size(), d.unexplained.size())
        << ::testing::PrintToString(d.unexplained);
    for (std::size_t i = 0; i < c.unexplained.size(); ++i) {
      EXPECT_NE(std::string::npos, d.unexplained[i].find(c.unexplained[i])) << d.unexplained[i];
    }
    if (c.name.rfind("green, fast", 0) == 0 || c.noneOdd) {
      EXPECT_TRUE(d.odd.empty()) << ::testing::PrintToString(d.odd);
    }
    // Each clause holds for each check its cause speaks of, as the check's own facts say.
    std::vector<report::Cause> causes = d.causes;
    if (d.slow) {
      causes.push_back(*d.slow);
    }
    std::set<std::size_t> explained;
    for (const report::Cause& cause : causes) {
      EXPECT_LE(cause.facts.size(), 3u) << cause.id;
      for (const std::size_t number : cause.checks) {
        explained.insert(number);
        const std::vector<report::Fact> own = report::CauseFactsOf(facts.checks[number - 1]);
        for (const report::Fact& fact : cause.facts) {
          EXPECT_NE(own.end(), std::find(own.begin(), own.end(), fact))
              << cause.id << ": " << report::KindName(fact.kind) << " " << fact.value
              << " is not so for #" << number;
        }
      }
    }
    // Every odd check is explained, or stands on a line of its own under the cause.
    for (const std::size_t number : d.odd) {
      const report::CheckFacts& f = facts.checks[number - 1];
      EXPECT_TRUE(explained.count(number) != 0 ||
                  std::any_of(d.unexplained.begin(), d.unexplained.end(),
                              [&](const std::string& line) { return line.rfind(f.host, 0) == 0; }))
          << "#" << number << " " << f.host;
    }
  }
}

// Each cause names the checks it covers, the "also" lines' too; a later step lists the rest.
TEST(DiagnosisTest, NamesTheChecksItCovers) {
  const std::set<std::string> unresolved = {"backup1.corvane.com", "nominatim.openstreetmap.org"};
  const report::Run run = MakeRun([&](Check& c, bool, const std::string& host) {
    if (unresolved.count(host) != 0)
      Fail(c, 6);
    if (host == "api.open-elevation.com") {
      Fail(c, 28);
      c.connectSeconds = 0.02;
    }
    if (host == "www.google.com")
      Fail(c, 35);  // no rule speaks of it
  });
  std::vector<std::size_t> want;
  for (std::size_t i = 0; i < run.checks.size(); ++i) {
    const std::string host = HostOf(run.checks[i].url);
    if (unresolved.count(host) != 0 || host == "api.open-elevation.com") {
      want.push_back(i + 1);
    }
  }
  ASSERT_EQ(3u, want.size());
  EXPECT_EQ(want, report_test::Diagnose(run).covered);
}

// Where a rule can say two sentences, the advice follows the one it said, with the cause's hosts
// named where it asks for them.
TEST(DiagnosisTest, AdviceFollowsTheSentenceItSays) {
  report::Machine offline;
  offline.defaultRoute = "no";
  offline.adaptersUp = 0;
  report::Machine noRoute = offline;
  noRoute.adaptersUp = 1;
  report::Machine edited;
  edited.caBundle.read = true;
  const auto clock = [](const std::string& reason, const std::string& from, const std::string& to) {
    return [=](Check& c, bool, const std::string& host) {
      if (host == "api.corvane.com" || host == "tile.openstreetmap.org")
        Refuse(c, host, "CA of " + host, "-", reason, from, to);
    };
  };
  const auto noBundle = [](Check& c, bool https, const std::string&) {
    if (https)
      Fail(c, 77);
  };
  const auto refused = [](Check& c, bool, const std::string&) { Fail(c, 7); };
  struct Case {
    std::string name;
    std::function<void(Check&, bool, const std::string&)> change;
    report::Machine machine;
    std::string sentence;  // how the sentence starts
    std::string says;      // in the advice
    std::string never;     // not in it: the other sentence's advice
  };
  const Case kCases[] = {
      {"clock behind",
       clock("certificate is not yet valid", "2027-06-01 00:00:00 UTC", "2028-06-01 00:00:00 UTC"),
       {},
       "This computer's clock is wrong: it is behind",
       "are behind",
       "ahead"},
      {"clock ahead",
       clock("certificate has expired", "2024-01-01 00:00:00 UTC", "2025-01-01 00:00:00 UTC"),
       {},
       "This computer's clock is wrong: it is ahead",
       "are ahead",
       "behind"},
      {"no cacert.pem",
       noBundle,
       {},
       "cacert.pem was not found",
       "the folder it was unpacked to",
       "damaged"},
      {"a damaged cacert.pem", noBundle, edited, "cacert.pem is there but cannot be loaded",
       "damaged", "the folder it was unpacked to"},
      {"no adapter up", refused, offline, "This computer has no network connection: no network",
       "Wi-Fi on", "connect again"},
      {"no route out", refused, noRoute, "This computer has no network connection: no route",
       "connect again", "Wi-Fi on"},
      {"a block page for the maker's hosts",
       [](Check& c, bool, const std::string& host) {
         if (IsMakersHost(host))
           c.httpStatus = 403;
       },
       {},
       "A filter answers for the maker's hosts",
       "allow www.corvane.com, www.corvane.net, backup1.corvane.com",
       "every site"},
      {"one page for every site",
       [](Check& c, bool, const std::string&) {
         c.httpStatus = 451;
         c.bytes = 1234;
       },
       {},
       "A filter answers for every site",
       "every site",
       "www.corvane.com"},
      {"TLS inspection: the inspected hosts, never the plain-HTTP ones",
       [](Check& c, bool https, const std::string& host) {
         if (https)
           Refuse(c, host, "Inspecting Proxy CA", "Example Security Ltd",
                  "self-signed certificate in certificate chain");
       },
       {},
       "TLS inspection by",
       "add www.corvane.com, www.corvane.net",
       "www.google.com"},
      {"no single cause",
       [](Check& c, bool, const std::string& host) {
         if (host == "api.corvane.com")
           Fail(c, 7);
       },
       {},
       "No single cause found",
       "maker's support",
       "IT department"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const report::Diagnosis d = report_test::Diagnose(MakeRun(c.change, c.machine));
    EXPECT_EQ(0u, d.sentence.rfind(c.sentence, 0)) << d.sentence;
    EXPECT_NE(std::string::npos, d.advice.find(c.says)) << d.advice;
    EXPECT_EQ(std::string::npos, d.advice.find(c.never)) << d.advice;
    EXPECT_EQ("", AdviceFault(d.advice)) << d.advice;
  }
}

// Evidence names each host once: a wrong clock refuses every HTTPS host, and the tile service's
// host, asked by its address and for four places, stands on one line with its places.
TEST(DiagnosisTest, EvidenceNamesEachHostOnce) {
  const report::Diagnosis d =
      report_test::Diagnose(MakeRun([](Check& c, bool https, const std::string& host) {
        if (https) {
          Refuse(c, host, "CA of " + host, "-", "certificate has expired",
                 "2024-01-01 00:00:00 UTC", "2025-01-01 00:00:00 UTC");
        }
      }));
  EXPECT_EQ("clock-wrong", d.id);
  std::map<std::string, int> lines;
  for (const std::string& line : d.evidence) {
    for (const std::string_view address : kConnectionTestAddresses) {
      const std::string host = HostOf(address);
      lines[host] += line.rfind(host + ":", 0) == 0 || line.rfind(host + " (", 0) == 0 ? 1 : 0;
    }
  }
  for (const auto& [host, count] : lines) {
    EXPECT_EQ(host.rfind("www.google", 0) == 0 || host.find(".tile.") != std::string::npos ? 0 : 1,
              count)
        << host << " in " << ::testing::PrintToString(d.evidence);
  }
  EXPECT_NE(d.evidence.end(),
            std::find(d.evidence.begin(), d.evidence.end(),
                      "tiles.corvane.com (amsterdam, den haag, rotterdam, eindhoven): valid "
                      "2024-01-01 00:00:00 UTC to 2025-01-01 00:00:00 UTC"))
      << ::testing::PrintToString(d.evidence);
}

// A cause over many hosts, or over one thousands of characters wide, names the first ten, each
// cut, and counts the rest, in its sentence and its advice alike: a line, not the run's hosts.
TEST(DiagnosisTest, NamesTenHostsAtMostEachCut) {
  report::Run run;
  const std::string wide = "w" + std::string(5000, 'a') + ".example";
  for (int i = 0; i < 26; ++i) {
    Check c;
    c.name = c.url = "https://" + (i == 1 ? wide : "h" + std::to_string(i) + ".example") + "/";
    c.verdict = Verdict::kSuccess;
    c.httpStatus = 200;
    if (i > 0) {
      Fail(c, 6);
    }
    run.checks.push_back(c);
  }
  run.checks.push_back(run.checks.back());  // a host twice counts once
  const report::Diagnosis d = report_test::Diagnose(run);
  ASSERT_EQ("some-names-do-not-resolve", d.id) << d.sentence;
  for (const std::string* text : {&d.sentence, &d.advice}) {
    EXPECT_NE(std::string::npos, text->find("h2.example, h3.example")) << *text;
    EXPECT_NE(std::string::npos, text->find("h10.example and 15 more")) << *text;
    EXPECT_EQ(std::string::npos, text->find("h11.example")) << *text;
    EXPECT_EQ(std::string::npos, text->find(wide)) << "the wide host whole";
    EXPECT_NE(std::string::npos, text->find("w" + std::string(90, 'a'))) << *text;
    EXPECT_LT(text->size(), 600u) << *text;
  }
}

// After the cause and its "also" lines, each red check none of them covers is named, with what
// happened to it in the table's words; those they cover, and checks that never ended, are not.
TEST(DiagnosisTest, NamesEachRedCheckNoCauseCovers) {
  struct Case {
    std::string name;
    std::function<void(Check&, bool, const std::string&)> change;
    std::string sentence;  // how the sentence starts
    std::vector<std::string> unexplained;
  };
  const Case kCases[] = {
      {"an unknown name beside a host that refuses",
       [](Check& c, bool, const std::string& host) {
         if (host == "backup1.corvane.com")
           Fail(c, 6);
         if (host == "www.corvane.net")
           Fail(c, 7);
       },
       "Some names do not resolve: backup1.corvane.com.",
       {"www.corvane.net: no connection (refused or unreachable)"}},
      {"TLS inspection of every HTTPS host, and one plain-HTTP host refused outside it",
       [](Check& c, bool https, const std::string& host) {
         if (https)
           Refuse(c, host, "Inspecting Proxy CA", "Example Security Ltd",
                  "self-signed certificate in certificate chain");
         if (host == "www.google.com")
           Fail(c, 7);
       },
       "TLS inspection by Example Security Ltd",
       {"www.google.com: no connection (refused or unreachable)"}},
      {"connections a firewall dropped beside an unknown name: never stood, never refused",
       [](Check& c, bool, const std::string& host) {
         if (host == "backup1.corvane.com")
           Fail(c, 6);
         if (host == "www.corvane.net" || host == "a.tile.openstreetmap.org") {
           Fail(c, 28);
           c.connectSeconds = 0;
           const std::string port = host == "www.corvane.net" ? "443" : "80";
           c.info = {"  Trying 198.51.100.7:" + port + "...",
                     "ipv4 connect timeout after 20000ms, move on!",
                     "Failed to connect to " + host + " port " + port +
                         " after 20001 ms: Timeout was reached"};
         }
       },
       // The two connections a firewall dropped share how they ended: the engine's cause, which
       // says they timed out with nothing answering, never that they were refused.
       "2 hosts (www.corvane.net, a.tile.openstreetmap.org): the connection timed out: nothing "
       "answered.",
       {}},
      {"near miss: the refused hosts are the cause's own",
       [](Check& c, bool, const std::string& host) {
         if (IsMakersHost(host))
           Fail(c, 7);
       },
       "The maker's own services are blocked",
       {}},
      {"an \"also\" line covers its checks too",
       [](Check& c, bool, const std::string& host) {
         if (host == "backup1.corvane.com")
           Fail(c, 6);
         if (host == "api.open-elevation.com") {
           Fail(c, 28);
           c.connectSeconds = 0.02;
         }
         if (host == "www.google.com")
           Fail(c, 35);
       },
       "Some names do not resolve",
       {"www.google.com: the TLS handshake or the server's certificate failed"}},
      {"no single cause: each red check by its own reason, the table, its status, or libcurl's "
       "words",
       [](Check& c, bool, const std::string& host) {
         if (host == "www.google.com") {
           Fail(c, 22);
           c.httpStatus = 503;
           c.errorText = "The requested URL returned error: 503";
         }
         if (host == "api.corvane.com")
           Refuse(c, host, "CA", "-", "certificate has expired", "2024-01-01 00:00:00 UTC",
                  "2025-01-01 00:00:00 UTC");
         if (c.name == "den haag") {
           Fail(c, 95);  // a code the table does not hold (no check asks for HTTP/3)
           c.errorText = "HTTP/3 error";
         }
         if (host == "backup2.corvane.com")
           c.verdict = Verdict::kUnfinished;
       },
       "No single cause found: see the red checks #1, #6, #19.",
       {"www.google.com: HTTP 503",
        "api.corvane.com: certificate refused: certificate has expired (valid 2024-01-01 00:00:00 "
        "UTC to 2025-01-01 00:00:00 UTC)",
        "tiles.corvane.com (den haag): HTTP/3 error"}},
      {"all green", [](Check&, bool, const std::string&) {}, "All checks passed", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const report::Diagnosis d = report_test::Diagnose(MakeRun(c.change));
    EXPECT_EQ(0u, d.sentence.rfind(c.sentence, 0)) << d.sentence;
    EXPECT_EQ(c.unexplained, d.unexplained);
  }
}

// The diagnosis stands above the table in both views.
TEST(DiagnosisTest, ShownAboveTheTableInBothViews) {
  report::Run run = MakeRun([](Check& c, bool, const std::string&) { Fail(c, 6); });
  run.machine.dnsServers = "192.0.2.53";
  report::LogFile log;
  log.runs = {run};
  const std::string text = report_test::TextSummary({{"log.txt", log}}, false);
  const std::size_t cause = text.find("Likely cause: No name resolves");
  EXPECT_NE(std::string::npos, cause) << text;
  const std::size_t evidence = text.find("  DNS servers: 192.0.2.53", cause);
  EXPECT_NE(std::string::npos, evidence) << text;
  EXPECT_LT(evidence, text.find(" #  check")) << text;
  const std::string page = report_test::HtmlReport({{"log.txt", log}});
  const std::size_t block = page.find("<div class=\"diagnosis\"><p>No name resolves");
  EXPECT_NE(std::string::npos, block);
  EXPECT_LT(block, page.find("<table>"));
}

}  // namespace

// The lines each build writes for a handshake that stops after the connection stood, as a
// transfer against a real server logged them (the fault tests make both), read by the report's
// reader and put in place of checks of a run.
TEST(DiagnosisTest, ReadsHandshakesThatStopAsEachBuildLogsThem) {
  const std::vector<std::string> report = {"+++Download Performed: https://127.0.0.1:48317/fault",
                                           "+++Download HTTP Connect on local port: 52776",
                                           "+++Download HTTP Connect on destination port: 48317",
                                           "+++Download HTTP Connect time: 0.000000 seconds",
                                           "+++Download Pre transfer time: 0.000000 seconds",
                                           "+++Download Start transfer time: 0.0 seconds",
                                           "+++Download Download speed: 0 B/sec",
                                           "+++Download Download size: 0 B - (0)",
                                           "+++Download HTTP Response: 0"};
  const std::vector<std::string> opening = {"+++Download Start: https://127.0.0.1:48317/fault",
                                            "== Info:   Trying 127.0.0.1:48317...",
                                            "== Info: Connected to 127.0.0.1 (127.0.0.1) port "
                                            "48317 (#0)",
                                            "== Info: ALPN: offers h2,http/1.1",
                                            "== Info: TLSv1.3 (OUT), TLS handshake, Client hello "
                                            "(1):",
                                            "== Info:  CAfile: cacert.pem",
                                            "== Info:  CApath: cacert.pem"};
  const std::vector<std::string> stalled = {"== Info: Connection timed out after 1001 milliseconds",
                                            "== Info: Closing connection 0"};
  const std::vector<std::string> stalledEnd = {
      "+++Download CURL error: Timeout was reached", "+++Download CURL error code: 28",
      "+++Download Total Time: 1.0 seconds", "+++Download failed! with 1 try(tries) in 1001 ms"};
  const std::vector<std::string> resetEnd = {
      "+++Download CURL error: SSL connect error", "+++Download CURL error code: 35",
      "+++Download Total Time: 0.0 seconds", "+++Download failed! with 1 try(tries) in 2 ms"};
  const auto block = [&](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> lines;
    for (const auto& part : parts) {
      lines.insert(lines.end(), part.begin(), part.end());
    }
    return lines;
  };
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    bool makersHosts;  // false: api.corvane.com alone
    std::string sentence;
  };
  const Case kCases[] = {
      // Both builds write the same lines for it, but for the ports.
      {"a stall", block({opening, stalled, report, stalledEnd}), false,
       "The TLS handshake stalls after connecting to api.corvane.com"},
      {"resets for the maker's hosts, Linux",
       block({opening,
              {"== Info: Recv failure: Connection reset by peer",
               "== Info: OpenSSL SSL_connect: Connection reset by peer in connection to "
               "127.0.0.1:48317 ",
               "== Info: Closing connection 0"},
              report,
              resetEnd}),
       true, "A filter cuts the TLS handshakes of www.corvane.com, www.corvane.net"},
      {"resets for the maker's hosts, Windows",
       block({opening,
              {"== Info: OpenSSL SSL_connect: SSL_ERROR_SYSCALL in connection to "
               "127.0.0.1:34055 ",
               "== Info: Closing connection 0"},
              report,
              resetEnd}),
       true, "A filter cuts the TLS handshakes of www.corvane.com, www.corvane.net"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each line as the log has it: the time, then the message.
    std::string log = std::string(kLogTime) + "Testing connections...\n" + kLogTime +
                      "+++ https://127.0.0.1:48317/fault "
                      "****************************************************\n";
    for (const std::string& line : c.lines) {
      log += kLogTime + line + "\n";
    }
    log += std::string(kLogTime) + "https://127.0.0.1:48317/fault - failed\n";
    const report::LogFile file = report::ReadLog(log);
    ASSERT_EQ(1u, file.runs.size());
    ASSERT_EQ(1u, file.runs[0].checks.size());
    const Check logged = file.runs[0].checks[0];
    ASSERT_EQ(Verdict::kFailed, logged.verdict);
    const report::Diagnosis d =
        report_test::Diagnose(MakeRun([&](Check& check, bool https, const std::string& host) {
          if (https && (c.makersHosts ? IsMakersHost(host) : host == "api.corvane.com")) {
            const std::string name = check.name, url = check.url;
            check = logged;
            check.name = name;
            check.url = url;
          }
        }));
    EXPECT_EQ(0u, d.sentence.rfind(c.sentence, 0)) << d.sentence;
  }
}

namespace {

// The table of causes the documentation gives a support desk is the rules' table: its rows name
// the rules' ids in the rules' order, and the first row of each holds the rule's advice word for
// word (HOSTS for the hosts it covers; "The same as above." for the row above's). A rule that can
// say two things has a second row, for what its finding says instead.
TEST(CauseTableTest, DocumentedTableIsTheRulesTable) {
  std::ifstream doc(std::string(SOURCE_DIR) + "/docs/report.md");
  ASSERT_TRUE(doc) << "docs/report.md";
  std::vector<std::pair<std::string, std::string>> rows;  // id, advice
  bool inTable = false;
  for (std::string line; std::getline(doc, line);) {
    if (line == "| id | cause | when | advice |") {
      inTable = true;
      continue;
    }
    if (!inTable || line.rfind("|---", 0) == 0) {
      continue;
    }
    if (line.rfind("| `", 0) != 0) {
      break;
    }
    const std::size_t idEnd = line.find("` |");
    const std::size_t end = line.rfind(" |");
    const std::size_t start = line.rfind(" | ", end - 1);
    ASSERT_TRUE(idEnd != std::string::npos && start != std::string::npos) << line;
    std::string advice = line.substr(start + 3, end - start - 3);
    if (advice == "The same as above.") {
      ASSERT_FALSE(rows.empty());
      advice = rows.back().second;
    }
    rows.emplace_back(line.substr(3, idEnd - 3), advice);
  }
  std::vector<std::pair<std::string, std::string>> want, seen;
  for (const report::CauseAdvice& cause : report::CausesAndAdvice()) {
    std::string advice(cause.advice);
    for (std::size_t at = advice.find("{hosts}"); at != std::string::npos;
         at = advice.find("{hosts}", at)) {
      advice.replace(at, 7, "HOSTS");
    }
    want.emplace_back(cause.id, advice);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i == 0 || rows[i].first != rows[i - 1].first) {
      seen.push_back(rows[i]);
    }
  }
  ASSERT_GT(want.size(), 20u);
  ASSERT_EQ(want.size(), seen.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto& [id, advice] = want[i];
    const std::string& documented = seen[i].second;
    EXPECT_EQ(id, seen[i].first);
    // The advice itself, or, where the rule can say more than one thing, each quoted after what
    // it answers, the row's own first (or the row starting with it).
    EXPECT_TRUE(documented == advice ||
                documented.find("\"" + advice + "\"") != std::string::npos ||
                documented.rfind(advice + " ", 0) == 0)
        << id << ":\n  rule: " << advice << "\n  docs: " << documented;
  }
}

}  // namespace
