#include "report/log_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "log/log_lines.h"
#include "report/check_facts.h"
#include "report/compare.h"
#include "report/report.h"
#include "report/report_json.h"
#include "report_views.h"
#include "shared/text.h"
#include "test_env.h"

namespace {

using report::Check;
using report::LogFile;
using report::ReadLog;
using report::Verdict;

// A block of one transfer as the checker logs it.
std::string Block(const std::string& name, const std::string& url, const std::string& verdict,
                  int code, const std::string& extraInfo = "") {
  const std::string t = "2026-12-15 07:06:11";
  std::string text = t + "+++ " + name + " ****************************************************\n";
  text += t + "+++Download Start: " + url + "\n";
  text += t + "== Info:   Trying 192.0.2.10:443...\n" + extraInfo;
  text += t + "+++Download Performed: " + url + "\n";
  text += t + "+++Download HTTP Connect on local port: 39442\n";
  text += t + "+++Download HTTP Connect on destination port: 443\n";
  text += t + "+++Download HTTP Connect time: 0.021387 seconds\n";
  text += t + "+++Download Pre transfer time: 0.051471 seconds\n";
  text += t + "+++Download Start transfer time: 0.1 seconds\n";
  text += t + "+++Download Download speed: 96.61 kB/sec\n";
  text += t + "+++Download Download size: 19.04 kB - (19497)\n";
  text += t + "+++Download HTTP Response: " + (code == 0 ? "404" : "0") + "\n";
  text += t + "+++Download CURL error: " + (code == 0 ? "No error" : "Couldn't connect") + "\n";
  text += t + "+++Download CURL error code: " + std::to_string(code) + "\n";
  text += t + "+++Download Total Time: 0.2 seconds\n";
  text += t + (code == 0 ? "+++Download Completed" : "+++Download failed!") +
          " with 1 try(tries) in 205 ms\n";
  text += t + name + " - " + verdict + "\n\n";
  return text;
}

const std::string kHeading = "2026-12-15 07:06:11Testing connections...\n\n";

TEST(ReadLogTest, ReadsEveryFieldOfABlock) {
  const LogFile log =
      ReadLog(kHeading + Block("https://a.example", "https://a.example", "success", 0));
  ASSERT_TRUE(log.error.empty()) << log.error;
  ASSERT_EQ(1u, log.runs.size());
  ASSERT_EQ(1u, log.runs[0].checks.size());
  const Check& c = log.runs[0].checks[0];
  EXPECT_EQ("https://a.example", c.name);
  EXPECT_EQ(Verdict::kSuccess, c.verdict);
  EXPECT_EQ(3, c.line);
  EXPECT_EQ(39442, c.localPort);
  EXPECT_EQ(443, c.remotePort);
  EXPECT_DOUBLE_EQ(0.021387, c.connectSeconds);
  EXPECT_DOUBLE_EQ(0.051471, c.preTransferSeconds);
  EXPECT_DOUBLE_EQ(0.1, c.startTransferSeconds);
  EXPECT_DOUBLE_EQ(0.2, c.totalSeconds);
  EXPECT_EQ(19497, c.bytes);
  EXPECT_EQ(404, c.httpStatus);
  EXPECT_EQ(0, c.errorCode);
  EXPECT_EQ(1, c.tries);
  EXPECT_EQ(205, c.elapsedMs);
  const report::Phases p = report::FactsOf(c, 1, false).phases;
  EXPECT_NEAR(21.387, p.connectMs, 1e-9);
  EXPECT_NEAR(30.084, p.tlsMs, 1e-9);
  EXPECT_EQ(0, p.waitMs);  // 0.1 - 0.051471 is 0.0 to the log's 0.1 s
  EXPECT_EQ(200, p.totalMs);
}

TEST(ReadLogTest, TwoRunsInOneFileAreReportedApart) {
  const std::string run = kHeading + Block("https://a.example", "https://a.example", "failed", 7);
  const LogFile log = ReadLog(run + run);
  ASSERT_EQ(2u, log.runs.size());
  EXPECT_EQ(1, log.runs[0].line);
  EXPECT_EQ(Verdict::kFailed, log.runs[1].checks.at(0).verdict);
  EXPECT_EQ(7, log.runs[1].checks.at(0).errorCode);
}

TEST(ReadLogTest, WindowsLineEndsReadAsLinux) {
  std::string linux = kHeading + Block("https://a.example", "https://a.example", "success", 0);
  const std::string windows = WithCrLf(linux);
  const LogFile a = ReadLog(linux), b = ReadLog(windows);
  ASSERT_EQ(1u, b.runs.size());
  ASSERT_EQ(1u, b.runs[0].checks.size());
  EXPECT_EQ(a.runs[0].checks[0].name, b.runs[0].checks[0].name);
  EXPECT_EQ(Verdict::kSuccess, b.runs[0].checks[0].verdict);
  EXPECT_EQ(a.runs[0].checks[0].info, b.runs[0].checks[0].info);
}

TEST(ReadLogTest, TruncatedLastBlockIsUnfinishedNotDropped) {
  std::string text = kHeading + Block("https://a.example", "https://a.example", "success", 0) +
                     Block("https://b.example", "https://b.example", "success", 0);
  text.resize(text.find("+++Download HTTP Response", text.find("b.example")));
  const LogFile log = ReadLog(text);
  ASSERT_EQ(1u, log.runs.size());
  ASSERT_EQ(2u, log.runs[0].checks.size());
  EXPECT_EQ(Verdict::kUnfinished, log.runs[0].checks[1].verdict);
  const std::string summary = report_test::TextSummary({{"cut.txt", log}}, false);
  EXPECT_NE(std::string::npos, summary.find("cut short")) << summary;
  EXPECT_NE(std::string::npos, summary.find("unfinished")) << summary;
  // The addresses it never reached are listed, not left out: in one line, not a row each.
  const std::size_t line = summary.find("\nNot reached (the run ended before them): #3-#");
  ASSERT_NE(std::string::npos, line) << summary;
  EXPECT_LT(line, summary.find("https://server.arcgisonline.com", line)) << summary;
  EXPECT_EQ(std::string::npos, summary.find("not reached")) << "a row of its own: " << summary;
}

TEST(ReadLogTest, TextThatIsNotUtf8IsShownByteForByte) {
  const std::string info =
      "2026-12-15 07:06:11== Info: Zugriff verweigert: \xe4ndern caf\xc3\xa9\n";
  const LogFile log =
      ReadLog(kHeading + Block("https://a.example", "https://a.example", "failed", 7, info));
  ASSERT_EQ(1u, log.runs.size());
  const std::vector<std::string>& lines = log.runs[0].checks.at(0).info;
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("Zugriff verweigert: \\xe4ndern caf\xc3\xa9", lines[1]);
}

TEST(ReadLogTest, ByteOrderMarkOfALogSavedAgainByNotepadIsRead) {
  const std::string text = kHeading + Block("https://a.example", "https://a.example", "success", 0);
  const LogFile log = ReadLog("\xEF\xBB\xBF" + text);
  ASSERT_TRUE(log.error.empty()) << log.error;
  ASSERT_EQ(1u, log.runs.size());
  EXPECT_EQ(ReadLog(text).runs[0].checks.at(0).info, log.runs[0].checks.at(0).info);
  EXPECT_EQ(Verdict::kSuccess, log.runs[0].checks.at(0).verdict);
}

// Bytes of UTF-8 text as Notepad saves it as "Unicode": UTF-16 with its byte-order mark.
std::string Utf16Of(const std::string& text, bool little) {
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  for (const char16_t unit : Utf8ToUtf16(text)) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    out += little ? std::string{low, high} : std::string{high, low};
  }
  return out;
}

// A log saved by Notepad as "Unicode", in either byte order, CR LF or not, reads as the same log;
// its first lines tell it from other files as they tell the UTF-8 log; the bound counts the
// bytes as stored, two a character.
TEST(ReadLogTest, Utf16LogsSavedByNotepadReadAsTheSameLog) {
  const std::string text =
      kHeading + Block("https://a.example/\u00e9t\u00e9", "https://a.example", "success", 0) +
      Block("https://b.example", "https://b.example", "failed", 7,
            "2026-12-15 07:06:11== Info: \U0001F600 gone\n");
  const std::string want = report_test::TextSummary({{"log", ReadLog(text)}}, false);
  for (const bool little : {true, false}) {
    for (const std::string& lines : {text, WithCrLf(text)}) {
      SCOPED_TRACE(std::string(little ? "little" : "big") + "-endian" +
                   (lines == text ? "" : ", CR LF"));
      const std::string bytes = Utf16Of(lines, little);
      const LogFile log = ReadLog(bytes);
      ASSERT_TRUE(log.error.empty()) << log.error;
      EXPECT_EQ(want, report_test::TextSummary({{"log", log}}, false));
      EXPECT_TRUE(report::StartsLikeLog(bytes));
    }
  }
  EXPECT_TRUE(report::StartsLikeLog(text));
  EXPECT_TRUE(report::StartsLikeLog("\xEF\xBB\xBF\n\n" + WithCrLf(text)));
  for (const std::string& other :
       {std::string(), std::string("shopping list\nmilk\n"), Utf16Of("shopping list\n", true),
        std::string("\xFF\xFE"), std::string("2026-12-15 07:06:11Testing connections"),
        "notes\n" + text}) {
    EXPECT_FALSE(report::StartsLikeLog(other)) << other;
    EXPECT_FALSE(ReadLog(other).error.empty()) << other;
  }
  // An odd last byte is left out; a lone surrogate is shown as U+FFFD, never passed on.
  EXPECT_EQ("ab", report::FromUtf16(std::string("\xFF\xFE"
                                                "a\0b\0c",
                                                7))
                      .value());
  EXPECT_EQ("\xEF\xBF\xBD", report::FromUtf16(std::string("\xFE\xFF\xD8\x00", 4)).value());
  EXPECT_FALSE(report::FromUtf16(text).has_value());
  // Bounded by the stored bytes: a UTF-16 file over kMaxLogBytes is refused unread.
  std::string large = Utf16Of(kHeading, true);
  large.resize(report::kMaxLogBytes + 1, '\0');
  EXPECT_NE(std::string::npos, ReadLog(large).error.find("too large"));
  large.resize(report::kMaxLogBytes);
  EXPECT_TRUE(ReadLog(large).error.empty()) << ReadLog(large).error;
}

TEST(ReadLogTest, StoppedEarlyBeforeTheFirstCheckIsKept) {
  const LogFile log =
      ReadLog(kHeading + "2026-12-15 07:06:11conncheck stopped early: the log cannot be written\n");
  ASSERT_EQ(1u, log.runs.size());
  EXPECT_TRUE(log.runs[0].checks.empty());
  EXPECT_EQ("the log cannot be written", log.runs[0].stoppedEarly);
}

// A tile request that no thread could run: its block names the place, has no "Start" line, and
// its verdict line names the request's address. The verdict closes the block it stands in.
TEST(ReadLogTest, AVerdictClosesItsBlockWhateverItNames) {
  const std::string t = "2026-12-15 07:06:12";
  const std::string tile = "https://tiles.corvane.com/api/tiles/binary/stream/52.373/4.9/500/4";
  std::string text = kHeading + Block("https://a.example", "https://a.example", "success", 0) + t +
                     "Testing connection Openstreetmap...\n";
  for (const char* place : {"amsterdam", "den haag"}) {
    text += t + "+++ " + place + " ****************************************************\n";
    text += t + "+++Download not started, no thread: Resource temporarily unavailable\n";
    text += t + tile + " - failed\n";
  }
  const LogFile log = ReadLog(text);
  ASSERT_EQ(1u, log.runs.size());
  const report::Run& run = log.runs[0];
  EXPECT_TRUE(run.tileTestReached);
  EXPECT_EQ(1u, run.firstTileCheck);
  ASSERT_EQ(3u, run.checks.size());
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(Verdict::kFailed, run.checks[i].verdict) << run.checks[i].name;
    EXPECT_EQ("Resource temporarily unavailable", run.checks[i].errorText);
  }
}

// The machine's lines after the heading and a failed verification's lines among libcurl's are
// read, and the report shows them: the facts under the run's heading, the chain under its check.
TEST(ReadLogTest, MachineAndCertificateLinesAreReadAndShown) {
  const std::string t = "2026-12-15 07:06:11";
  const std::string certificates =
      t +
      "+++Certificate depth 0: subject CN=api.example O=-; issuer CN=Inspect CA O=Sec Ltd; "
      "valid 2026-12-14 06:06:11 UTC to 2026-12-16 06:06:11 UTC\n" +
      t +
      "+++Certificate depth 1: subject CN=Inspect CA O=Sec Ltd; issuer CN=Inspect CA O=Sec "
      "Ltd; valid 2026-12-14 06:06:11 UTC to 2026-12-17 06:06:11 UTC\n" +
      t +
      "+++Certificate verification failed at depth 1: self-signed certificate in "
      "certificate chain\n";
  const std::string text =
      t + "Testing connections...\n" + t +
      "+++Machine program: conncheck 1.0.0; libcurl/7.88.1 OpenSSL/3.0.20\n" + t +
      "+++Machine system: Windows 10.0.19045\n" + t + "+++Machine DNS servers: 192.0.2.53\n" + t +
      "+++Machine proxy variable https_proxy: http://u:***@proxy.example:3128\n" + t +
      "+++Machine system proxy settings, not used by this program: proxy p:8080; bypass none; "
      "configuration script none; automatic detection off\n\n" +
      Block("https://api.example", "https://api.example", "failed", 60, certificates);
  const LogFile log = ReadLog(text);
  ASSERT_EQ(1u, log.runs.size());
  const report::Machine& m = log.runs[0].machine;
  EXPECT_EQ("conncheck 1.0.0; libcurl/7.88.1 OpenSSL/3.0.20", m.program);
  EXPECT_EQ("Windows 10.0.19045", m.system);
  EXPECT_EQ("192.0.2.53", m.dnsServers);
  ASSERT_EQ(1u, m.proxyVariables.size());
  EXPECT_EQ("https_proxy", m.proxyVariables[0].first);
  EXPECT_EQ("http://u:***@proxy.example:3128", m.proxyVariables[0].second);
  EXPECT_EQ(0u, m.systemProxy.rfind("proxy p:8080; bypass none;", 0)) << m.systemProxy;
  ASSERT_EQ(1u, log.runs[0].checks.size());
  const Check& c = log.runs[0].checks[0];
  ASSERT_EQ(2u, c.chain.size());
  EXPECT_EQ(1, c.chain[1].depth);
  EXPECT_EQ("Inspect CA", c.chain[0].issuerName);
  EXPECT_EQ("Sec Ltd", c.chain[0].issuerOrganisation);
  EXPECT_EQ("-", c.chain[0].subjectOrganisation);
  EXPECT_EQ("2026-12-16 06:06:11 UTC", c.chain[0].validTo);
  EXPECT_EQ(1, c.failedDepth);
  EXPECT_EQ("self-signed certificate in certificate chain", c.verifyError);
  EXPECT_EQ(std::vector<std::string>{"  Trying 192.0.2.10:443..."}, c.info);

  const std::string summary = report_test::TextSummary({{"log.txt", log}}, false);
  for (const char* shown :
       {"  DNS servers: 192.0.2.53\n", "  proxy variable https_proxy: http://u:***@proxy",
        "  system: Windows 10.0.19045\n",
        "sent, depth 1: CN=Inspect CA O=Sec Ltd, issued by CN=Inspect CA O=Sec Ltd, valid",
        "refused at depth 1: self-signed certificate in certificate chain\n"}) {
    EXPECT_NE(std::string::npos, summary.find(shown)) << shown << "\n" << summary;
  }
}

// The default route per address family and each body's digest: read where the log has them,
// "unknown" or no digest where their value is none the checker writes, and empty (not logged) in
// a log written before the checker wrote them.
TEST(ReadLogTest, DefaultRoutesPerFamilyAndBodyDigest) {
  const std::string t = "2026-12-15 07:06:11";
  const std::string sha = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  // The block with a digest line after its size, as the checker writes it.
  const auto withDigest = [&](const std::string& digest) {
    std::string block = Block("https://a.example", "https://a.example", "success", 0);
    const std::string size = "+++Download Download size: 19.04 kB - (19497)\n";
    block.insert(block.find(size) + size.size(), t + "+++Download Body SHA-256: " + digest + "\n");
    return block;
  };
  const struct {
    const char* name;
    std::string machineLines, block;
    std::string v4, v6, digest;
  } cases[] = {
      {"older log, neither line", "", Block("https://a.example", "https://a.example", "success", 0),
       "", "", ""},
      {"both families routed", t + "+++Machine default route: IPv4 yes, IPv6 yes\n",
       withDigest(sha), "yes", "yes", sha},
      {"IPv4 only", t + "+++Machine default route: IPv4 yes, IPv6 no\n", withDigest(sha), "yes",
       "no", sha},
      {"not known", t + "+++Machine default route: IPv4 unknown, IPv6 unknown\n", withDigest(sha),
       "unknown", "unknown", sha},
      {"values no checker writes", t + "+++Machine default route: IPv4 maybe, IPv6 \x1b[31m\n",
       withDigest("ABC" + sha.substr(3)), "unknown", "unknown", ""},
      {"a digest cut short", "", withDigest(sha.substr(1)), "", "", ""},
  };
  for (const auto& c : cases) {
    const LogFile log = ReadLog(t + "Testing connections...\n" + t +
                                "+++Machine network: default route yes, adapters up beyond "
                                "loopback 1: eth0 (up, IPv4)\n" +
                                c.machineLines + "\n" + c.block);
    ASSERT_EQ(1u, log.runs.size()) << c.name;
    const report::Machine& m = log.runs[0].machine;
    EXPECT_EQ("yes", m.defaultRoute) << c.name;  // the network line reads as before
    EXPECT_EQ(c.v4, m.defaultRouteV4) << c.name;
    EXPECT_EQ(c.v6, m.defaultRouteV6) << c.name;
    ASSERT_EQ(1u, log.runs[0].checks.size()) << c.name;
    const Check& check = log.runs[0].checks[0];
    EXPECT_EQ(c.digest, check.bodyDigest) << c.name;
    EXPECT_EQ(19497, check.bytes) << c.name;  // the lines around it read as before
    EXPECT_EQ(404, check.httpStatus) << c.name;
  }
}

// The line that says whether a refused certificate is for the host asked for: read into the
// check whatever its chain says, and absent in logs written before the checker wrote it for a
// chain that fails.
TEST(ReadLogTest, CertificateNameFactIsRead) {
  const std::string t = "2026-12-15 07:06:11";
  const std::string chain =
      t +
      "+++Certificate depth 0: subject CN=Inspected O=-; issuer CN=Inspect CA O=Sec Ltd; "
      "valid 2026-12-14 06:06:11 UTC to 2026-12-16 06:06:11 UTC\n" +
      t + "+++Certificate verification failed at depth 0: unable to get local issuer certificate\n";
  struct Case {
    const char* name;
    std::string nameLine;
    std::string covered, wrongName, names;
  };
  const Case kCases[] = {
      {"for the host by its alternative names alone", t + "+++Certificate is for api.example\n",
       "api.example", "", ""},
      {"for another name",
       t + "+++Certificate is not for api.example: its names are DNS:login.portal.example\n", "",
       "api.example", "DNS:login.portal.example"},
      {"not logged (an older checker)", "", "", "", ""},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    const LogFile log = ReadLog(kHeading + Block("https://api.example", "https://api.example",
                                                 "failed", 60, chain + k.nameLine));
    ASSERT_EQ(1u, log.runs.size());
    ASSERT_EQ(1u, log.runs[0].checks.size());
    const Check& c = log.runs[0].checks[0];
    EXPECT_EQ(1u, c.chain.size());
    EXPECT_EQ("Inspected", c.chain[0].subjectName);
    EXPECT_EQ(k.covered, c.coveredHost);
    EXPECT_EQ(k.wrongName, c.wrongNameHost);
    EXPECT_EQ(k.names, c.certificateNames);
    EXPECT_EQ(std::vector<std::string>{"  Trying 192.0.2.10:443..."}, c.info);
  }
}

// The CA bundle line, as the checker writes it or damaged: each field read, or the line left out
// (a bundle that cannot be read is never taken for one that was).
TEST(ReadLogTest, CaBundleLine) {
  const std::string t = "2026-12-15 07:06:11";
  const std::string ab = std::string(64, 'a'), cd = std::string(64, 'c');
  const auto line = [&](const std::string& sha256, const std::string& load,
                        const std::string& timed = "one load ") {
    return "+++Machine CA bundle cacert.pem: 219742 bytes, 146 certificates, newest valid from "
           "2023-06-01 00:00:00 UTC, SHA-256 " +
           sha256 + ", shipped SHA-256 " + ab + ", " + timed + load + " ms";
  };
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string file;  // empty: no bundle read
    bool read;
    bool shipped;
    std::string shown;  // the machine line the summary shows
    bool parsedOnce = false;
  };
  const Case kCases[] = {
      {"as shipped",
       {line(ab, "20.3")},
       "cacert.pem",
       true,
       true,
       "  CA bundle cacert.pem: 219742 bytes, 146 certificates, newest valid from 2023-06-01 "
       "00:00:00 UTC, as shipped (SHA-256 " +
           ab + "), one load 20.3 ms\n"},
      {"edited",
       {line(cd, "41.0")},
       "cacert.pem",
       true,
       false,
       "newest valid from 2023-06-01 00:00:00 UTC, not the shipped one: SHA-256 " + cd +
           " (shipped " + ab + "), one load 41.0 ms\n"},
      {"parsed once for the run, as this program's line says",
       {line(ab, "20.3", "parsed once for the run in ")},
       "cacert.pem",
       true,
       true,
       "  CA bundle cacert.pem: 219742 bytes, 146 certificates, newest valid from 2023-06-01 "
       "00:00:00 UTC, as shipped (SHA-256 " +
           ab + "), parsed once for the run in 20.3 ms\n",
       true},
      {"cannot be read",
       {"+++Machine CA bundle cacert.pem: cannot be read"},
       "cacert.pem",
       false,
       false,
       "  CA bundle cacert.pem: cannot be read\n"},
      {"cut short", {line(ab, "20.3").substr(0, 90)}, "", false, false, ""},
      {"a word for a number", {line(ab, "much")}, "", false, false, ""},
      {"the name shown, not obeyed",
       {"+++Machine CA bundle cacert.pem\x1b[2J: cannot be read"},
       "cacert.pem\\x1b[2J",
       false,
       false,
       "  CA bundle cacert.pem\\x1b[2J: cannot be read\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string text = kHeading;
    for (const std::string& l : c.lines) {
      text += t + l + "\n";
    }
    const LogFile log =
        ReadLog(text + Block("https://a.example", "https://a.example", "success", 0));
    ASSERT_EQ(1u, log.runs.size());
    const report::Machine::CaBundle& b = log.runs[0].machine.caBundle;
    EXPECT_EQ(c.file, b.file);
    EXPECT_EQ(c.read, b.read);
    EXPECT_EQ(c.shipped, b.Shipped());
    EXPECT_EQ(c.parsedOnce, b.parsedOnce);
    if (c.read) {
      EXPECT_EQ(219742, b.bytes);
      EXPECT_EQ(146, b.certificates);
      EXPECT_EQ("2023-06-01 00:00:00 UTC", b.newestFrom);
      EXPECT_EQ(ab, b.shippedSha256);
      EXPECT_GT(b.loadMs, 20);
    } else {
      EXPECT_EQ(-1, b.bytes);
      EXPECT_EQ(-1, b.certificates);
      EXPECT_EQ(-1, b.loadMs);
    }
    const std::string summary = report_test::TextSummary({{"log.txt", log}}, false);
    if (c.shown.empty()) {
      EXPECT_EQ(std::string::npos, summary.find("CA bundle")) << summary;
    } else {
      EXPECT_NE(std::string::npos, summary.find(c.shown)) << summary;
      EXPECT_NE(std::string::npos,
                report_test::HtmlReport({{"log.txt", log}}).find("<li>CA bundle "));
    }
  }
}

// From 1.1 the checker writes a backslash of outside text as "\\", so its escapes cannot be
// forged; a run's program line tells how it wrote them, and a run of an earlier version reads as
// it always did, its "\x1b" an escape whoever wrote it. Either way the report's text says one
// thing: a backslash before \, xNN, uNNNN or UNNNNNNNN starts that escape.
TEST(ReadLogTest, BackslashesAreReadAsTheRunsVersionWroteThem) {
  const std::string t = "2026-12-15 07:06:11";
  // An escape the checker wrote, a server's text that looks like one, a Windows path.
  const std::string info = "== Info: esc \\x1b[2J, text \\\\x1b[2J, C:\\temp";
  const std::string escaped = "esc \\x1b[2J, text \\\\x1b[2J, C:\\temp";
  const std::string bare = "esc \\x1b[2J, text \\\\\\x1b[2J, C:\\temp";
  const struct {
    std::string version;  // empty: a run with no program line
    std::string shown;
  } kCases[] = {
      {"1.1.0", escaped}, {"1.10.2", escaped}, {"2.0.0", escaped}, {"1.0.0", bare},
      {"0.9", bare},      {"x.1", bare},       {"", bare},
  };
  std::string text;
  for (const auto& c : kCases) {
    text += kHeading;
    if (!c.version.empty()) {
      text += t + "+++Machine program: conncheck " + c.version + "; libcurl/7.88.1\n";
    }
    text += Block("https://a.example", "https://a.example", "success", 0, t + info + "\n");
  }
  const LogFile log = ReadLog(text);
  ASSERT_EQ(std::size(kCases), log.runs.size());
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].version);
    ASSERT_EQ(1u, log.runs[i].checks.size());
    const std::vector<std::string>& lines = log.runs[i].checks[0].info;
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(kCases[i].shown, lines[1]);
  }
}

// A figure with more digits than any real one (a log made up or damaged) is unknown in every
// view, never inf or a saturated number, and the line that holds it is still read.
TEST(ReadLogTest, FiguresThatAreNoFiguresAreUnknownAndTheirLinesRead) {
  const std::string t = "2026-12-15 07:06:11";
  const std::string huge(400, '9');
  const std::string bundle = t + "+++Machine CA bundle cacert.pem: " + huge + " bytes, " + huge +
                             " certificates, newest valid from 2023-06-01 00:00:00 UTC, SHA-256 " +
                             std::string(64, 'a') + ", shipped SHA-256 " + std::string(64, 'a') +
                             ", one load " + huge + ".0 ms\n";
  std::string block = Block("https://a.example", "https://a.example", "success", 0);
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"Connect time: 0.021387", "Connect time: " + huge + ".000000"},
           {"Total Time: 0.2", "Total Time: " + huge + ".0"},
           {"in 205 ms", "in " + huge + " ms"}}) {
    block.replace(block.find(from), from.size(), to);
  }
  const LogFile log = ReadLog(kHeading + bundle + block);
  ASSERT_EQ(1u, log.runs.size());
  const report::Machine::CaBundle& b = log.runs[0].machine.caBundle;
  EXPECT_TRUE(b.read) << "the line read";
  EXPECT_EQ(std::string(64, 'a'), b.sha256);
  EXPECT_EQ(-1, b.bytes);
  EXPECT_EQ(-1, b.certificates);
  EXPECT_EQ(-1, b.loadMs);
  ASSERT_EQ(1u, log.runs[0].checks.size());
  const Check& c = log.runs[0].checks[0];
  EXPECT_EQ(-1, c.elapsedMs);
  EXPECT_EQ(0.051471, c.preTransferSeconds) << "the other figures read";
  const std::vector<report::NamedLog> logs = {{"log.txt", log}};
  const std::vector<report::LogView> views = report_test::ViewsOf(logs);
  const report::RowView& row = views[0].runs[0].rows[0];
  for (const std::size_t column :
       {report::kConnectColumn, report::kTlsColumn, report::kWaitColumn, report::kTotalColumn}) {
    EXPECT_EQ("-", row.cells[column]) << column;
  }
  EXPECT_FALSE(row.phasesMs.connect || row.phasesMs.tls || row.phasesMs.total);
  const std::string summary = report_test::TextSummary(logs, false);
  EXPECT_NE(std::string::npos,
            summary.find("cacert.pem: unknown bytes, unknown certificates, newest valid from"))
      << summary;
  EXPECT_NE(std::string::npos, summary.find("one load unknown ms")) << summary;
  // Against a run with real figures, nothing moved that is not known.
  const LogFile real =
      ReadLog(kHeading + Block("https://a.example", "https://a.example", "success", 0));
  const std::string changes =
      report::ComparisonsText({report_test::Compare("a", real.runs[0], "b", log.runs[0]),
                               report_test::Compare("b", log.runs[0], "a", real.runs[0])});
  for (const std::string& view :
       {summary, report_test::HtmlReport(logs), report_test::JsonReport(logs), changes}) {
    for (const std::string word : {"inf", "nan", "9223372036854775", "99999999999999999"}) {
      EXPECT_EQ(std::string::npos, view.find(word)) << word << " in " << view;
    }
  }
}

// A proxy's certificates are the proxy's: read apart from the server's chain, which a diagnosis
// of the servers reads, and shown under the check as the proxy's.
TEST(ReadLogTest, AProxysCertificatesAreNeverTheServers) {
  const std::string t = "2026-12-15 07:06:11";
  const std::string proxyLines =
      t +
      "+++Proxy certificate depth 0: subject CN=proxy.corp.example O=-; issuer CN=Own CA O=Corp; "
      "valid 2026-12-14 06:06:11 UTC to 2026-12-16 06:06:11 UTC\n" +
      t +
      "+++Proxy certificate verification failed at depth 0: unable to get local issuer "
      "certificate\n";
  const LogFile log = ReadLog(
      kHeading + Block("https://api.example", "https://api.example", "failed", 60, proxyLines));
  const Check& c = log.runs.at(0).checks.at(0);
  EXPECT_TRUE(c.chain.empty());
  EXPECT_EQ(-1, c.failedDepth);
  ASSERT_EQ(1u, c.proxyChain.size());
  EXPECT_EQ("proxy.corp.example", c.proxyChain[0].subjectName);
  EXPECT_EQ("Own CA", c.proxyChain[0].issuerName);
  EXPECT_EQ(0, c.proxyFailedDepth);
  EXPECT_EQ("unable to get local issuer certificate", c.proxyVerifyError);
  const std::string summary = report_test::TextSummary({{"log.txt", log}}, false);
  for (const char* shown :
       {"the proxy sent, depth 0: CN=proxy.corp.example O=-, issued by CN=Own CA",
        "the proxy refused at depth 0: unable to get local issuer certificate"}) {
    EXPECT_NE(std::string::npos, summary.find(shown)) << shown << "\n" << summary;
  }
}

TEST(ReadLogTest, RefusesWhatIsNoConncheckLog) {
  struct Case {
    std::string bytes;
    int line;
  };
  const Case kCases[] = {
      {"", 1},
      {"\n\n  \n", 1},
      {"hello world\n", 1},
      {"\n\n2026-12-15 07:06:11something else\n", 3},
      {"Testing connections...\n", 1},  // no time in front
  };
  for (const Case& c : kCases) {
    const LogFile log = ReadLog(c.bytes);
    EXPECT_FALSE(log.error.empty()) << '"' << c.bytes << '"';
    EXPECT_EQ(c.line, log.errorLine) << '"' << c.bytes << '"';
    EXPECT_TRUE(log.runs.empty());
  }
}

// Lines anyone can write, at the length cap, shaped to make a reader that tries every place of
// every separator take minutes: each is read in one pass, well within the bound, also under the
// sanitizers and Wine.
TEST(ReadLogTest, HostileLinesAreReadInOnePass) {
  const auto repeated = [](const std::string& prefix, const std::string& unit) {
    std::string line = prefix;
    while (line.size() + unit.size() <= report::kMaxLineBytes) {
      line += unit;
    }
    return line;
  };
  struct Case {
    std::string name;
    std::string message;  // after the timestamp
  };
  const Case kCases[] = {
      {"certificate fields",
       repeated("+++Certificate depth 0: subject CN= to", " O=; issuer CN= O=; valid ")},
      {"size separators", repeated("+++Download Download size: ", " - (1")},
      {"verdict separators", repeated("x", " - ") + "failed"},
      {"banner stars", repeated("+++ ", " ****")},
      {"machine separators", repeated("+++Machine program: conncheck ", "; ")},
      {"escapes", repeated("== Info: ", "\x1b\xe2\x80\xae")},
      {"longer than the cap", repeated("== Info: ", "ab") + std::string(1 << 20, 'c')},
  };
  const std::string t = "2026-12-15 07:06:11";
  for (const Case& c : kCases) {
    const std::string text = kHeading + Block("https://a.example", "https://a.example", "failed", 7,
                                              t + c.message + "\n" + t + c.message + "\n");
    const auto start = std::chrono::steady_clock::now();
    const LogFile log = ReadLog(text);
    const std::string summary = report_test::TextSummary({{"log", log}}, false);
    const std::string page = report_test::HtmlReport({{"log", log}});
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(seconds.count(), 5.0) << c.name;
    ASSERT_EQ(1u, log.runs.size()) << c.name;
    ASSERT_EQ(1u, log.runs[0].checks.size()) << c.name;
    EXPECT_EQ(Verdict::kFailed, log.runs[0].checks[0].verdict) << c.name;
  }
  // The cut is said where it is made.
  const std::string longLine = "== Info: " + std::string(1 << 20, 'c');
  const LogFile log = ReadLog(
      kHeading + Block("https://a.example", "https://a.example", "failed", 7, t + longLine + "\n"));
  const std::string& cut = log.runs.at(0).checks.at(0).info.at(1);
  EXPECT_EQ(std::string(report::kMaxLineBytes - 9, 'c') +
                " [line cut: " + std::to_string(longLine.size()) + " bytes]",
            cut);
}

// A file holds a few runs at most; more are counted, not read, and each view says so.
TEST(ReadLogTest, FilesAndRunsAreBounded) {
  std::string runs;
  for (int i = 0; i < 1000; ++i) {
    runs += kHeading;
  }
  const LogFile log = ReadLog(runs);
  EXPECT_EQ(report::kMaxRuns, log.runs.size());
  EXPECT_EQ(1000 - report::kMaxRuns, log.runsLeftOut);
  const std::string leftOut = "950 more runs not shown (only the first 50 of a file are)";
  EXPECT_NE(std::string::npos, report_test::TextSummary({{"log", log}}, false).find(leftOut));
  EXPECT_NE(std::string::npos, report_test::HtmlReport({{"log", log}}).find(leftOut));

  std::string large = kHeading;
  large.resize(report::kMaxLogBytes, '\n');
  EXPECT_TRUE(ReadLog(large).error.empty());
  large += '\n';
  const LogFile refused = ReadLog(large);
  EXPECT_NE(std::string::npos, refused.error.find("too large")) << refused.error;
  EXPECT_TRUE(refused.runs.empty());
  // The bound counts the file's bytes, a byte-order mark among them.
  std::string marked = "\xEF\xBB\xBF" + kHeading;
  marked.resize(report::kMaxLogBytes, '\n');
  EXPECT_TRUE(ReadLog(marked).error.empty());
  marked += '\n';
  EXPECT_NE(std::string::npos, ReadLog(marked).error.find("too large"));
}

TEST(WhyItFailedTest, FromTheLastConnectionAttemptOnAtMostSix) {
  Check check;
  check.info = {"Could not resolve proxy",
                "  Trying 192.0.2.1:443...",
                "refused",
                "  Trying 192.0.2.2:443...",
                "a",
                "b",
                "c",
                "d",
                "e",
                "f",
                "g"};
  EXPECT_EQ((std::vector<std::string>{"b", "c", "d", "e", "f", "g"}),
            report::WhyItFailed(report::FactsOf(check, 0, false)));
  // libcurl's closing of the connection ends every failed transfer: it is no reason, and takes
  // none of the six places.
  check.info = {"x", "  Trying 192.0.2.1:443...", "refused", "Closing connection 0"};
  EXPECT_EQ((std::vector<std::string>{"  Trying 192.0.2.1:443...", "refused"}),
            report::WhyItFailed(report::FactsOf(check, 0, false)));
  check.info = {"Could not resolve host: a.example", "Closing connection 0"};
  EXPECT_EQ(std::vector<std::string>{"Could not resolve host: a.example"},
            report::WhyItFailed(report::FactsOf(check, 0, false)));
  check.info = {"a", "b", "c", "d", "e", "f", "g", "Closing connection 0", "Closing connection 1"};
  EXPECT_EQ((std::vector<std::string>{"b", "c", "d", "e", "f", "g"}),
            report::WhyItFailed(report::FactsOf(check, 0, false)));
}

}  // namespace
