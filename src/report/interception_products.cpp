#include "report/interception_products.h"

#include <exception>
#include <regex>
#include <vector>

// The table of inspecting products.
//
// To add a product: add a row with the product's name as its maker writes it, its kind in a few
// words a desk reads ("antivirus", "company firewall", ...), who runs it (kThisComputer for a
// product on the user's own computer, kCompany for one on the network, run by its IT), and the
// issuer of its inspection certificates: the common name and the organisation as regular
// expressions (ECMAScript, matched against the whole name, case as written; leave one empty
// where the source gives only the other). Every row needs a public source that names the product
// by those issuer names: name it in the row's `source`. A row with both names is tried before
// rows with one, so a product line's own authority wins over its maker's general one (FortiGate
// over Fortinet). Then add a case to the table's test (test/report/interception_products_test.cpp)
// and the product to the list in docs/report.md, which a test holds to this table.

namespace report {

namespace {

constexpr std::string_view kBrowsersList = "a browser's public list of interception software";

constexpr Audience kComputer = Audience::kThisComputer;
constexpr Audience kCompany = Audience::kCompany;

constexpr InspectionProductRow kRows[] = {
    {{"Avast Antivirus", "antivirus", kComputer},
     "avast! Web/Mail Shield Root",
     "avast! Web/Mail Shield",
     kBrowsersList},
    {{"Bitdefender Antivirus", "antivirus", kComputer},
     R"(Bitdefender Personal CA\.Net-Defender)",
     "Bitdefender",
     kBrowsersList},
    {{"Kaspersky Internet Security", "antivirus", kComputer},
     "Kaspersky Anti-Virus Personal Root Certificate",
     "",
     kBrowsersList},
    {{"Cisco Umbrella", "company cloud filter", kCompany},
     "Cisco Umbrella Root CA|Cisco Umbrella Primary SubCA",
     "Cisco",
     kBrowsersList},
    {{"ContentKeeper", "web filter (schools, companies)", kCompany},
     R"(ContentKeeper Appliance CA \(\d+\))",
     "ContentKeeper Technologies",
     kBrowsersList},
    {{"Cyberoam Firewall", "company firewall", kCompany},
     "",
     "Cyberoam Certificate Authority",
     kBrowsersList},
    {{"Forcepoint", "company cloud gateway", kCompany},
     "Forcepoint Cloud CA",
     "Forcepoint LLC",
     kBrowsersList},
    {{"FortiGate", "company firewall", kCompany}, "FortiGate CA", "Fortinet", kBrowsersList},
    {{"Fortinet", "company firewall", kCompany}, "", R"(Fortinet( Ltd\.)?)", kBrowsersList},
    {{"McAfee Web Gateway", "company gateway", kCompany}, "McAfee Web Gateway", "", kBrowsersList},
    {{"NetSpark", "web filter (families, schools)", kCompany},
     R"(www\.netspark\.com)",
     "NetSpark",
     kBrowsersList},
    {{"Smoothwall", "web filter (schools, companies)", kCompany},
     "Smoothwall-default-root-certificate-authority",
     "",
     kBrowsersList},
    {{"SonicWall Firewall", "company firewall", kCompany},
     "",
     "HTTPS Management Certificate for SonicWALL",
     kBrowsersList},
    {{"Sophos", "company firewall", kCompany},
     R"(Sophos SSL CA_[A-Z0-9\-]+|Sophos_CA_[A-Z0-9]+)",
     "Sophos",
     kBrowsersList},
    {{"Sophos UTM", "company firewall", kCompany},
     "sophosutm Proxy CA",
     "sophosutm",
     kBrowsersList},
    {{"Sophos Web Appliance", "company gateway", kCompany},
     "Sophos Web Appliance",
     "Sophos Plc",
     kBrowsersList},
    {{"Symantec Blue Coat", "company proxy", kCompany}, "", "Blue Coat.*", kBrowsersList},
    {{"Trend Micro InterScan Web Security Suite", "company gateway", kCompany},
     R"(IWSS\.TREND)",
     "",
     kBrowsersList},
    {{"Zscaler", "company cloud gateway", kCompany}, "", R"(Zscaler Inc\.)", kBrowsersList},
};

// A row's names compiled once; an empty pattern is a name the row does not ask.
struct Compiled {
  std::optional<std::regex> commonName, organisation;
};

std::optional<std::regex> Compile(std::string_view pattern) {
  if (pattern.empty()) {
    return std::nullopt;
  }
  // A group around the whole: an alternation of common names matches one of them whole.
  return std::regex("(?:" + std::string(pattern) + ")", std::regex::ECMAScript);
}

const std::vector<Compiled>& CompiledRows() {
  static const std::vector<Compiled> rows = [] {
    std::vector<Compiled> compiled;
    for (const InspectionProductRow& row : kRows) {
      compiled.push_back({Compile(row.commonName), Compile(row.organisation)});
    }
    return compiled;
  }();
  return rows;
}

// Whole-name matching of a name within the bound: the patterns have no nested repetition, so
// each match is a few passes over at most kIssuerNameBound bytes.
bool Matches(const std::optional<std::regex>& pattern, std::string_view name) {
  return !pattern || std::regex_match(name.begin(), name.end(), *pattern);
}

}  // namespace

std::span<const InspectionProductRow> InspectionProductTable() {
  return kRows;
}

std::optional<InspectingProduct> InspectingProductOf(std::string_view commonName,
                                                     std::string_view organisation) {
  if (commonName.size() > kIssuerNameBound || organisation.size() > kIssuerNameBound) {
    return std::nullopt;
  }
  try {
    const std::vector<Compiled>& compiled = CompiledRows();
    std::optional<InspectingProduct> found;
    bool foundBoth = false;
    for (std::size_t i = 0; i < compiled.size(); ++i) {
      const Compiled& row = compiled[i];
      if (!(row.commonName || row.organisation) || !Matches(row.commonName, commonName) ||
          !Matches(row.organisation, organisation)) {
        continue;
      }
      const bool both = row.commonName && row.organisation;
      if (!found || (both && !foundBoth)) {
        found = kRows[i].product;
        foundBoth = both;
      }
    }
    return found;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // A regular expression the library refuses to run (its own limits) names no product.
    return std::nullopt;
  }
}

std::string_view AudienceName(Audience audience) {
  return audience == Audience::kThisComputer ? "this-computer" : "company";
}

}  // namespace report
