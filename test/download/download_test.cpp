#include "download/download.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "log/log.h"
#include "pki.h"
#include "transfer_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// The report block of a finished job, checked line by line: literal lines, or patterns (^...$)
// where the figure depends on the moment.
void ExpectReport(const std::vector<std::string>& report, const std::vector<std::string>& want) {
  ASSERT_EQ(want.size(), report.size()) << ::testing::PrintToString(report);
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (!want[i].empty() && want[i].front() == '^') {
      EXPECT_TRUE(std::regex_match(report[i], std::regex(want[i])))
          << report[i] << " !~ " << want[i];
    } else {
      EXPECT_EQ(want[i], report[i]) << "line " << i;
    }
  }
}

// The libcurl the program is linked with can do what the checks need: HTTPS through OpenSSL,
// HTTP/2 where TLS offers it, IPv6 and a resolver that a time limit can stop.
TEST(LibcurlTest, HasTheFeaturesTheChecksNeed) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(nullptr, info);
  EXPECT_NE(0, info->features & CURL_VERSION_SSL);
  EXPECT_NE(0, info->features & CURL_VERSION_HTTP2);
  EXPECT_NE(0, info->features & CURL_VERSION_IPV6);
  EXPECT_NE(0, info->features & CURL_VERSION_ASYNCHDNS);
  ASSERT_NE(nullptr, info->ssl_version);
  EXPECT_EQ(0, std::string(info->ssl_version).rfind("OpenSSL/", 0)) << info->ssl_version;
}

TEST_F(TransferTest, SuccessKeepsWholeBodyAndReportsExactBlock) {
  for (TestHttpServer* server : {&http_, https_.get()}) {
    const std::string url = server->Url("/body/102400");
    const auto job = Fetch(url);
    EXPECT_EQ(DownloadState::Completed, job->state.load());
    EXPECT_EQ(0, job->resultCode);
    EXPECT_EQ("No error", job->errorText);
    EXPECT_EQ(200, job->httpStatus);
    EXPECT_EQ(102400u, job->sink.byteCount);
    EXPECT_EQ(PatternBody(102400), job->sink.body.view());
    EXPECT_EQ(server->port(), job->remotePort);
    EXPECT_GT(job->localPort, 0);
    EXPECT_GT(job->totalTime, 0);
    EXPECT_GE(job->totalTime, job->startTransferTime);
    EXPECT_GE(job->startTransferTime, job->preTransferTime);
    EXPECT_GE(job->preTransferTime, job->connectTime);
    EXPECT_GT(job->connectTime, 0);
    EXPECT_GT(job->downloadSpeed, 0);
    ExpectReport(
        ReportOf(url),
        {
            "+++Download Start: " + url,
            "+++Download Performed: " + url,
            "+++Download HTTP Connect on local port: " + std::to_string(job->localPort),
            "+++Download HTTP Connect on destination port: " + std::to_string(server->port()),
            R"(^\+\+\+Download HTTP Connect time: [0-9]+\.[0-9]{6} seconds$)",
            R"(^\+\+\+Download Pre transfer time: [0-9]+\.[0-9]{6} seconds$)",
            R"(^\+\+\+Download Start transfer time: [0-9]+\.[0-9] seconds$)",
            R"(^\+\+\+Download Download speed: [0-9.]+ (B|kB|MB|GB)/sec$)",
            "+++Download Download size: 100.00 kB - (102400)",
            "+++Download Body SHA-256: " + Sha256Hex(PatternBody(102400)),
            "+++Download HTTP Response: 200",
            "+++Download CURL error: No error",
            "+++Download CURL error code: 0",
            R"(^\+\+\+Download Total Time: [0-9]+\.[0-9] seconds$)",
            R"(^\+\+\+Download Completed with 1 try\(tries\) in [0-9]+ ms$)",
        });
  }
}

// The digest line is the SHA-256 of the bytes the server sent as its body, over HTTP and HTTPS,
// whatever pieces libcurl hands them over in (up to 16 kB each): one byte, a piece, a piece and
// one more, many.
TEST_F(TransferTest, BodyDigestIsOfTheBytesTheServerSent) {
  for (TestHttpServer* server : {&http_, https_.get()}) {
    for (const std::size_t size : {1, 16384, 16385, 3 << 20}) {
      const std::string url = server->Url("/body/" + std::to_string(size));
      const auto job = Fetch(url);
      ASSERT_EQ(DownloadState::Completed, job->state.load()) << url;
      const std::vector<std::string> report = ReportOf(url);
      ASSERT_EQ(15u, report.size()) << url;
      EXPECT_EQ("+++Download Body SHA-256: " + Sha256Hex(PatternBody(size)), report[9]) << url;
    }
  }
}

TEST_F(TransferTest, BodyOfManyMegabytesKeptWhole) {
  // Past 2 MiB the body's buffers are mapped apart from the heap; growing keeps every byte.
  constexpr std::size_t kSize = 24 * 1024 * 1024 + 123;
  const auto job = Fetch(http_.Url("/body/" + std::to_string(kSize)));
  ASSERT_EQ(DownloadState::Completed, job->state.load());
  EXPECT_EQ(kSize, job->sink.byteCount);
  EXPECT_TRUE(job->sink.body.view() == PatternBody(kSize)) << "body differs";
  const std::vector<std::string> report = ReportOf(http_.Url("/body/" + std::to_string(kSize)));
  ASSERT_EQ(15u, report.size());
  EXPECT_EQ("+++Download Download size: 24.00 MB - (25165947)", report[8]);
  EXPECT_EQ("+++Download Body SHA-256: " + Sha256Hex(PatternBody(kSize)), report[9]);
}

TEST_F(TransferTest, OutcomeDependsOnLibcurlNotOnHttpStatus) {
  struct Case {
    std::string path;
    DownloadState state;
    int resultCode, httpStatus;
    std::string body;
    std::size_t requests;  // what the server sees
  };
  const Case kCases[] = {
      {"/missing", DownloadState::Completed, 0, 404, "not here", 1},
      {"/status/500", DownloadState::Completed, 0, 500, "status", 1},
      {"/redirect", DownloadState::Completed, 0, 200, "hello world", 2},
      {"/loop", DownloadState::Failed, CURLE_TOO_MANY_REDIRECTS, 302, "", 31},
  };
  for (const Case& c : kCases) {
    const std::size_t before = http_.Requests().size();
    const auto started = std::chrono::steady_clock::now();
    const auto job = Fetch(http_.Url(c.path));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.path;
    EXPECT_EQ(c.state, job->state.load()) << c.path;
    EXPECT_EQ(c.resultCode, job->resultCode) << c.path;
    EXPECT_EQ(c.httpStatus, job->httpStatus) << c.path;
    EXPECT_EQ(c.body, job->sink.body.view()) << c.path;
    EXPECT_EQ(c.requests, http_.Requests().size() - before) << c.path;
    const std::vector<std::string> report = ReportOf(http_.Url(c.path));
    ASSERT_FALSE(report.empty()) << c.path;
    // Of the body that ended the transfer alone, never a redirect's.
    EXPECT_EQ("+++Download Body SHA-256: " + Sha256Hex(c.body), report[9]) << c.path;
    EXPECT_EQ("+++Download HTTP Response: " + std::to_string(c.httpStatus), report[10]);
    EXPECT_EQ("+++Download CURL error code: " + std::to_string(c.resultCode), report[12]);
    // One try, whatever the status.
    EXPECT_NE(std::string::npos, report.back().find(" with 1 try(tries) in ")) << report.back();
  }
}

// Broken networks are this program's normal input: faulty servers, hostile replies and TLS that
// must not verify. Each transfer ends in a final state with the right code and its text, and never
// hangs.

constexpr char kGzipHello[] =
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\x48\xcd\xc9\xc9\xd7\x51\x48\xce\xcf\x2d\x28\x4a"
    "\x2d\x2e\x4e\x4d\x01\x00\x12\x7e\x19\x78\x11\x00\x00\x00";  // gzip of "hello, compressed"

constexpr int kAnyStatus = -2;

// One fault: either a raw server's reply or the address of a real server, and the outcome.
struct FaultCase {
  std::string name{};
  std::function<void(RawServer&, TestSocket socket)> reply{};
  std::function<std::string(TransferTest*)> url{};
  bool tls = false;  // ask the raw server with https (it never speaks TLS)
  int timeoutSeconds = 360;
  DownloadState state = DownloadState::Failed;
  // libcurl's code, with the text the job and the log give it: any of these.
  std::map<int, std::string> codes{};
  int httpStatus = kAnyStatus;
  std::string body{};  // checked when the state is Completed
  // What a failed transfer had taken when it ended, where that matters.
  std::optional<std::string> taken{};
  std::chrono::milliseconds atLeast{0};
  std::chrono::milliseconds below = std::chrono::seconds(10);
};

class FaultTest : public TransferTest {
 protected:
  // Runs the case; the address it fetched goes to *fetched when one is given.
  void Check(const FaultCase& c, std::string* fetched = nullptr) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<RawServer> raw;
    std::string url;
    if (c.reply) {
      raw = std::make_unique<RawServer>(
          [&c, &raw](TestSocket socket, const std::string&) { c.reply(*raw, socket); });
      url = c.tls ? "https://127.0.0.1:" + std::to_string(raw->port()) + "/fault"
                  : raw->Url("/fault");
    } else {
      url = c.url(this);
    }
    if (fetched != nullptr) {
      *fetched = url;
    }
    const auto job = MakeJob(url);
    job->timeoutSeconds = c.timeoutSeconds;
    const auto started = Clock::now();
    job->Run();
    const auto elapsed = Clock::now() - started;
    if (raw) {
      raw->Release();
    }
    EXPECT_EQ(c.state, job->state.load());
    const auto code = c.codes.find(job->resultCode);
    if (code == c.codes.end()) {
      ADD_FAILURE() << "code " << job->resultCode << " " << job->errorText;
    } else {
      EXPECT_EQ(code->second, job->errorText);
    }
    if (c.httpStatus != kAnyStatus) {
      EXPECT_EQ(c.httpStatus, job->httpStatus);
    }
    if (c.state == DownloadState::Completed) {
      EXPECT_EQ(c.body, job->sink.body.view());
      EXPECT_EQ(c.body.size(), job->sink.byteCount);
    }
    if (c.taken) {
      EXPECT_EQ(*c.taken, job->sink.body.view());
      EXPECT_EQ(c.taken->size(), job->sink.byteCount);
    }
    EXPECT_GE(elapsed, c.atLeast);
    EXPECT_LT(elapsed, c.below);
    // The report is whole whatever happened, and says what the job holds, after one try.
    const std::vector<std::string> report = ReportOf(url);
    ASSERT_EQ(15u, report.size());
    // The digest of what the job took, however the transfer ended.
    EXPECT_EQ("+++Download Body SHA-256: " + Sha256Hex(std::string(job->sink.body.view())),
              report[9]);
    EXPECT_EQ("+++Download HTTP Response: " + std::to_string(job->httpStatus), report[10]);
    EXPECT_EQ("+++Download CURL error: " + job->errorText, report[11]);
    EXPECT_EQ("+++Download CURL error code: " + std::to_string(job->resultCode), report[12]);
    const std::string ending = c.state == DownloadState::Completed ? "Completed" : "failed!";
    EXPECT_TRUE(std::regex_match(report[14], std::regex(R"(\+\+\+Download )" + ending +
                                                        R"( with 1 try\(tries\) in [0-9]+ ms)")))
        << report[14];
  }

  // The whole block of one transfer, libcurl's account included: from its Start line to its
  // final line.
  std::vector<std::string> BlockOf(const std::string& url) const {
    std::vector<std::string> block;
    bool inside = false;
    for (const std::string& line : LogLines()) {
      inside = inside || line == "+++Download Start: " + url;
      if (inside) {
        block.push_back(line);
        if (line.rfind("+++Download Completed with", 0) == 0 ||
            line.rfind("+++Download failed!", 0) == 0) {
          break;
        }
      }
    }
    return block;
  }
};

// A raw server's reply that sends `text` and closes.
std::function<void(RawServer&, TestSocket)> Reply(std::string text) {
  return [text](RawServer&, TestSocket socket) { SendAll(socket, text); };
}

std::string HeadersOf(int kilobytes) {
  std::string headers;
  for (int i = 0; i < kilobytes; ++i) {
    headers += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'h') + "\r\n";
  }
  return headers;
}

const std::map<int, std::string> kOk = {{CURLE_OK, "No error"}};
const std::map<int, std::string> kTimedOut = {{CURLE_OPERATION_TIMEDOUT, "Timeout was reached"}};
const std::map<int, std::string> kNotVerified = {
    {CURLE_PEER_FAILED_VERIFICATION, "SSL peer certificate or SSH remote key was not OK"}};
const std::map<int, std::string> kSslConnectError = {
    {CURLE_SSL_CONNECT_ERROR, "SSL connect error"}};

TEST_F(FaultTest, ServerAndNetworkFaults) {
  const std::string gzipHello(kGzipHello, sizeof kGzipHello - 1);
  const FaultCase kCases[] = {
      {.name = "nothing listens on the port",
       .url =
           [](TransferTest*) {
             return "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/";
           },
       .codes = {{CURLE_COULDNT_CONNECT, "Couldn't connect to server"}},
       .httpStatus = 0},
      {.name = "a name that does not resolve",
       // A first label one byte longer than DNS allows: the resolver refuses the name without
       // asking a server, so the test sends nothing beyond this machine.
       .url = [](TransferTest*) { return "http://" + std::string(64, 'x') + ".invalid/"; },
       .codes = {{CURLE_COULDNT_RESOLVE_HOST, "Couldn't resolve host name"}},
       .httpStatus = 0},
      {.name = "cut off mid-body: what came is kept",
       .reply = Reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"),
       .codes = {{CURLE_PARTIAL_FILE, "Transferred a partial file"}},
       .httpStatus = 200,
       .taken = "0123456789"},
      {.name = "garbage that is not HTTP",
       .reply = Reply("\x01\x02 this is no HTTP at all \xff\r\n\r\n"),
       .codes = {{CURLE_UNSUPPORTED_PROTOCOL, "Unsupported protocol"},
                 {CURLE_WEIRD_SERVER_REPLY, "Weird server reply"}}},
      {.name = "first byte after two seconds",
       .reply =
           [](RawServer& r, TestSocket s) {
             r.WaitForRelease(2000);
             SendAll(s, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlate");
           },
       .state = DownloadState::Completed,
       .codes = kOk,
       .httpStatus = 200,
       .body = "late",
       .atLeast = std::chrono::milliseconds(1900)},
      {.name = "body stalls until the time limit: what came is kept",
       .reply =
           [](RawServer& r, TestSocket s) {
             SendAll(s, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nstart");
             r.WaitForRelease(10000);
           },
       .timeoutSeconds = 1,
       .codes = kTimedOut,
       .httpStatus = 200,
       .taken = "start",
       .atLeast = std::chrono::milliseconds(900),
       .below = std::chrono::seconds(5)},
      {.name = "zero-byte body",
       .reply = Reply("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"),
       .state = DownloadState::Completed,
       .codes = kOk,
       .httpStatus = 200},
      {.name = "chunked body",
       .reply = Reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"),
       .state = DownloadState::Completed,
       .codes = kOk,
       .httpStatus = 200,
       .body = "hello world"},
      {.name = "close-delimited HTTP/1.0 body",
       .reply = Reply("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil the close"),
       .state = DownloadState::Completed,
       .codes = kOk,
       .httpStatus = 200,
       .body = "until the close"},
      {.name = "200 kB of response headers",
       .reply = Reply("HTTP/1.1 200 OK\r\n" + HeadersOf(200) + "Content-Length: 2\r\n\r\nok"),
       .state = DownloadState::Completed,
       .codes = kOk,
       .httpStatus = 200,
       .body = "ok"},
      {.name = "600 kB of response headers, more than libcurl takes",
       .reply = Reply("HTTP/1.1 200 OK\r\n" + HeadersOf(600) + "Content-Length: 2\r\n\r\nok"),
       .codes = {{CURLE_RECV_ERROR, "Failure when receiving data from the peer"},
                 // CURLE_TOO_LARGE of later libcurl versions
                 {100, "A value or data field grew larger than allowed"}}},
      {.name = "compressed body never asked for",
       .reply = Reply("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 37\r\n\r\n" +
                      gzipHello),
       .state = DownloadState::Completed,
       .codes = kOk,
       .httpStatus = 200,
       .body = gzipHello},
      {.name = "redirect to an unreachable host",
       .reply = Reply(
           "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\n\r\n"),
       .codes = {{CURLE_COULDNT_CONNECT, "Couldn't connect to server"}},
       .httpStatus = 302},
      {.name = "redirect from HTTPS to plain HTTP and back",
       .url = [](TransferTest* t) { return t->https_->Url("/to-http/to-https/hello"); },
       .state = DownloadState::Completed,
       .codes = kOk,
       .httpStatus = 200,
       .body = "hello world"},
  };
  for (const FaultCase& c : kCases) {
    Check(c);
  }
}

// A redirect leads to HTTP or HTTPS alone: libcurl would take another scheme's proxy (ftp_proxy)
// from a variable the log neither states nor hides. The server it points at sees no connection.
TEST_F(FaultTest, RedirectToAnotherSchemeIsNotFollowed) {
  for (const std::string scheme : {"ftp", "ftps", "FTP"}) {
    RawServer other([](TestSocket socket, const std::string&) { SendAll(socket, "421 bye\r\n"); });
    const std::string location =
        scheme + "://u:pw@127.0.0.1:" + std::to_string(other.port()) + "/file";
    std::string fetched;
    Check({.name = "redirect to " + location,
           .reply = Reply("HTTP/1.1 302 Found\r\nLocation: " + location +
                          "\r\nContent-Length: 0\r\n\r\n"),
           .codes = {{CURLE_UNSUPPORTED_PROTOCOL, "Unsupported protocol"}},
           .httpStatus = 302},
          &fetched);
    other.Release();
    EXPECT_TRUE(other.RequestHeads().empty()) << location;
    // The block says why, with the address's password hidden: a libcurl that knows the scheme
    // (Debian's) refuses it as not allowed; one built without it (the Windows program's, which
    // has no FTP) cannot parse the target at all.
    const std::vector<std::string> block = BlockOf(fetched);
    const std::string text = ::testing::PrintToString(block);
    const std::string refused[] = {
        "== Info: Protocol \"" + std::string(scheme == "FTP" ? "ftp" : scheme) + "\" not supported",
        "== Info: The redirect target URL could not be parsed: Unsupported URL scheme"};
    EXPECT_TRUE(std::any_of(block.begin(), block.end(), [&](const std::string& line) {
      return line.rfind(refused[0], 0) == 0 || line.rfind(refused[1], 0) == 0;
    })) << text;
    EXPECT_EQ(std::string::npos, text.find(":pw@")) << text;
  }
}

TEST_F(FaultTest, TlsThatMustNotVerify) {
  std::vector<std::unique_ptr<TestHttpServer>> servers;
  const auto serve = [&](const std::string& cert, const std::string& key) {
    servers.push_back(std::make_unique<TestHttpServer>(cert, key));
    AddTestRoutes(servers.back()->routes());
    EXPECT_TRUE(servers.back()->Start());
    const std::string url = servers.back()->Url("/hello");
    return [url](TransferTest*) { return url; };
  };
  const FaultCase kCases[] = {
      {.name = "expired certificate",
       .url = serve(pki_.expiredServerCertFile, pki_.expiredServerKeyFile),
       .codes = kNotVerified,
       .httpStatus = 0},
      {.name = "certificate for another name",
       .url = serve(pki_.wrongNameServerCertFile, pki_.wrongNameServerKeyFile),
       .codes = kNotVerified,
       .httpStatus = 0},
      {.name = "certificate from an unknown authority",
       .url = serve(pki_.otherServerCertFile, pki_.otherServerKeyFile),
       .codes = kNotVerified,
       .httpStatus = 0},
      {.name = "plain HTTP where TLS is expected",
       .url =
           [](TransferTest* t) {
             return "https://127.0.0.1:" + std::to_string(t->http_.port()) + "/hello";
           },
       .codes = kSslConnectError,
       .httpStatus = 0},
  };
  for (const FaultCase& c : kCases) {
    Check(c);
  }
  for (auto& server : servers) {
    server->Stop();
  }
}

// A handshake cut off after the TCP connection stood: a filter that reads the server name and
// resets the connection, and a path that loses everything the server sends (a link that drops
// large packets, a stalled VPN), so that the handshake never completes and only the time limit
// ends it. libcurl's account must say the connection stood and that no TLS session began: that
// is what tells these apart from a refused connection or a certificate that failed.
TEST_F(FaultTest, HandshakeCutOffAfterTheConnectionStood) {
  const FaultCase kCases[] = {
      {.name = "reset after the ClientHello",
       .reply = [](RawServer&, TestSocket s) { ResetOnClose(s); },
       .tls = true,
       .codes = kSslConnectError,
       .httpStatus = 0,
       .below = std::chrono::seconds(3)},
      {.name = "a handshake that never completes: silence after the ClientHello until the time "
               "limit",
       .reply = [](RawServer& r, TestSocket) { r.WaitForRelease(10000); },
       .tls = true,
       .timeoutSeconds = 1,
       .codes = kTimedOut,
       .httpStatus = 0,
       .atLeast = std::chrono::milliseconds(900),
       .below = std::chrono::seconds(5)},
  };
  for (const FaultCase& c : kCases) {
    std::string url;
    Check(c, &url);
    SCOPED_TRACE(c.name);
    const std::vector<std::string> block = BlockOf(url);
    std::string shown;
    for (const std::string& line : block) {
      shown += line + "\n";
    }
    const std::size_t colon = url.rfind(':');
    const std::string port = url.substr(colon + 1, url.find('/', colon) - colon - 1);
    const auto has = [&](const std::string& prefix) {
      return std::any_of(block.begin(), block.end(),
                         [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(has("== Info: Connected to 127.0.0.1 (127.0.0.1) port " + port + " ")) << shown;
    EXPECT_FALSE(has("== Info: SSL connection using")) << shown;
    // The report's ports show the connection that stood, but libcurl 7.88 (the same on both
    // builds) gives 0 for the connect and pre-transfer times of a transfer that failed in the
    // handshake: a reader must not take a connect time of 0 for "no connection".
    const std::vector<std::string> report = ReportOf(url);
    ASSERT_EQ(15u, report.size()) << shown;
    EXPECT_NE("+++Download HTTP Connect on local port: 0", report[2]);
    EXPECT_EQ("+++Download HTTP Connect on destination port: " + port, report[3]);
    EXPECT_EQ("+++Download HTTP Connect time: 0.000000 seconds", report[4]);
    EXPECT_EQ("+++Download Pre transfer time: 0.000000 seconds", report[5]);
  }
}
TEST_F(TransferTest, MissingCaBundleFailsHttpsOnly) {
  std::filesystem::remove(workDir_ + "/cacert.pem");
  UseCaBundle();
  const auto secure = Fetch(https_->Url("/hello"));
  EXPECT_EQ(DownloadState::Failed, secure->state.load());
  EXPECT_EQ(CURLE_SSL_CACERT_BADFILE, secure->resultCode);
  const auto plain = Fetch(http_.Url("/hello"));
  EXPECT_EQ(DownloadState::Completed, plain->state.load());
  EXPECT_EQ("hello world", plain->sink.body.view());
}

TEST_F(TransferTest, OptionThatFailsMeansNoTry) {
  // libcurl refuses strings longer than 8,000,000 bytes as option values.
  const std::string url = http_.Url("/") + std::string(8000001, 'a');
  const auto job = Fetch(url);
  EXPECT_EQ(DownloadState::Failed, job->state.load());
  EXPECT_EQ(CURLE_BAD_FUNCTION_ARGUMENT, job->resultCode);
  EXPECT_EQ(-1, job->httpStatus);
  EXPECT_TRUE(http_.Requests().empty());
  const std::vector<std::string> report = ReportOf(url);
  ASSERT_EQ(15u, report.size());
  EXPECT_EQ("+++Download Download size: 0 B - (0)", report[8]);
  EXPECT_EQ("+++Download Body SHA-256: " + Sha256Hex(""), report[9]);  // of no bytes
  EXPECT_EQ("+++Download HTTP Response: -1", report[10]);
  EXPECT_EQ("+++Download CURL error code: 43", report[12]);
  EXPECT_TRUE(std::regex_match(
      report[14], std::regex(R"(\+\+\+Download failed! with 0 try\(tries\) in [0-9]+ ms)")))
      << report[14];
}

TEST_F(TransferTest, AddressThatIsNotUtf8IsNeverRequested) {
  const std::string url = http_.Url("/caf\xe9");
  const auto job = Fetch(url);
  EXPECT_EQ(DownloadState::Failed, job->state.load());
  EXPECT_EQ(CURLE_URL_MALFORMAT, job->resultCode);
  EXPECT_EQ(-1, job->httpStatus);
  EXPECT_TRUE(http_.Requests().empty());
  const std::string shown = http_.Url("/caf\xef\xbf\xbd");  // shown with U+FFFD in the log
  const std::vector<std::string> report = ReportOf(shown);
  ASSERT_EQ(16u, report.size());
  EXPECT_EQ("+++Download Address is not valid UTF-8 text, not requested: " + shown, report[1]);
  EXPECT_EQ("+++Download HTTP Response: -1", report[11]);
  EXPECT_EQ("+++Download CURL error code: 3", report[13]);
  EXPECT_NE(std::string::npos, report[15].find("failed! with 0 try(tries)"));
}

TEST_F(TransferTest, NonAsciiAddressReachesServerAsItsUtf8Bytes) {
  RawServer server([](TestSocket socket, const std::string&) {
    SendAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  const auto job = Fetch(server.Url("/caf\xc3\xa9"));
  EXPECT_EQ(DownloadState::Completed, job->state.load());
  ASSERT_EQ(1u, server.RequestHeads().size());
  const std::string requestLine =
      server.RequestHeads()[0].substr(0, server.RequestHeads()[0].find("\r\n"));
  EXPECT_TRUE(requestLine == "GET /caf\xc3\xa9 HTTP/1.1" ||
              requestLine == "GET /caf%C3%A9 HTTP/1.1" || requestLine == "GET /caf%c3%a9 HTTP/1.1")
      << requestLine;
}

TEST_F(TransferTest, RequestCarriesExactlyTheGivenHeaders) {
  RawServer server([](TestSocket socket, const std::string&) {
    SendAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  struct Case {
    std::vector<std::string> headers;
    std::string encoding;
    std::vector<std::string> wantAfterHost;  // the head's lines after the request and Host lines
  };
  const Case kCases[] = {
      {{}, "", {"Accept: */*"}},
      {{"CorvaneVersion: 9.0"}, "", {"Accept: */*", "CorvaneVersion: 9.0"}},
      {{"X-First: 1", "X-Second: 2", "X-Third: 3"},
       "",
       {"Accept: */*", "X-First: 1", "X-Second: 2", "X-Third: 3"}},
      {{}, "gzip", {"Accept: */*", "Accept-Encoding: gzip"}},
  };
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    const auto job = Fetch(server.Url("/shape" + std::to_string(i)), c.headers, c.encoding);
    EXPECT_EQ(DownloadState::Completed, job->state.load());
    ASSERT_EQ(i + 1, server.RequestHeads().size());
    std::vector<std::string> lines;
    std::istringstream head(server.RequestHeads()[i]);
    for (std::string line; std::getline(head, line) && line != "\r";) {
      lines.push_back(line.substr(0, line.size() - 1));
    }
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ("GET /shape" + std::to_string(i) + " HTTP/1.1", lines[0]);
    EXPECT_EQ("Host: 127.0.0.1:" + std::to_string(server.port()), lines[1]);
    EXPECT_EQ(c.wantAfterHost, std::vector<std::string>(lines.begin() + 2, lines.end())) << i;
  }
}

TEST_F(TransferTest, InformationalTextBecomesWholeLogLines) {
  const auto job = Fetch(https_->Url("/hello"));
  ASSERT_EQ(DownloadState::Completed, job->state.load());
  int infoLines = 0;
  for (const std::string& file : LogFilesIn(workDir_)) {
    for (const std::string& line : ReadLines(workDir_ + "/" + file)) {
      // A line feed inside a message would start a line without timestamp.
      EXPECT_TRUE(line.empty() || StartsWithTimestamp(line)) << line;
      infoLines += line.find("== Info: ") == 19 ? 1 : 0;
    }
  }
  EXPECT_GT(infoLines, 3);
}

// Each informational text of libcurl's is one "== Info:" line, without the line feed that ends it
// and its bytes shown as outside text is, a line feed inside it too (a proxy variable's value may
// hold one): a server's names reach libcurl's text raw, and the text is never read as a format.
// The other kinds are left out.
TEST(CurlDebugFuncTest, LogsInformationalTextAsOneShownLine) {
  TempDir dir;
  OpenLogFile(dir.path() + "/");
  struct Case {
    curl_infotype kind;
    std::string text;
    int want;
    const char* logged;  // nullptr: nothing
  };
  const Case kCases[] = {
      {CURLINFO_TEXT, "Connected to host\n", 0, "== Info: Connected to host"},
      {CURLINFO_TEXT, "one\ntwo\nthree\n", 0, "== Info: one\\x0atwo\\x0athree"},
      {CURLINFO_TEXT, "\n\n", 0, "== Info: \\x0a"},
      {CURLINFO_TEXT, "no line end", 0, "== Info: no line end"},
      {CURLINFO_TEXT, "carriage\rreturn\r\n", 0, "== Info: carriage\\x0dreturn\\x0d"},
      {CURLINFO_TEXT, "100% done %s %d %n %ls", 0, "== Info: 100% done %s %d %n %ls"},
      {CURLINFO_TEXT, std::string("nul\0inside\n", 11), 0, "== Info: nul\\x00inside"},
      {CURLINFO_TEXT, "subject: CN=\xC3\n\x1b[2J\xE2\x80\xAEtxt.exe\n", 0,
       "== Info: subject: CN=\\xc3\\x0a\\x1b[2J\\u202Etxt.exe"},
      {CURLINFO_TEXT, "", 0, nullptr},
      {CURLINFO_HEADER_IN, "HTTP/1.1 200 OK\r\n", 1, nullptr},
      {CURLINFO_HEADER_OUT, "GET / HTTP/1.1\r\n", 1, nullptr},
      {CURLINFO_DATA_IN, "body", 1, nullptr},
      {CURLINFO_DATA_OUT, "body", 1, nullptr},
      {CURLINFO_SSL_DATA_IN, "tls", 1, nullptr},
      {CURLINFO_SSL_DATA_OUT, "tls", 1, nullptr},
      {CURLINFO_END, "end", 0, nullptr},
  };
  std::vector<std::string> want;
  for (const Case& c : kCases) {
    std::string text = c.text;
    EXPECT_EQ(c.want, CurlDebugFunc(nullptr, c.kind, text.data(), text.size(), nullptr)) << c.text;
    if (c.logged != nullptr) {
      want.push_back(c.logged);
    }
  }
  std::vector<std::string> logged;
  for (const std::string& line : ReadLines(dir.File(LogFilesIn(dir.path()).at(0)))) {
    logged.push_back(WithoutTimestamp(line));
  }
  EXPECT_EQ(want, logged);
}

// No exception passes back into libcurl: a text no string can hold is said not logged, and the
// transfer goes on.
TEST(CurlDebugFuncTest, ATextThatCannotBeHeldIsSaidNotLogged) {
  TempDir dir;
  OpenLogFile(dir.path() + "/");
  char text[] = "x";
  EXPECT_EQ(0, CurlDebugFunc(nullptr, CURLINFO_TEXT, text, std::string().max_size() + 1, nullptr));
  const std::vector<std::string> lines = ReadLines(dir.File(LogFilesIn(dir.path()).at(0)));
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(0u,
            WithoutTimestamp(lines[0]).rfind("+++Download libcurl's text could not be logged: ", 0))
      << lines[0];
}

TEST(CurlWriteFuncTest, SinkTakesBytesOrRefusesWhenFailed) {
  WriteSink sink;
  char data[] = "abcdef";
  EXPECT_EQ(6u, CurlWriteFunc(data, 1, 6, &sink));
  EXPECT_EQ(4u, CurlWriteFunc(data, 2, 2, &sink));
  EXPECT_EQ(10u, sink.byteCount);
  EXPECT_EQ("abcdefabcd", sink.body.view());
  sink.body.setstate(std::ios::badbit);
  EXPECT_EQ(0u, CurlWriteFunc(data, 1, 6, &sink));
  EXPECT_EQ(10u, sink.byteCount);
  EXPECT_EQ(1u, CurlHeaderFunc(data, 1, 1, nullptr) / 1u);
  EXPECT_EQ(12u, CurlHeaderFunc(data, 3, 4, nullptr));
}

// An address-space limit on a child process: Linux only.
#ifndef _WIN32
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST_F(TransferTest, BodyLargerThanMemoryAllowsFailsWithWriteError) {
  if (kSanitized) {
    GTEST_SKIP() << "an address-space limit cannot be combined with sanitizer shadow memory";
  }
  const std::string url = http_.Url("/body/268435456");  // 256 MiB
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Room for the program and libcurl, far less than the body.
    std::ifstream status("/proc/self/status");
    long vmSizeKb = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmSize:", 0) == 0) {
        vmSizeKb = std::stol(line.substr(7));
      }
    }
    const rlim_t limit = static_cast<rlim_t>(vmSizeKb + 64 * 1024) * 1024;
    rlimit asLimit{limit, limit};
    setrlimit(RLIMIT_AS, &asLimit);
    auto job = MakeJob(url);
    job->Run();
    _exit(job->state.load() == DownloadState::Failed && job->resultCode == CURLE_WRITE_ERROR ? 0
                                                                                             : 3);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << "the job aborted, signal " << WTERMSIG(status);
  EXPECT_EQ(0, WEXITSTATUS(status));
  const std::vector<std::string> report = ReportOf(url);
  ASSERT_EQ(15u, report.size());
  EXPECT_EQ("+++Download CURL error code: 23", report[12]);
}
#endif

}  // namespace
