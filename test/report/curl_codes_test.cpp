#include "report/curl_codes.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

// The table of codes the documentation gives a support desk is this table.
TEST(CodeMeaningTest, DocumentedTableIsTheReportsTable) {
  std::ifstream readme(std::string(SOURCE_DIR) + "/docs/report.md");
  ASSERT_TRUE(readme) << "docs/report.md";
  std::vector<std::string> seen;
  const std::regex row(R"(\| ([0-9]+)(?:, ([0-9]+))? \| (.+) \| (.+) \|)");
  for (std::string line; std::getline(readme, line);) {
    std::smatch m;
    if (std::regex_match(line, m, row)) {
      for (const std::string& code : {m[1].str(), m[2].str()}) {
        if (!code.empty()) {
          seen.push_back(code + "|" + m[3].str() + "|" + m[4].str());
        }
      }
    }
  }
  std::vector<std::string> want;
  for (const report::CodeMeaning& c : report::kCodeMeanings) {
    want.push_back(std::to_string(c.code) + "|" + std::string(c.meaning) + "|" +
                   std::string(c.lookAt));
  }
  std::sort(seen.begin(), seen.end());
  std::sort(want.begin(), want.end());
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

// The codes no check can end with, each with why: the checker makes only HTTP and HTTPS
// transfers (redirects kept to both), sets no upload, range, resume, size cap, cipher list,
// client certificate, pinned key, CRL, issuer, engine, interface or connection cap, and none of
// its callbacks aborts a transfer or calls libcurl.
const std::map<int, const char*> kNeverAnHttpCheck = {
    {9, "access denied: FTP, SFTP, SMB, not HTTP (HTTP says it with a status)"},
    {10, "FTP"},
    {11, "FTP"},
    {12, "FTP"},
    {13, "FTP"},
    {14, "FTP"},
    {15, "FTP"},
    {17, "FTP"},
    {19, "FTP"},
    {21, "FTP quote commands"},
    {22, "HTTP status as an error: the checker does not set CURLOPT_FAILONERROR"},
    {25, "upload: the checker sends no body"},
    {26, "reading data to send: the checker sends no body"},
    {30, "FTP"},
    {31, "FTP"},
    {33, "a range: the checker asks for none"},
    {34, "POST: the checker sends none"},
    {36, "resume: the checker resumes nothing"},
    {37, "file://: redirects are kept to HTTP and HTTPS"},
    {38, "LDAP"},
    {39, "LDAP"},
    {41, "LDAP's library loaded at run time"},
    {42, "no callback of the checker aborts (progress callbacks are off)"},
    {43, "a bad argument to a libcurl function, a fault the suites would show"},
    {45, "a local interface: the checker binds none"},
    {48, "an unknown option: curl_easy_setopt's own result, not a transfer's"},
    {49, "a malformed option: curl_easy_setopt's own result, not a transfer's"},
    {53, "an SSL engine: the checker names none"},
    {54, "an SSL engine: the checker names none"},
    {59, "a cipher list: the checker sets none"},
    {63, "a size cap: the checker sets none"},
    {64, "SSL asked of FTP, IMAP, POP3, SMTP"},
    {65, "rewinding an upload: the checker sends no body"},
    {66, "an SSL engine: the checker names none"},
    {67, "a login refused: FTP, IMAP, POP3, SMTP, not HTTP"},
    {68, "TFTP"},
    {69, "TFTP"},
    {70, "a remote disk: uploads"},
    {71, "TFTP"},
    {72, "TFTP"},
    {73, "a remote file that exists: uploads"},
    {74, "TFTP"},
    {78, "a remote file not found: FTP, SFTP, SMB, not HTTP (HTTP says 404)"},
    {79, "SSH"},
    {80, "an SSL shutdown: FTP's CCC"},
    {81, "curl_easy_send and curl_easy_recv, which the checker does not use"},
    {82, "a CRL file: the checker names none"},
    {83, "an issuer certificate: the checker names none"},
    {84, "FTP"},
    {85, "RTSP"},
    {86, "RTSP"},
    {87, "FTP"},
    {88, "FTP wildcards"},
    {89, "a connection cap: the checker sets none"},
    {90, "a pinned public key: the checker pins none"},
    {91, "certificate status (OCSP stapling): the checker does not ask for it"},
    {93, "a libcurl call from a callback: the checker's callbacks make none"},
    {94, "an authentication function: the checker asks for Basic sign-in only"},
    {95, "HTTP/3: the checker does not ask for it"},
    {96, "QUIC: the checker does not ask for HTTP/3"},
};

// Every code libcurl knows is in the table or said above never to end a check: a newer libcurl's
// new code fails here until it is placed. A code libcurl no longer uses reads "Unknown error".
TEST(CodeMeaningTest, EveryCodeIsMeantOrNeverEndsACheck) {
  std::map<int, std::string_view> meant;
  for (const report::CodeMeaning& c : report::kCodeMeanings) {
    EXPECT_TRUE(meant.emplace(c.code, c.meaning).second) << c.code << " twice";
  }
  const std::string unknown = curl_easy_strerror(static_cast<CURLcode>(CURL_LAST + 1));
  for (int code = 1; code < CURL_LAST; ++code) {
    const std::string libcurls = curl_easy_strerror(static_cast<CURLcode>(code));
    const bool inTable = meant.count(code) != 0;
    const bool never = kNeverAnHttpCheck.count(code) != 0;
    if (libcurls == unknown) {
      EXPECT_FALSE(inTable || never) << code << " is not used by libcurl";
      continue;
    }
    EXPECT_TRUE(inTable != never)
        << code << " (" << libcurls << ") "
        << (inTable ? "is in the table and the list of codes no check ends with"
                    : "has no meaning and is not in the list of codes no check ends with");
  }
  for (const auto& [code, meaning] : meant) {
    EXPECT_TRUE(code > 0 && code < CURL_LAST) << code;
  }
}

// The codes a desk meets most, each with a meaning of the table's width.
TEST(CodeMeaningTest, MeaningsAreShortAndCoverTheCodesDesksMeet) {
  for (const int code :
       {1, 3, 5, 6, 7, 16, 18, 23, 27, 28, 35, 47, 52, 55, 56, 58, 60, 61, 77, 92}) {
    EXPECT_FALSE(report::MeaningOf(code).empty()) << code;
  }
  for (const report::CodeMeaning& c : report::kCodeMeanings) {
    EXPECT_LE(c.meaning.size(), report::kMeaningWidth) << c.code << " " << c.meaning;
    EXPECT_NE(std::string(c.meaning), curl_easy_strerror(static_cast<CURLcode>(c.code)))
        << c.code << ": libcurl's words, not the table's";
  }
}

}  // namespace
