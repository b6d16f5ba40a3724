// The certificate lines of a transfer whose server certificate does not verify: who signed
// what the server sent, and why it was refused, each line whole and shown, never obeyed.
#include "download/certificate_log.h"

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "download/download.h"
#include "files.h"
#include "pki.h"
#include "transfer_fixture.h"

namespace {

// Real transfers against servers on loopback whose certificates a test authority made.
using CertificateLogTest = TransferTest;

// A certificate that does not verify leaves in the log what the server sent, why it was refused
// and whether it is for the host asked for, among the transfer's "== Info:" lines; one that
// verifies leaves nothing.
TEST_F(CertificateLogTest, FailedVerificationLogsTheChainTheServerSent) {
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
        "chain",
        "+++Certificate is for 127.0.0.1"}},
      // Products that name the host in the alternative names alone: the common name is not the
      // host, the certificate is for it all the same.
      {"an inspecting authority's one common name, the host in the alternative names alone",
       files("generic", MakeServerCertificate(inspector, {"127.0.0.1"}, -3600, 86400, "Inspected"),
             inspector.certificatePem),
       {"+++Certificate depth 0: subject CN=Inspected O=-; issuer " + ca,
        "+++Certificate depth 1: subject " + ca + "; issuer " + ca,
        "+++Certificate verification failed at depth 1: self-signed certificate in certificate "
        "chain",
        "+++Certificate is for 127.0.0.1"}},
      // A sign-in page's own certificate: refused, and for another name.
      {"a refused certificate for another name",
       files("portal",
             MakeServerCertificate(inspector, {"login.portal.example"}, -3600, 86400, "127.0.0.1"),
             ""),
       {"+++Certificate depth 0: subject CN=127.0.0.1 O=-; issuer " + ca,
        "+++Certificate verification failed at depth 0: unable to get local issuer certificate",
        "+++Certificate is not for 127.0.0.1: its names are DNS:login.portal.example"}},
      {"an expired certificate",
       "expired-server",
       {"+++Certificate depth 0: subject CN=localhost O=-; issuer CN=conncheck test CA O=-",
        "+++Certificate verification failed at depth 0: certificate has expired",
        "+++Certificate is for 127.0.0.1"}},
      {"a certificate for another name",
       "wrong-name-server",
       {"+++Certificate depth 0: subject CN=other.example O=-; issuer CN=conncheck test CA O=-",
        "+++Certificate is not for 127.0.0.1: its names are DNS:other.example"}},
      {"a hostile name",
       files("hostile", MakeServerCertificate(inspector, {"127.0.0.1"}, -3600, 86400, hostileName),
             ""),
       {"+++Certificate depth 0: subject CN=evil\\x1b]0\\x3btitle\\x07\\x0d\\x0a" +
            std::string(256 - 31, 'A') + "... O=-; issuer " + ca,  // cut at 256 bytes
        "+++Certificate verification failed at depth 0: unable to get local issuer certificate",
        "+++Certificate is for 127.0.0.1"}},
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
    EXPECT_EQ(15u, ReportOf(url).size()) << "the report's lines stay as they were";
  }
  for (auto& server : servers) {
    server->Stop();
  }
}

}  // namespace
