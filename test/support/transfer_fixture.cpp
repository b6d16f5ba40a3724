#include "transfer_fixture.h"

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/machine.h"
#include "download/server_authorities.h"
#include "log/log.h"
#include "shared/text.h"

std::string PatternBody(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // The letters repeat every 26 bytes: byte 25 is 'z' and byte 26 is 'a' again. The /body route
    // uses the same formula, so change both together.
    body[i] = static_cast<char>('a' + i % 26);
  }
  return body;
}

void AddTestRoutes(httplib::Server& server) {
  server.Get("/hello", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("hello world", "text/plain");
  });
  server.Get("/body/([0-9]+)", [](const httplib::Request& request, httplib::Response& response) {
    const std::size_t size = std::stoull(request.matches[1]);
    response.set_content_provider(
        size, "application/octet-stream",
        [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          // Sends at most 65536 bytes per call, and httplib calls again with a later offset until
          // size bytes are out. Taking the letter from the absolute offset keeps the pattern
          // unbroken across chunks: offset 65536 gives 65536 % 26 = 16, which is 'q'.
          std::string chunk(std::min<std::size_t>(length, 65536), '\0');
          for (std::size_t i = 0; i < chunk.size(); ++i) {
            chunk[i] = static_cast<char>('a' + (offset + i) % 26);
          }
          return sink.write(chunk.data(), chunk.size());
        });
  });
  server.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    response.set_content("not here", "text/plain");
  });
  server.Get("/status/([0-9]+)", [](const httplib::Request& request, httplib::Response& response) {
    response.status = std::stoi(request.matches[1]);
    response.set_content("status", "text/plain");
  });
  server.Get("/redirect", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/hello");
  });
  server.Get("/loop", [](const httplib::Request&, httplib::Response& response) {
    // The redirect has no end, so a client stops only by its own redirect limit.
    response.set_redirect("/loop");
  });
  server.Get("/slow", [](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    response.set_content("slow", "text/plain");
  });
}

void TransferTest::UseCaBundle() {
  SetServerAuthorities(ReadCaBundle(kCaBundleFile, "").authorities);
}

void TransferTest::SetUp() {
  pki_ = WriteTestPki(dir_.path());
  workDir_ = dir_.File("work");
  std::filesystem::create_directory(workDir_);
  std::filesystem::copy_file(pki_.caFile, workDir_ + "/cacert.pem");
  cwd_ = std::make_unique<ScopedWorkingDirectory>(workDir_);
  OpenLogFile(workDir_ + "/");
  UseCaBundle();

  // Redirects between the two servers: /to-http/REST goes to http:///REST, /to-https/REST to
  // https:///REST (ports read when asked, after both servers are up).
  const auto crossRoutes = [this](httplib::Server& server) {
    server.Get("/to-http/(.*)",
               [this](const httplib::Request& request, httplib::Response& response) {
                 response.set_redirect(http_.Url("/" + std::string(request.matches[1])));
               });
    server.Get("/to-https/(.*)",
               [this](const httplib::Request& request, httplib::Response& response) {
                 response.set_redirect(https_->Url("/" + std::string(request.matches[1])));
               });
  };
  crossRoutes(http_.routes());
  AddTestRoutes(http_.routes());
  ASSERT_TRUE(http_.Start());
  https_ = std::make_unique<TestHttpServer>(pki_.serverCertFile, pki_.serverKeyFile);
  crossRoutes(https_->routes());
  AddTestRoutes(https_->routes());
  ASSERT_TRUE(https_->Start());
}

void TransferTest::TearDown() {
  // Both servers stop before any member is destroyed, because a redirect handler on one may ask
  // the other for its URL.
  http_.Stop();
  https_->Stop();
  cwd_.reset();
}

std::shared_ptr<OSM::Download> TransferTest::MakeJob(const std::string& url,
                                                     std::vector<std::string> headers,
                                                     std::string encoding) {
  auto job = std::make_shared<OSM::Download>(Utf8ToUtf16(url));
  job->headers = std::move(headers);
  job->acceptEncoding = std::move(encoding);
  return job;
}

std::shared_ptr<OSM::Download> TransferTest::Fetch(const std::string& url,
                                                   std::vector<std::string> headers,
                                                   std::string encoding) {
  auto job = MakeJob(url, std::move(headers), std::move(encoding));
  job->Run();
  return job;
}

bool TransferTest::WaitFinal(const std::shared_ptr<OSM::Download>& job, int limitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  // The state is checked before the deadline, so a job that is already final gives true even with
  // a limit of 0. The acquire load pairs with a release store of the state, making what was
  // written before it visible here.
  while (!IsFinal(job->state.load(std::memory_order_acquire))) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::vector<std::string> TransferTest::LogLines() const {
  std::vector<std::string> lines;
  for (const std::string& file : LogFilesIn(workDir_)) {
    for (const std::string& line : ReadLines(workDir_ + "/" + file)) {
      lines.push_back(WithoutTimestamp(line));
    }
  }
  return lines;
}

// Scans the whole log and keeps the latest block for the address: a repeated Start line clears
// what was gathered before. The result is empty if the address never started, and lacks a final
// line if the job has not ended. Lines are not matched to a job, so those of another job logged in
// between are included too.
std::vector<std::string> TransferTest::ReportOf(const std::string& url) const {
  std::vector<std::string> block;
  bool inside = false;
  for (const std::string& line : LogLines()) {
    // The whole line must match, so a search for an address ending in /hello does not pick up one
    // ending in /hello2.
    if (line == "+++Download Start: " + url) {
      inside = true;
      block.clear();
    }
    // libcurl's account and the certificate lines that stand among it are not the report.
    if (inside && line.rfind("== Info:", 0) != 0 && line.rfind("+++Certificate ", 0) != 0) {
      block.push_back(line);
      if (line.rfind("+++Download Completed with", 0) == 0 ||
          line.rfind("+++Download failed!", 0) == 0) {
        // The final line is already in the block; later lines are skipped until the same address
        // starts again.
        inside = false;
      }
    }
  }
  return block;
}
