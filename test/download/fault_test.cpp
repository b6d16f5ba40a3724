// Broken networks are this program's normal input: faulty servers, hostile replies and TLS that
// must not verify. Each transfer ends in a final state with the right code, and never hangs.
#include <chrono>
#include <functional>
#include <memory>
#include <set>

#include "download/download.h"
#include "log/log.h"
#include "transfer_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kGzipHello[] =
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\x48\xcd\xc9\xc9\xd7\x51\x48\xce\xcf\x2d\x28\x4a"
    "\x2d\x2e\x4e\x4d\x01\x00\x12\x7e\x19\x78\x11\x00\x00\x00";  // gzip of "hello, compressed"

struct FaultCase {
  std::string name;
  // The reply of a raw server for this case; empty when the case uses `url` instead.
  std::function<void(RawServer&, int socket)> reply;
  std::function<std::string(TransferTest*)> url;
  int timeoutSeconds;
  DownloadState state;
  std::set<int> resultCodes;  // any of these
  int httpStatus;             // -2: not checked
  std::string body;           // checked when state is Completed
  std::chrono::milliseconds atLeast, below;
};

class FaultTest : public TransferTest {
 protected:
  void Check(const FaultCase& c) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<RawServer> raw;
    std::string url;
    if (c.reply) {
      raw = std::make_unique<RawServer>(
          [&c, &raw](int socket, const std::string&) { c.reply(*raw, socket); });
      url = raw->Url("/fault");
    } else {
      url = c.url(this);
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
    EXPECT_TRUE(c.resultCodes.count(job->resultCode))
        << "code " << job->resultCode << " " << job->errorText;
    if (c.httpStatus != -2) {
      EXPECT_EQ(c.httpStatus, job->httpStatus);
    }
    if (c.state == DownloadState::Completed) {
      EXPECT_EQ(c.body, job->sink.body.view());
      EXPECT_EQ(c.body.size(), job->sink.byteCount);
    }
    EXPECT_GE(elapsed, c.atLeast);
    EXPECT_LT(elapsed, c.below);
    // The report is whole whatever happened.
    const std::vector<std::string> report = ReportOf(url);
    ASSERT_EQ(14u, report.size());
    EXPECT_EQ("+++Download CURL error code: " + std::to_string(job->resultCode), report[11]);
  }
};

constexpr auto kQuick = std::chrono::seconds(10);
constexpr std::chrono::milliseconds kNoMinimum{0};

void Send(int socket, const std::string& text) {
  SendAll(socket, text);
}

TEST_F(FaultTest, ServerSideFaults) {
  const auto headersOf = [](int kilobytes) {
    std::string headers;
    for (int i = 0; i < kilobytes; ++i) {
      headers += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'h') + "\r\n";
    }
    return headers;
  };
  const std::string largeHeaders = headersOf(200);
  const std::string hugeHeaders = headersOf(600);
  const FaultCase kCases[] = {
      {"cut off mid-body",
       [](RawServer&, int s) {
         Send(s, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
       },
       nullptr,
       360,
       DownloadState::Failed,
       {CURLE_PARTIAL_FILE},
       200,
       "",
       kNoMinimum,
       kQuick},
      {"garbage that is not HTTP",
       [](RawServer&, int s) { Send(s, "\x01\x02 this is no HTTP at all \xff\r\n\r\n"); },
       nullptr,
       360,
       DownloadState::Failed,
       {CURLE_UNSUPPORTED_PROTOCOL, CURLE_WEIRD_SERVER_REPLY},
       -2,
       "",
       kNoMinimum,
       kQuick},
      {"first byte after two seconds",
       [](RawServer& r, int s) {
         r.WaitForRelease(2000);
         Send(s, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlate");
       },
       nullptr,
       360,
       DownloadState::Completed,
       {CURLE_OK},
       200,
       "late",
       std::chrono::milliseconds(1900),
       kQuick},
      {"body stalls until the time limit",
       [](RawServer& r, int s) {
         Send(s, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nstart");
         r.WaitForRelease(10000);
       },
       nullptr,
       1,
       DownloadState::Failed,
       {CURLE_OPERATION_TIMEDOUT},
       200,
       "",
       std::chrono::milliseconds(900),
       std::chrono::seconds(5)},
      {"zero-byte body",
       [](RawServer&, int s) { Send(s, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"); },
       nullptr,
       360,
       DownloadState::Completed,
       {CURLE_OK},
       200,
       "",
       kNoMinimum,
       kQuick},
      {"chunked body",
       [](RawServer&, int s) {
         Send(s,
              "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n "
              "world\r\n0\r\n\r\n");
       },
       nullptr,
       360,
       DownloadState::Completed,
       {CURLE_OK},
       200,
       "hello world",
       kNoMinimum,
       kQuick},
      {"close-delimited HTTP/1.0 body",
       [](RawServer&, int s) {
         Send(s, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil the close");
       },
       nullptr,
       360,
       DownloadState::Completed,
       {CURLE_OK},
       200,
       "until the close",
       kNoMinimum,
       kQuick},
      {"200 kB of response headers",
       [&largeHeaders](RawServer&, int s) {
         Send(s, "HTTP/1.1 200 OK\r\n" + largeHeaders + "Content-Length: 2\r\n\r\nok");
       },
       nullptr,
       360,
       DownloadState::Completed,
       {CURLE_OK},
       200,
       "ok",
       kNoMinimum,
       kQuick},
      {"600 kB of response headers, more than libcurl takes",
       [&hugeHeaders](RawServer&, int s) {
         Send(s, "HTTP/1.1 200 OK\r\n" + hugeHeaders + "Content-Length: 2\r\n\r\nok");
       },
       nullptr,
       360,
       DownloadState::Failed,
       {CURLE_RECV_ERROR, 100},  // 100: CURLE_TOO_LARGE of later libcurl versions
       -2,
       "",
       kNoMinimum,
       kQuick},
      {"compressed body never asked for",
       [](RawServer&, int s) {
         Send(s, "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 37\r\n\r\n" +
                     std::string(kGzipHello, sizeof kGzipHello - 1));
       },
       nullptr,
       360,
       DownloadState::Completed,
       {CURLE_OK},
       200,
       std::string(kGzipHello, sizeof kGzipHello - 1),
       kNoMinimum,
       kQuick},
      {"redirect to an unreachable host",
       [](RawServer&, int s) {
         Send(s,
              "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\n\r\n");
       },
       nullptr,
       360,
       DownloadState::Failed,
       {CURLE_COULDNT_CONNECT},
       302,
       "",
       kNoMinimum,
       kQuick},
      {"redirect from HTTPS to plain HTTP and back",
       nullptr,
       [](TransferTest* t) { return t->https_->Url("/to-http/to-https/hello"); },
       360,
       DownloadState::Completed,
       {CURLE_OK},
       200,
       "hello world",
       kNoMinimum,
       kQuick},
  };
  for (const FaultCase& c : kCases) {
    Check(c);
  }
}

TEST_F(FaultTest, TlsThatMustNotVerify) {
  std::vector<std::unique_ptr<TestHttpServer>> servers;
  const auto serve = [&](const std::string& cert, const std::string& key) {
    servers.push_back(std::make_unique<TestHttpServer>(cert, key));
    AddTestRoutes(servers.back()->routes());
    EXPECT_TRUE(servers.back()->Start());
    return servers.back()->Url("/hello");
  };
  const std::string expired = serve(pki_.expiredServerCertFile, pki_.expiredServerKeyFile);
  const std::string wrongName = serve(pki_.wrongNameServerCertFile, pki_.wrongNameServerKeyFile);
  const std::string unknownCa = serve(pki_.otherServerCertFile, pki_.otherServerKeyFile);
  const FaultCase kCases[] = {
      {"expired certificate",
       nullptr,
       [&](TransferTest*) { return expired; },
       360,
       DownloadState::Failed,
       {CURLE_PEER_FAILED_VERIFICATION},
       0,
       "",
       kNoMinimum,
       kQuick},
      {"certificate for another name",
       nullptr,
       [&](TransferTest*) { return wrongName; },
       360,
       DownloadState::Failed,
       {CURLE_PEER_FAILED_VERIFICATION},
       0,
       "",
       kNoMinimum,
       kQuick},
      {"certificate from an unknown authority",
       nullptr,
       [&](TransferTest*) { return unknownCa; },
       360,
       DownloadState::Failed,
       {CURLE_PEER_FAILED_VERIFICATION},
       0,
       "",
       kNoMinimum,
       kQuick},
      {"plain HTTP where TLS is expected",
       nullptr,
       [](TransferTest* t) {
         return "https://127.0.0.1:" + std::to_string(t->http_.port()) + "/hello";
       },
       360,
       DownloadState::Failed,
       {CURLE_SSL_CONNECT_ERROR},
       0,
       "",
       kNoMinimum,
       kQuick},
      {"handshake that never completes",
       [](RawServer& r, int) { r.WaitForRelease(10000); },
       nullptr,
       2,
       DownloadState::Failed,
       {CURLE_OPERATION_TIMEDOUT},
       0,
       "",
       std::chrono::milliseconds(1900),
       std::chrono::seconds(6)},
  };
  for (FaultCase c : kCases) {
    if (c.reply) {
      // The raw server speaks no TLS: ask it with https.
      std::unique_ptr<RawServer> raw;
      const auto reply = c.reply;
      raw = std::make_unique<RawServer>(
          [reply, &raw](int socket, const std::string&) { reply(*raw, socket); });
      const std::string url = "https://127.0.0.1:" + std::to_string(raw->port()) + "/";
      c.reply = nullptr;
      c.url = [url](TransferTest*) { return url; };
      Check(c);
      raw->Release();
    } else {
      Check(c);
    }
  }
  for (auto& server : servers) {
    server->Stop();
  }
}

TEST(InfoTextTest, OutsideBytesAreLoggedAsText) {
  TempDir dir;
  OpenLogFile(dir.path() + "/");
  struct Case {
    std::string text;
    std::string logged;
  };
  const Case kCases[] = {
      {"carriage\rreturn\n", "== Info: carriage\rreturn"},
      {"100% done %s %d %n %ls\n", "== Info: 100% done %s %d %n %ls"},
      {std::string("nul\0inside\n", 11), "== Info: nul\\0inside"},
  };
  std::vector<std::string> want;
  for (const Case& c : kCases) {
    std::string text = c.text;
    CurlDebugFunc(nullptr, CURLINFO_TEXT, text.data(), text.size(), nullptr);
    want.push_back(c.logged);
  }
  std::vector<std::string> logged;
  for (const std::string& line : ReadLines(dir.File(LogFilesIn(dir.path()).at(0)))) {
    logged.push_back(WithoutTimestamp(line));
  }
  EXPECT_EQ(want, logged);
}

}  // namespace
