#include "download/download.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "log/log.h"
#include "transfer_fixture.h"

namespace {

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
            "+++Download HTTP Response: 200",
            "+++Download CURL error: No error",
            "+++Download CURL error code: 0",
            R"(^\+\+\+Download Total Time: [0-9]+\.[0-9] seconds$)",
            R"(^\+\+\+Download Completed with 1 try\(tries\) in [0-9]+ ms$)",
        });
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
  ASSERT_EQ(14u, report.size());
  EXPECT_EQ("+++Download Download size: 24.00 MB - (25165947)", report[8]);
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
    EXPECT_EQ("+++Download HTTP Response: " + std::to_string(c.httpStatus), report[9]);
    EXPECT_EQ("+++Download CURL error code: " + std::to_string(c.resultCode), report[11]);
    // One try, whatever the status.
    EXPECT_NE(std::string::npos, report.back().find(" with 1 try(tries) in ")) << report.back();
  }
}

TEST_F(TransferTest, FailuresEndFailedWithLibcurlCode) {
  auto cutOff = std::make_unique<RawServer>([](TestSocket socket, const std::string&) {
    SendAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
  });
  const std::unique_ptr<TestHttpServer> strangeCa =
      std::make_unique<TestHttpServer>(pki_.otherServerCertFile, pki_.otherServerKeyFile);
  ASSERT_TRUE(strangeCa->Start());
  struct Case {
    std::string url;
    int resultCode, httpStatus;
    std::string errorText;
  };
  const Case kCases[] = {
      {"http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/", CURLE_COULDNT_CONNECT, 0,
       "Couldn't connect to server"},
      {strangeCa->Url("/hello"), CURLE_PEER_FAILED_VERIFICATION, 0,
       "SSL peer certificate or SSH remote key was not OK"},
      {cutOff->Url("/"), CURLE_PARTIAL_FILE, 200, "Transferred a partial file"},
      {"http://no-such-host.invalid/", CURLE_COULDNT_RESOLVE_HOST, 0, "Couldn't resolve host name"},
  };
  for (const Case& c : kCases) {
    const auto job = Fetch(c.url);
    EXPECT_EQ(DownloadState::Failed, job->state.load()) << c.url;
    EXPECT_EQ(c.resultCode, job->resultCode) << c.url;
    EXPECT_EQ(c.httpStatus, job->httpStatus) << c.url;
    EXPECT_EQ(c.errorText, job->errorText) << c.url;
    const std::vector<std::string> report = ReportOf(c.url);
    ASSERT_EQ(14u, report.size()) << c.url;
    EXPECT_EQ("+++Download HTTP Response: " + std::to_string(c.httpStatus), report[9]);
    EXPECT_EQ("+++Download CURL error: " + c.errorText, report[10]);
    EXPECT_EQ("+++Download CURL error code: " + std::to_string(c.resultCode), report[11]);
    EXPECT_TRUE(std::regex_match(
        report[13], std::regex(R"(\+\+\+Download failed! with 1 try\(tries\) in [0-9]+ ms)")))
        << report[13];
  }
  strangeCa->Stop();
}

TEST_F(TransferTest, MissingCaBundleFailsHttpsOnly) {
  std::filesystem::remove(workDir_ + "/cacert.pem");
  const auto secure = Fetch(https_->Url("/hello"));
  EXPECT_EQ(DownloadState::Failed, secure->state.load());
  EXPECT_EQ(CURLE_SSL_CACERT_BADFILE, secure->resultCode);
  const auto plain = Fetch(http_.Url("/hello"));
  EXPECT_EQ(DownloadState::Completed, plain->state.load());
  EXPECT_EQ("hello world", plain->sink.body.view());
}

TEST_F(TransferTest, TimeLimitEndsAStalledTransfer) {
  RawServer stalling([&](TestSocket socket, const std::string&) {
    SendAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nstart");
    stalling.WaitForRelease(10000);
  });
  const auto job = MakeJob(stalling.Url("/"));
  job->timeoutSeconds = 1;
  const auto started = std::chrono::steady_clock::now();
  job->Run();
  const auto elapsed = std::chrono::steady_clock::now() - started;
  stalling.Release();
  EXPECT_EQ(DownloadState::Failed, job->state.load());
  EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, job->resultCode);
  EXPECT_EQ(5u, job->sink.byteCount);
  EXPECT_GE(elapsed, std::chrono::milliseconds(900));
  EXPECT_LT(elapsed, std::chrono::seconds(5));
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
  ASSERT_EQ(14u, report.size());
  EXPECT_EQ("+++Download Download size: 0 B - (0)", report[8]);
  EXPECT_EQ("+++Download HTTP Response: -1", report[9]);
  EXPECT_EQ("+++Download CURL error code: 43", report[11]);
  EXPECT_TRUE(std::regex_match(
      report[13], std::regex(R"(\+\+\+Download failed! with 0 try\(tries\) in [0-9]+ ms)")))
      << report[13];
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
  ASSERT_EQ(15u, report.size());
  EXPECT_EQ("+++Download Address is not valid UTF-8 text, not requested: " + shown, report[1]);
  EXPECT_EQ("+++Download HTTP Response: -1", report[10]);
  EXPECT_EQ("+++Download CURL error code: 3", report[12]);
  EXPECT_NE(std::string::npos, report[14].find("failed! with 0 try(tries)"));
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

TEST(CurlDebugFuncTest, LogsInformationalTextWithoutLineFeeds) {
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
      {CURLINFO_TEXT, "one\ntwo\nthree\n", 0, "== Info: onetwothree"},
      {CURLINFO_TEXT, "\n\n", 0, "== Info: "},
      {CURLINFO_TEXT, "carriage\r\n", 0, "== Info: carriage\\x0d"},
      {CURLINFO_TEXT, "100% %s %n", 0, "== Info: 100% %s %n"},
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
  ASSERT_EQ(14u, report.size());
  EXPECT_EQ("+++Download CURL error code: 23", report[11]);
}
#endif

}  // namespace
