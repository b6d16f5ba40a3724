// The table of inspecting products: each product's issuer names give the product, and the names
// that only come near (a word shared with a product, a public authority, a company's own
// authority, one name of two, a name past the bound) give none.
#include "report/interception_products.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

using report::Audience;

struct Case {
  std::string commonName, organisation;
  std::string product;  // empty: none
};

const Case kCases[] = {
    // Each row, by the issuer names its certificates carry.
    {"avast! Web/Mail Shield Root", "avast! Web/Mail Shield", "Avast Antivirus"},
    {"Bitdefender Personal CA.Net-Defender", "Bitdefender", "Bitdefender Antivirus"},
    {"Kaspersky Anti-Virus Personal Root Certificate", "-", "Kaspersky Internet Security"},
    {"Kaspersky Anti-Virus Personal Root Certificate", "AO Kaspersky Lab",
     "Kaspersky Internet Security"},
    {"Cisco Umbrella Root CA", "Cisco", "Cisco Umbrella"},
    {"Cisco Umbrella Primary SubCA", "Cisco", "Cisco Umbrella"},
    {"ContentKeeper Appliance CA (1)", "ContentKeeper Technologies", "ContentKeeper"},
    {"ContentKeeper Appliance CA (20461)", "ContentKeeper Technologies", "ContentKeeper"},
    {"cyberoam.example", "Cyberoam Certificate Authority", "Cyberoam Firewall"},
    {"Forcepoint Cloud CA", "Forcepoint LLC", "Forcepoint"},
    {"FortiGate CA", "Fortinet", "FortiGate"},  // both names: before Fortinet's own row
    {"FG100E3G16000000", "Fortinet", "Fortinet"},
    {"FG100E3G16000000", "Fortinet Ltd.", "Fortinet"},
    {"McAfee Web Gateway", "-", "McAfee Web Gateway"},
    {"www.netspark.com", "NetSpark", "NetSpark"},
    {"Smoothwall-default-root-certificate-authority", "-", "Smoothwall"},
    {"192.168.168.168", "HTTPS Management Certificate for SonicWALL", "SonicWall Firewall"},
    {"Sophos SSL CA_C2A0123-45B", "Sophos", "Sophos"},
    {"Sophos_CA_C2A0123", "Sophos", "Sophos"},
    {"sophosutm Proxy CA", "sophosutm", "Sophos UTM"},
    {"Sophos Web Appliance", "Sophos Plc", "Sophos Web Appliance"},
    {"ProxySG", "Blue Coat Systems", "Symantec Blue Coat"},
    {"ProxySG", "Blue Coat", "Symantec Blue Coat"},
    {"IWSS.TREND", "-", "Trend Micro InterScan Web Security Suite"},
    {"Zscaler Root CA", "Zscaler Inc.", "Zscaler"},
    {"Zscaler Intermediate Root CA (zscalertwo.net)", "Zscaler Inc.", "Zscaler"},
    // Near misses: a word shared with a product, as a public authority's organisation.
    {"DigiCert Trusted G4 Code Signing RSA4096 SHA384 2021 CA1", "Avast Software s.r.o.", ""},
    {"avast! Web/Mail Shield Root", "Avast Software s.r.o.", ""},  // one name of two
    {"Bitdefender Personal CA.Net-Defender", "Bitdefender SRL", ""},
    {"BitdefenderXPersonal CA.Net-Defender", "Bitdefender", ""},  // "\." is a full stop
    {"Cisco Umbrella Secondary SubCA", "Cisco", ""},
    {"ContentKeeper Appliance CA (x)", "ContentKeeper Technologies", ""},
    {"FortiGate CA", "Fortinet Inc.", ""},
    {"FG100E", "Fortinet Ltd", ""},
    {"Sophos SSL CA_c2a0", "Sophos", ""},  // capitals and digits only
    {"Sophos Web Appliance", "Sophos", ""},
    {"Zscaler Root CA", "Zscaler Inc", ""},
    {"Zscaler Root CA", "Zscaler Inc.x", ""},  // matched whole
    {"Kaspersky Anti-Virus Personal Root Certificate 2", "-", ""},
    {"my Kaspersky Anti-Virus Personal Root Certificate", "-", ""},
    {"mcafee web gateway", "-", ""},  // case as written
    // Public authorities.
    {"ISRG Root X1", "Internet Security Research Group", ""},
    {"DigiCert Global Root G2", "DigiCert Inc", ""},
    {"GTS Root R1", "Google Trust Services LLC", ""},
    // A company's own private authority, and the test authority of the end-to-end runs.
    {"Corp Proxy CA", "Example Corp", ""},
    {"Inspecting Proxy CA", "Example Security Ltd", ""},
    {"-", "-", ""},
    {"", "", ""},
};

TEST(InspectionProductsTest, IssuerNamesGiveTheProduct) {
  std::set<std::string> named;
  for (const Case& c : kCases) {
    const auto product = report::InspectingProductOf(c.commonName, c.organisation);
    EXPECT_EQ(c.product, product ? std::string(product->name) : std::string())
        << "CN=" << c.commonName << " O=" << c.organisation;
    if (product) {
      named.insert(std::string(product->name));
    }
  }
  // Every row is reached by a case of its own.
  for (const report::InspectionProductRow& row : report::InspectionProductTable()) {
    EXPECT_EQ(1u, named.count(std::string(row.product.name))) << row.product.name;
  }
}

// Every row has what the report says of it and where it comes from; an antivirus is the user's
// own, every other product the network's.
TEST(InspectionProductsTest, EveryRowHasItsKindAudienceAndSource) {
  for (const report::InspectionProductRow& row : report::InspectionProductTable()) {
    SCOPED_TRACE(std::string(row.product.name));
    EXPECT_FALSE(row.product.kind.empty());
    EXPECT_FALSE(row.source.empty());
    EXPECT_FALSE(row.commonName.empty() && row.organisation.empty());
    EXPECT_EQ(row.product.kind == "antivirus", row.product.audience == Audience::kThisComputer);
  }
}

// A name past the bound names nothing, even one a pattern with a repetition would match, and a
// name at the bound is matched in far less than a second: a log is outside input.
TEST(InspectionProductsTest, NamesPastTheBoundNameNothing) {
  const std::string atBound = "Blue Coat" + std::string(report::kIssuerNameBound - 9, 'x');
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(report::InspectingProductOf("ProxySG", atBound));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(report::InspectingProductOf("ProxySG", atBound + "x"));
  EXPECT_FALSE(report::InspectingProductOf("Sophos SSL CA_" + std::string(300, 'A'), "Sophos"));
  EXPECT_FALSE(report::InspectingProductOf(std::string(100000, 'A'), "Zscaler Inc."));
}

// The documentation lists every product the table covers.
TEST(InspectionProductsTest, TheDocumentationListsEveryProduct) {
  std::ifstream doc(std::string(SOURCE_DIR) + "/docs/report.md");
  std::stringstream text;
  text << doc.rdbuf();
  const std::size_t at = text.str().find("### The inspecting products");
  ASSERT_NE(std::string::npos, at);
  const std::string list = text.str().substr(at);
  for (const report::InspectionProductRow& row : report::InspectionProductTable()) {
    EXPECT_NE(std::string::npos, list.find("| " + std::string(row.product.name) + " | " +
                                           std::string(row.product.kind) + " |"))
        << row.product.name;
  }
}

}  // namespace
