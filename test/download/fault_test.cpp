// Broken networks are this program's normal input: faulty servers, hostile replies and TLS that
// must not verify. Each transfer ends in a final state with the right code, and never hangs.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "download/download.h"
#include "log/log.h"
#include "transfer_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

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
  std::set<int> resultCodes{};  // any of these
  int httpStatus = kAnyStatus;
  std::string body{};  // checked when the state is Completed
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
    EXPECT_TRUE(c.resultCodes.count(job->resultCode))
        << "code " << job->resultCode << " " << job->errorText;
    if (c.httpStatus != kAnyStatus) {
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

TEST_F(FaultTest, ServerSideFaults) {
  const std::string gzipHello(kGzipHello, sizeof kGzipHello - 1);
  const FaultCase kCases[] = {
      {.name = "cut off mid-body",
       .reply = Reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"),
       .resultCodes = {CURLE_PARTIAL_FILE},
       .httpStatus = 200},
      {.name = "garbage that is not HTTP",
       .reply = Reply("\x01\x02 this is no HTTP at all \xff\r\n\r\n"),
       .resultCodes = {CURLE_UNSUPPORTED_PROTOCOL, CURLE_WEIRD_SERVER_REPLY}},
      {.name = "first byte after two seconds",
       .reply =
           [](RawServer& r, TestSocket s) {
             r.WaitForRelease(2000);
             SendAll(s, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlate");
           },
       .state = DownloadState::Completed,
       .resultCodes = {CURLE_OK},
       .httpStatus = 200,
       .body = "late",
       .atLeast = std::chrono::milliseconds(1900)},
      {.name = "body stalls until the time limit",
       .reply =
           [](RawServer& r, TestSocket s) {
             SendAll(s, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nstart");
             r.WaitForRelease(10000);
           },
       .timeoutSeconds = 1,
       .resultCodes = {CURLE_OPERATION_TIMEDOUT},
       .httpStatus = 200,
       .atLeast = std::chrono::milliseconds(900),
       .below = std::chrono::seconds(5)},
      {.name = "zero-byte body",
       .reply = Reply("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"),
       .state = DownloadState::Completed,
       .resultCodes = {CURLE_OK},
       .httpStatus = 200},
      {.name = "chunked body",
       .reply = Reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"),
       .state = DownloadState::Completed,
       .resultCodes = {CURLE_OK},
       .httpStatus = 200,
       .body = "hello world"},
      {.name = "close-delimited HTTP/1.0 body",
       .reply = Reply("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil the close"),
       .state = DownloadState::Completed,
       .resultCodes = {CURLE_OK},
       .httpStatus = 200,
       .body = "until the close"},
      {.name = "200 kB of response headers",
       .reply = Reply("HTTP/1.1 200 OK\r\n" + HeadersOf(200) + "Content-Length: 2\r\n\r\nok"),
       .state = DownloadState::Completed,
       .resultCodes = {CURLE_OK},
       .httpStatus = 200,
       .body = "ok"},
      {.name = "600 kB of response headers, more than libcurl takes",
       .reply = Reply("HTTP/1.1 200 OK\r\n" + HeadersOf(600) + "Content-Length: 2\r\n\r\nok"),
       // 100: CURLE_TOO_LARGE of later libcurl versions
       .resultCodes = {CURLE_RECV_ERROR, 100}},
      {.name = "compressed body never asked for",
       .reply = Reply("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 37\r\n\r\n" +
                      gzipHello),
       .state = DownloadState::Completed,
       .resultCodes = {CURLE_OK},
       .httpStatus = 200,
       .body = gzipHello},
      {.name = "redirect to an unreachable host",
       .reply = Reply(
           "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\n\r\n"),
       .resultCodes = {CURLE_COULDNT_CONNECT},
       .httpStatus = 302},
      {.name = "redirect from HTTPS to plain HTTP and back",
       .url = [](TransferTest* t) { return t->https_->Url("/to-http/to-https/hello"); },
       .state = DownloadState::Completed,
       .resultCodes = {CURLE_OK},
       .httpStatus = 200,
       .body = "hello world"},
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
    const std::string url = servers.back()->Url("/hello");
    return [url](TransferTest*) { return url; };
  };
  const FaultCase kCases[] = {
      {.name = "expired certificate",
       .url = serve(pki_.expiredServerCertFile, pki_.expiredServerKeyFile),
       .resultCodes = {CURLE_PEER_FAILED_VERIFICATION},
       .httpStatus = 0},
      {.name = "certificate for another name",
       .url = serve(pki_.wrongNameServerCertFile, pki_.wrongNameServerKeyFile),
       .resultCodes = {CURLE_PEER_FAILED_VERIFICATION},
       .httpStatus = 0},
      {.name = "certificate from an unknown authority",
       .url = serve(pki_.otherServerCertFile, pki_.otherServerKeyFile),
       .resultCodes = {CURLE_PEER_FAILED_VERIFICATION},
       .httpStatus = 0},
      {.name = "plain HTTP where TLS is expected",
       .url =
           [](TransferTest* t) {
             return "https://127.0.0.1:" + std::to_string(t->http_.port()) + "/hello";
           },
       .resultCodes = {CURLE_SSL_CONNECT_ERROR},
       .httpStatus = 0},
      {.name = "handshake that never completes",
       .reply = [](RawServer& r, TestSocket) { r.WaitForRelease(10000); },
       .tls = true,
       .timeoutSeconds = 2,
       .resultCodes = {CURLE_OPERATION_TIMEDOUT},
       .httpStatus = 0,
       .atLeast = std::chrono::milliseconds(1900),
       .below = std::chrono::seconds(6)},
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
// large packets, a stalled VPN), which only the time limit ends. libcurl's account must say the
// connection stood and that no TLS session began: that is what tells these apart from a refused
// connection or a certificate that failed.
TEST_F(FaultTest, HandshakeCutOffAfterTheConnectionStood) {
  const FaultCase kCases[] = {
      {.name = "reset after the ClientHello",
       .reply = [](RawServer&, TestSocket s) { ResetOnClose(s); },
       .tls = true,
       .resultCodes = {CURLE_SSL_CONNECT_ERROR},
       .httpStatus = 0,
       .below = std::chrono::seconds(3)},
      {.name = "silence after the ClientHello until the time limit",
       .reply = [](RawServer& r, TestSocket) { r.WaitForRelease(10000); },
       .tls = true,
       .timeoutSeconds = 1,
       .resultCodes = {CURLE_OPERATION_TIMEDOUT},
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
    ASSERT_EQ(14u, report.size()) << shown;
    EXPECT_NE("+++Download HTTP Connect on local port: 0", report[2]);
    EXPECT_EQ("+++Download HTTP Connect on destination port: " + port, report[3]);
    EXPECT_EQ("+++Download HTTP Connect time: 0.000000 seconds", report[4]);
    EXPECT_EQ("+++Download Pre transfer time: 0.000000 seconds", report[5]);
  }
}

// A certificate that does not verify leaves in the log what the server sent and why it was
// refused, among the transfer's "== Info:" lines; one that verifies leaves nothing.
TEST_F(FaultTest, FailedVerificationLogsTheChainTheServerSent) {
  const std::string work = dir_.path();
  const auto files = [&](const std::string& name, const KeyAndCertificate& leaf,
                         const std::string& chain) {
    WriteFile(work + "/" + name + ".pem", leaf.certificatePem + chain);
    WriteFile(work + "/" + name + ".key", leaf.keyPem);
    return name;
  };
  // An inspecting proxy's authority, which the user's computer does not trust, sent with a leaf
  // it made for the host; a leaf of the trusted authority for another name; a leaf whose name
  // holds terminal controls and 10 kB of text; and a trusted leaf whose common name repeats the
  // line's separators and whose alternative names start invalid UTF-8 before a control.
  const KeyAndCertificate inspector =
      MakeCertificateAuthority("Inspecting Proxy CA", "Example Security Ltd");
  const KeyAndCertificate trusted = {ReadFile(pki_.caKeyFile), ReadFile(pki_.caFile)};
  const std::string hostileName = "evil\x1b]0;title\x07\r\n" + std::string(10000, 'A');
  struct Case {
    std::string name;
    std::string files;               // <files>.pem and <files>.key in the work directory
    std::vector<std::string> lines;  // the certificate lines, each without its validity
  };
  const std::string ca = "CN=Inspecting Proxy CA O=Example Security Ltd";
  const Case kCases[] = {
      {"an inspecting proxy",
       files("inspected", MakeServerCertificate(inspector, {"localhost", "127.0.0.1"}),
             inspector.certificatePem),
       {"+++Certificate depth 0: subject CN=localhost O=-; issuer " + ca,
        "+++Certificate depth 1: subject " + ca + "; issuer " + ca,
        "+++Certificate verification failed at depth 1: self-signed certificate in certificate "
        "chain"}},
      {"an expired certificate",
       "expired-server",
       {"+++Certificate depth 0: subject CN=localhost O=-; issuer CN=conncheck test CA O=-",
        "+++Certificate verification failed at depth 0: certificate has expired"}},
      {"a certificate for another name",
       "wrong-name-server",
       {"+++Certificate depth 0: subject CN=other.example O=-; issuer CN=conncheck test CA O=-",
        "+++Certificate is not for 127.0.0.1: its names are DNS:other.example"}},
      {"a hostile name",
       files("hostile", MakeServerCertificate(inspector, {"127.0.0.1"}, -3600, 86400, hostileName),
             ""),
       {"+++Certificate depth 0: subject CN=evil\\x1b]0\\x3btitle\\x07\\x0d\\x0a" +
            std::string(256 - 31, 'A') + "... O=-; issuer " + ca,  // cut at 256 bytes
        "+++Certificate verification failed at depth 0: unable to get local issuer certificate"}},
      {"a name that would move the fields, and bytes that would end the line",
       files("spoofing",
             MakeServerCertificate(trusted, {"\xC3\nfake.example\xF8\x1b[2J"}, -3600, 86400,
                                   "x O=y; issuer CN=Fake"),
             ""),
       {"+++Certificate depth 0: subject CN=x O\\x3dy\\x3b issuer CN\\x3dFake O=-; issuer "
        "CN=conncheck test CA O=-",
        "+++Certificate is not for 127.0.0.1: its names are "
        "DNS:\\xc3\\x0afake.example\\xf8\\x1b[2J"}},
      {"a certificate that verifies", "server", {}},
  };
  const std::regex validity(
      "; valid [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC to "
      "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC$");
  std::vector<std::unique_ptr<TestHttpServer>> servers;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string cert =
        c.files == "server" || c.files == "expired-server" || c.files == "wrong-name-server"
            ? pki_.directory + "/" + c.files
            : work + "/" + c.files;
    servers.push_back(std::make_unique<TestHttpServer>(cert + ".pem", cert + ".key"));
    AddTestRoutes(servers.back()->routes());
    ASSERT_TRUE(servers.back()->Start());
    const std::string url = servers.back()->Url("/hello");
    const auto job = Fetch(url);
    EXPECT_EQ(c.lines.empty() ? DownloadState::Completed : DownloadState::Failed,
              job->state.load());
    // This block's certificate lines, where they stand: after the start, before the report.
    std::vector<std::string> seen;
    bool inside = false;
    for (const std::string& line : LogLines()) {
      inside = inside || line == "+++Download Start: " + url;
      if (inside && line.rfind("+++Download Performed", 0) == 0) {
        break;
      }
      if (inside && line.rfind("+++Certificate ", 0) == 0) {
        for (const char byte : line) {
          EXPECT_FALSE(static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F) << line;
        }
        std::smatch found;
        if (line.rfind("+++Certificate depth ", 0) == 0) {
          EXPECT_TRUE(std::regex_search(line, found, validity)) << line;
          seen.push_back(found.empty() ? line : found.prefix().str());
        } else {
          seen.push_back(line);
        }
      }
    }
    EXPECT_EQ(c.lines, seen);
    EXPECT_EQ(14u, ReportOf(url).size()) << "the report's lines stay as they were";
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
      {"carriage\rreturn\n", "== Info: carriage\\x0dreturn"},
      {"100% done %s %d %n %ls\n", "== Info: 100% done %s %d %n %ls"},
      {std::string("nul\0inside\n", 11), "== Info: nul\\x00inside"},
      // A server's names reach libcurl's text raw: shown, never obeyed.
      {"subject: CN=\xC3\n\x1b[2J\xE2\x80\xAEtxt.exe\n",
       "== Info: subject: CN=\\xc3\\x1b[2J\\u202Etxt.exe"},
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
