#include "report/curl_codes.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

namespace {

// The table of codes the documentation gives a support desk is this table.
TEST(CodeMeaningTest, DocumentedTableIsTheReportsTable) {
  std::ifstream readme(std::string(SOURCE_DIR) + "/docs/report.md");
  ASSERT_TRUE(readme) << "docs/report.md";
  std::string seen;
  const std::regex row(R"(\| ([0-9]+)(?:, ([0-9]+))? \| (.+) \| (.+) \|)");
  for (std::string line; std::getline(readme, line);) {
    std::smatch m;
    if (std::regex_match(line, m, row)) {
      for (const std::string& code : {m[1].str(), m[2].str()}) {
        if (!code.empty()) {
          seen += code + "|" + m[3].str() + "|" + m[4].str() + "\n";
        }
      }
    }
  }
  std::string want;
  for (const report::CodeMeaning& c : report::kCodeMeanings) {
    want +=
        std::to_string(c.code) + "|" + std::string(c.meaning) + "|" + std::string(c.lookAt) + "\n";
  }
  EXPECT_EQ(want, seen);
}

// The report's names for libcurl's codes are libcurl's own values.
TEST(CodeMeaningTest, NamedCodesAreLibcurls) {
  EXPECT_EQ(CURLE_OK, report::curl_code::kOk);
  EXPECT_EQ(CURLE_COULDNT_RESOLVE_PROXY, report::curl_code::kCouldNotResolveProxy);
  EXPECT_EQ(CURLE_COULDNT_RESOLVE_HOST, report::curl_code::kCouldNotResolveHost);
  EXPECT_EQ(CURLE_COULDNT_CONNECT, report::curl_code::kCouldNotConnect);
  EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, report::curl_code::kOperationTimedOut);
  EXPECT_EQ(CURLE_SSL_CONNECT_ERROR, report::curl_code::kSslConnectError);
  EXPECT_EQ(CURLE_RECV_ERROR, report::curl_code::kReceiveError);
  EXPECT_EQ(CURLE_PEER_FAILED_VERIFICATION, report::curl_code::kPeerFailedVerification);
  EXPECT_EQ(CURLE_SSL_CACERT_BADFILE, report::curl_code::kSslCaCertBadFile);
}

}  // namespace
