// A fixture for tests that make real transfers: a test certificate authority, a working
// directory whose cacert.pem trusts it, a log file there, and HTTP and HTTPS servers on loopback.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "download/download.h"
#include "files.h"
#include "http_server.h"
#include "pki.h"
#include "test_env.h"

// The routes every test server answers: /hello, /body/N (N bytes of PatternBody), /missing (404),
// /status/N, /redirect (to /hello), /loop (to itself), /slow (after 300 ms).
void AddTestRoutes(httplib::Server& server);
std::string PatternBody(std::size_t size);

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A job for the address, as the manager makes it.
  static std::shared_ptr<OSM::Download> MakeJob(const std::string& url,
                                                std::vector<std::string> headers = {},
                                                std::string encoding = "");
  // Makes the job and runs its transfer on this thread.
  static std::shared_ptr<OSM::Download> Fetch(const std::string& url,
                                              std::vector<std::string> headers = {},
                                              std::string encoding = "");
  // Polls until the job is final or the limit passes; returns whether it became final.
  static bool WaitFinal(const std::shared_ptr<OSM::Download>& job, int limitMs = 20000);

  // Reads the working directory's cacert.pem and makes it the authorities of the transfers that
  // follow, as the program does once before its first check (SetUp does it; a test that changes
  // the file does it again).
  static void UseCaBundle();

  // The log's lines so far, without timestamps.
  std::vector<std::string> LogLines() const;
  // The lines of one job's block: from its Start line to its final line, without "== Info:"
  // and certificate lines.
  std::vector<std::string> ReportOf(const std::string& url) const;

  // Public, so that tables of cases can name the servers.
 public:
  TempDir dir_;
  std::string workDir_;
  TestPki pki_;
  TestHttpServer http_;
  std::unique_ptr<TestHttpServer> https_;
  std::unique_ptr<ScopedWorkingDirectory> cwd_;
};
