// The log's line shapes: each printf format of log_lines.h gives its fields, in one pass.
#include "log/line_shape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/log_lines.h"

namespace {

TEST(MatchLineTest, EachShapeOfTheLogGivesItsFields) {
  struct Case {
    const char* format;
    std::string line;
    std::vector<std::string> fields;  // empty: no match
  };
  const Case kCases[] = {
      {log_lines::kBanner,
       "+++ http://a.example/ ****************************************************",
       {"http://a.example/"}},
      {log_lines::kVerdict, "den haag - success", {"den haag", "success"}},
      // A string ends where its separator first stands: one pass, whatever the line holds.
      {log_lines::kVerdict, "http://x/a - b - failed", {"http://x/a", "b - failed"}},
      {log_lines::kCertificate,
       "+++Certificate depth 0: subject CN=x O\\x3dy\\x3b issuer CN\\x3dFake O=-; issuer CN=Real "
       "O=Org; valid a to b",
       {"0", "x O\\x3dy\\x3b issuer CN\\x3dFake", "-", "Real", "Org", "a", "b"}},
      {log_lines::kCertificate,
       "+++Certificate depth 0: subject CN= to  O=; issuer CN= O=; valid  O=; issuer CN= O=; "
       "valid x to y",
       {"0", " to ", "", "", "", " O=; issuer CN= O=; valid x", "y"}},
      {log_lines::kStart, "+++Download Start: https://x/", {"https://x/"}},
      {log_lines::kInfo, "== Info: ", {""}},
      {log_lines::kInfo, "== Info:   Trying 192.0.2.1:443...", {"  Trying 192.0.2.1:443..."}},
      {log_lines::kLocalPort, "+++Download HTTP Connect on local port: 39442", {"39442"}},
      {log_lines::kConnectTime, "+++Download HTTP Connect time: 0.021387 seconds", {"0.021387"}},
      {log_lines::kConnectTime, "+++Download HTTP Connect time: 0.02 seconds", {}},
      {log_lines::kStartTransferTime, "+++Download Start transfer time: 12.3 seconds", {"12.3"}},
      {log_lines::kSpeed, "+++Download Download speed: 96.61 kB/sec", {"96.61 kB"}},
      {log_lines::kSize, "+++Download Download size: 19.04 kB - (19497)", {"19.04 kB", "19497"}},
      {log_lines::kHttpStatus, "+++Download HTTP Response: -1", {"-1"}},
      {log_lines::kHttpStatus, "+++Download HTTP Response: 2x0", {}},
      {log_lines::kErrorText, "+++Download CURL error: No error", {"No error"}},
      {log_lines::kFailed, "+++Download failed! with 1 try(tries) in 205 ms", {"1", "205"}},
      {log_lines::kCompleted, "+++Download failed! with 1 try(tries) in 205 ms", {}},
      {log_lines::kTotalTime, "+++Download Total Time: 0.2 seconds trailing", {}},
      {log_lines::kMachineCaBundle,
       "+++Machine CA bundle cacert.pem: 219742 bytes, 146 certificates, newest valid from "
       "2023-06-01 00:00:00 UTC, SHA-256 ab12, shipped SHA-256 cd34, one load 20.3 ms",
       {"cacert.pem", "219742", "146", "2023-06-01 00:00:00 UTC", "ab12", "cd34", "20.3"}},
      {log_lines::kMachineCaBundle,
       "+++Machine CA bundle cacert.pem: 219742 bytes, 146 certificates, newest valid from x, "
       "SHA-256 ab12, shipped SHA-256 cd34, one load 20 ms",
       {}},
      {log_lines::kMachineCaBundleParsedOnce,
       "+++Machine CA bundle cacert.pem: 219742 bytes, 146 certificates, newest valid from "
       "2023-06-01 00:00:00 UTC, SHA-256 ab12, shipped SHA-256 cd34, parsed once for the run in "
       "20.3 ms",
       {"cacert.pem", "219742", "146", "2023-06-01 00:00:00 UTC", "ab12", "cd34", "20.3"}},
      {log_lines::kMachineCaBundleParsedOnce,
       "+++Machine CA bundle cacert.pem: 219742 bytes, 146 certificates, newest valid from "
       "2023-06-01 00:00:00 UTC, SHA-256 ab12, shipped SHA-256 cd34, one load 20.3 ms",
       {}},
      {log_lines::kMachineCaBundleUnread,
       "+++Machine CA bundle cacert.pem: cannot be read",
       {"cacert.pem"}},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> fields;
    EXPECT_EQ(!c.fields.empty(), MatchLine(c.line, c.format, &fields)) << c.line;
    if (!c.fields.empty()) {
      EXPECT_EQ(c.fields, fields) << c.line;
    }
  }
}

}  // namespace
