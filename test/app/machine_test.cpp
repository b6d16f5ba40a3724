// The machine's facts as the log states them: the proxy variables with their passwords hidden, and
// the POSIX files read as the system reads them.
#include "app/machine.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "log/log.h"
#include "pki.h"
#include "report/log_reader.h"
#include "shared/passwords.h"
#include "shared/text.h"
#include "test_env.h"

namespace {

// Sets an environment variable for one test and puts back what was there, so that the tests run
// after it in the same process (the transfer tests) go through no proxy that does not exist.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* was = std::getenv(name)) {
      was_ = was;
    }
    Set(value.c_str());
  }
  ~ScopedVariable() {
    if (was_) {
      Set(was_->c_str());
    } else {
#ifdef _WIN32
      _putenv_s(name_, "");  // an empty value removes it
#else
      unsetenv(name_);
#endif
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void Set(const char* value) const {
#ifdef _WIN32
    _putenv_s(name_, value);
#else
    setenv(name_, value, 1);
#endif
  }
  const char* name_;
  std::optional<std::string> was_;
};

// Each proxy variable is stated with its password hidden, shown (never obeyed) and bounded, and
// from then on no log line shows the value in the clear, whatever libcurl makes of it.
TEST(MachineFactsTest, ProxyVariablesAreHiddenInTheirLinesAndEverywhereElse) {
  const ScopedVariable https("https_proxy", "alice:S3cret@127.0.0.1:9");
  const ScopedVariable http("http_proxy", "http://bob:pa#ss@127.0.0.1:9");
  const ScopedVariable all("all_proxy", "http://carol:it's\x01@127.0.0.1:9");
  const ScopedVariable none("no_proxy", "\x1b[2J" + std::string(5000, 'a'));
  const MachineFacts facts = ReadMachineFacts();
  const std::map<std::string, std::string> shown(facts.proxyVariables.begin(),
                                                 facts.proxyVariables.end());
  EXPECT_EQ("alice:***@127.0.0.1:9", shown.at("https_proxy"));
  EXPECT_EQ("http://bob:***@127.0.0.1:9", shown.at("http_proxy"));
  EXPECT_EQ("http://carol:***@127.0.0.1:9", shown.at("all_proxy"));
  EXPECT_EQ("\\x1b[2J" + std::string(kMaxMachineValueBytes - 7, 'a') + "...", shown.at("no_proxy"));
  EXPECT_EQ("Uses proxy env variable https_proxy == 'alice:***@127.0.0.1:9'",
            WithoutPasswords("Uses proxy env variable https_proxy == 'alice:S3cret@127.0.0.1:9'"));
  // libcurl's text reaches the log through ShownText.
  EXPECT_EQ("in 'http://carol:***@127.0.0.1:9'",
            WithoutPasswords(ShownText("in 'http://carol:it's\x01@127.0.0.1:9'")));
}

TEST(MachineFilesTest, ResolvConfAndOsReleaseAreReadAsTheSystemReadsThem) {
  EXPECT_EQ("10.0.0.53, 2001:db8::53",
            NameserversOf("# a comment naming nameserver 9.9.9.9\nsearch example\n"
                          "nameserver 10.0.0.53\r\nnameserver\t2001:db8::53  \noptions x\n"));
  EXPECT_EQ("none", NameserversOf("search example\nnameservers 1.1.1.1\n"));
  EXPECT_EQ("none", NameserversOf(""));
  EXPECT_EQ("Debian GNU/Linux 12 (bookworm)",
            PrettyNameOf("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
                         "(bookworm)\"\nID=debian\n"));
  EXPECT_EQ("Plain", PrettyNameOf("PRETTY_NAME=Plain\n"));
  EXPECT_EQ("unknown", PrettyNameOf("NAME=x\n"));
  // Each table as the kernel writes it; whether it holds a default route of either family, and
  // of each.
  struct Routes {
    std::string v4, v6, want, wantV4, wantV6;
  };
  const std::string header =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  const std::string zero(32, '0');
  const std::string v4Default =
      header + "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
  const std::string v6Default = zero + " 00 " + zero +
                                " 00 fe800000000000000000000000000001 00000400 00000001 "
                                "00000000 00000003 eth0\n";
  const std::string v6Local = "20010db8000000000000000000000000 40 " + zero + " 00 " + zero +
                              " 00000100 00000001 00000000 00000001 eth0\n";
  const Routes kRoutes[] = {
      {v4Default, "", "yes", "yes", "no"},
      {header + "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", "", "no", "no",
       "no"},
      {header + "eth0\t00000000\t0102A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n", "", "no", "no",
       "no"},  // not up
      {header, v6Default, "yes", "no", "yes"},
      {v4Default, v6Local + v6Default, "yes", "yes", "yes"},
      {v4Default, v6Local, "yes", "yes", "no"},  // IPv6 on the local network alone
      {header, zero + " 00 " + zero + " 00 " + zero + " ffffffff 00000001 00000000 00200200 lo\n",
       "no", "no", "no"},  // the kernel's own reject route
      {"", "", "no", "no", "no"},
  };
  for (const Routes& r : kRoutes) {
    EXPECT_EQ(r.want, DefaultRouteOf(r.v4, r.v6)) << r.v4 << r.v6;
    EXPECT_EQ(r.wantV4, DefaultRouteV4Of(r.v4)) << r.v4;
    EXPECT_EQ(r.wantV6, DefaultRouteV6Of(r.v6)) << r.v6;
  }
}

// The lines go to the log file after the heading, each whole, and never to the console.
TEST(MachineFactsTest, GoToTheLogFileOnly) {
  TempDir dir;
  OpenLogFile(dir.path() + "/");
  MachineFacts facts;
  facts.system = "Test OS 1";
  facts.dnsServers = "192.0.2.53";
  SetAdapters({{"lo", true, true, true, true}, {"Wi-Fi; 2", false, false, false, false}}, &facts);
  facts.defaultRoute = "yes";
  facts.defaultRouteV4 = "yes";
  facts.defaultRouteV6 = "no";
  facts.proxyVariables = {{"https_proxy", "http://a:***@p:1"}};
  testing::internal::CaptureStdout();
  LogMachineFacts(facts);
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  std::vector<std::string> logged;
  for (const std::string& line : ReadLines(dir.File(LogFilesIn(dir.path()).at(0)))) {
    logged.push_back(WithoutTimestamp(line));
  }
  ASSERT_EQ(6u, logged.size());
  EXPECT_EQ(0u, logged[0].rfind("+++Machine program: conncheck ", 0)) << logged[0];
  EXPECT_NE(std::string::npos, logged[0].find("libcurl/")) << logged[0];
  EXPECT_EQ("+++Machine system: Test OS 1", logged[1]);
  EXPECT_EQ("+++Machine DNS servers: 192.0.2.53", logged[2]);
  EXPECT_EQ(
      "+++Machine network: default route yes, adapters up beyond loopback 0: lo (up, loopback, "
      "IPv4, IPv6); Wi-Fi\\x3b 2 (down)",
      logged[3]);
  EXPECT_EQ("+++Machine default route: IPv4 yes, IPv6 no", logged[4]);
  EXPECT_EQ("+++Machine proxy variable https_proxy: http://a:***@p:1", logged[5]);
}

// The SHA-256 of a file, in lowercase hex, read and hashed in pieces apart from the program's
// own reading.
std::string Sha256OfFile(const std::string& path) {
  const std::string bytes = ReadFile(path);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  for (std::size_t at = 0; at < bytes.size(); at += 1000) {
    EVP_DigestUpdate(context, bytes.data() + at, std::min<std::size_t>(1000, bytes.size() - at));
  }
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

// The certificate lines' time text of each second from `from` to `to`, as the C library gives it.
std::vector<std::string> UtcTexts(std::time_t from, std::time_t to) {
  std::vector<std::string> texts;
  for (std::time_t t = from; t <= to; ++t) {
    const std::tm* tm = std::gmtime(&t);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", tm);
    texts.emplace_back(text);
  }
  return texts;
}

// A bundle of a few certificates with a known newest one, and what lies between certificates in
// bundles people have edited: comments, a key, a block that is no certificate at all. Each reading
// counts the certificates that parse, names the newest one's start, and hashes every byte.
TEST(CaBundleTest, CountsTheCertificatesNamesTheNewestAndHashesTheFile) {
  const KeyAndCertificate authority = MakeCertificateAuthority("Bundle Test CA", "Test Ltd");
  const KeyAndCertificate older =
      MakeServerCertificate(authority, {"older.example"}, -5 * 86400, 86400);
  const std::time_t before = std::time(nullptr);
  const KeyAndCertificate newest =
      MakeServerCertificate(authority, {"newest.example"}, -600, 86400);
  const std::time_t after = std::time(nullptr);
  const KeyAndCertificate expired =
      MakeServerCertificate(authority, {"expired.example"}, -9 * 86400, -8 * 86400);
  const std::string damaged =
      "-----BEGIN CERTIFICATE-----\nTm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n";
  const std::string lf = "# Test bundle\n" + older.certificatePem + "\nedited by hand\n\n" +
                         authority.certificatePem + authority.keyPem + damaged +
                         newest.certificatePem + "trailing words\n" + expired.certificatePem;
  const std::string crlf = WithCrLf(lf);
  struct Case {
    const char* name;
    std::string bytes;
    int certificates;
    bool newestKnown;  // the newest is `newest`; else there is none
  };
  const Case kCases[] = {
      {"certificates with text, a key and a damaged block between", lf, 4, true},
      {"the same with CR LF, as Notepad saves it", crlf, 4, true},
      {"one certificate", expired.certificatePem, 1, false},
      {"no certificate", "abc", 0, false},
      {"empty", "", 0, false},
  };
  TempDir dir;
  const std::vector<std::string> newestTexts = UtcTexts(before - 600, after - 600);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.File("cacert.pem");
    WriteFile(file, c.bytes);
    const CaBundleFacts facts = ReadCaBundle(file, "shipped\x1b[2J");
    ASSERT_TRUE(facts.read);
    EXPECT_EQ(static_cast<long long>(c.bytes.size()), facts.bytes);
    EXPECT_EQ(c.certificates, facts.certificates);
    EXPECT_EQ(Sha256OfFile(file), facts.sha256);
    EXPECT_EQ("shipped\\x1b[2J", facts.shippedSha256);
    EXPECT_GE(facts.parseMs, 0);
    if (c.newestKnown) {
      EXPECT_NE(newestTexts.end(),
                std::find(newestTexts.begin(), newestTexts.end(), facts.newestFrom))
          << facts.newestFrom;
    } else if (c.certificates == 0) {
      EXPECT_EQ("-", facts.newestFrom);
    } else {
      EXPECT_EQ(UtcTexts(0, 0).front().size(), facts.newestFrom.size()) << facts.newestFrom;
    }
  }
  // Known answers of SHA-256 (FIPS 180-2), against a fault in the hex.
  WriteFile(dir.File("abc.pem"), "abc");
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
            ReadCaBundle(dir.File("abc.pem"), "").sha256);
  WriteFile(dir.File("empty.pem"), "");
  EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
            ReadCaBundle(dir.File("empty.pem"), "").sha256);
}

// What cannot be read is said, never guessed at: no file, a folder, one larger than any bundle,
// and (POSIX) a FIFO and a link.
TEST(CaBundleTest, WhatCannotBeReadIsSaid) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("folder.pem"));
  WriteFile(dir.File("large.pem"),
            std::string(static_cast<std::size_t>(kMaxCaBundleBytes) + 1, '#'));
  WriteFile(dir.File("largest.pem"), std::string(static_cast<std::size_t>(kMaxCaBundleBytes), '#'));
  std::vector<std::string> names = {"missing.pem", "folder.pem", "large.pem"};
#ifndef _WIN32
  // Never waited on, never followed: a FIFO without a writer, a link to a good bundle.
  ASSERT_EQ(0, mkfifo(dir.File("fifo.pem").c_str(), 0644));
  WriteFile(dir.File("good.pem"), MakeCertificateAuthority("Link Test CA").certificatePem);
  std::filesystem::create_symlink(dir.File("good.pem"), dir.File("link.pem"));
  names.insert(names.end(), {"fifo.pem", "link.pem"});
  EXPECT_TRUE(ReadCaBundle(dir.File("good.pem"), "x").read);
#endif
  for (const std::string& name : names) {
    const CaBundleFacts facts = ReadCaBundle(dir.File(name), "x");
    EXPECT_FALSE(facts.read) << name;
    EXPECT_EQ(dir.File(name), facts.file);
  }
  const CaBundleFacts largest = ReadCaBundle(dir.File("largest.pem"), "x");
  EXPECT_TRUE(largest.read);
  EXPECT_EQ(kMaxCaBundleBytes, largest.bytes);
}

// The one parse is timed: a bundle of many certificates takes longer than one of a single
// certificate, and every certificate reaches the run's store.
TEST(CaBundleTest, TimesTheParseOfTheBundle) {
  const KeyAndCertificate authority = MakeCertificateAuthority("Load Test CA");
  std::string many;
  for (int i = 0; i < 400; ++i) {
    many += authority.certificatePem;
  }
  TempDir dir;
  WriteFile(dir.File("one.pem"), authority.certificatePem);
  WriteFile(dir.File("many.pem"), many);
  const CaBundleFacts one = ReadCaBundle(dir.File("one.pem"), "");
  const CaBundleFacts hundreds = ReadCaBundle(dir.File("many.pem"), "");
  EXPECT_EQ(400, hundreds.certificates);
  ASSERT_NE(nullptr, hundreds.authorities);
  EXPECT_EQ(400, hundreds.authorities->CertificateCount());
  EXPECT_GT(one.parseMs, 0);
  EXPECT_GT(hundreds.parseMs, one.parseMs);
}

// The program reads "cacert.pem" in its working directory and names it so, never its folder
// (which holds the user's name); the line it writes is the line the report reads, every field.
TEST(CaBundleTest, TheRunsLineNamesTheFileAndTheReportReadsItBack) {
  TempDir dir;
  const KeyAndCertificate authority = MakeCertificateAuthority("Line Test CA");
  WriteFile(dir.File("cacert.pem"), authority.certificatePem);
  const std::string shipped = ShippedCaBundleSha256();
  EXPECT_EQ(64u, shipped.size());
  EXPECT_EQ(std::string::npos, shipped.find_first_not_of("0123456789abcdef")) << shipped;
  MachineFacts facts;
  {
    ScopedWorkingDirectory inside(dir.path());
    facts = ReadMachineFacts();
  }
  const CaBundleFacts& bundle = facts.caBundle;
  EXPECT_EQ("cacert.pem", bundle.file);
  EXPECT_TRUE(bundle.read);
  EXPECT_EQ(1, bundle.certificates);
  EXPECT_EQ(Sha256OfFile(dir.File("cacert.pem")), bundle.sha256);
  EXPECT_EQ(shipped, bundle.shippedSha256);

  OpenLogFile(dir.path() + "/");
  MachineFacts unread;
  unread.caBundle.file = "cacert.pem";
  LogMachineFacts(facts);
  LogMachineFacts(unread);
  std::vector<std::string> lines;
  const std::string log = ReadFile(dir.File(LogFilesIn(dir.path()).at(0)));
  for (const std::string& line : ReadLines(dir.File(LogFilesIn(dir.path()).at(0)))) {
    if (WithoutTimestamp(line).rfind("+++Machine CA bundle", 0) == 0) {
      lines.push_back(WithoutTimestamp(line));
    }
  }
  ASSERT_EQ(2u, lines.size()) << log;
  char load[32];
  std::snprintf(load, sizeof load, "%.1f", bundle.parseMs);
  EXPECT_EQ("+++Machine CA bundle cacert.pem: " + std::to_string(bundle.bytes) +
                " bytes, 1 certificates, newest valid from " + bundle.newestFrom + ", SHA-256 " +
                bundle.sha256 + ", shipped SHA-256 " + shipped + ", parsed once for the run in " +
                load + " ms",
            lines[0]);
  EXPECT_EQ("+++Machine CA bundle cacert.pem: cannot be read", lines[1]);
  std::cout << lines[0] << "\n";

  // Read back by the report, from a log that starts as a run's does.
  const report::LogFile read = report::ReadLog("2026-12-15 07:06:11Testing connections...\n" + log);
  ASSERT_EQ(1u, read.runs.size()) << read.error;
  const report::Machine::CaBundle& b = read.runs[0].machine.caBundle;
  EXPECT_EQ("cacert.pem", b.file);
  EXPECT_FALSE(b.read);  // the second line, the run's last word
  const report::LogFile first = report::ReadLog(
      "2026-12-15 07:06:11Testing connections...\n2026-12-15 07:06:11" + lines[0] + "\n");
  const report::Machine::CaBundle& r = first.runs.at(0).machine.caBundle;
  EXPECT_TRUE(r.read);
  EXPECT_EQ(bundle.bytes, r.bytes);
  EXPECT_EQ(1, r.certificates);
  EXPECT_EQ(bundle.newestFrom, r.newestFrom);
  EXPECT_EQ(bundle.sha256, r.sha256);
  EXPECT_EQ(shipped, r.shippedSha256);
  EXPECT_NEAR(bundle.parseMs, r.loadMs, 0.051);
  EXPECT_TRUE(r.parsedOnce);
  EXPECT_FALSE(r.Shipped());
}

}  // namespace
