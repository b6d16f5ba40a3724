// The products that open secure connections to look inside them, named from the authority that
// issued their certificates: an antivirus's HTTPS scanning on this computer, or a company's
// gateway, firewall or filter on its network. Each makes the browsers trust it by adding its own
// authority to the system's store, which this program does not read, so its checks fail where a
// browser works; the report names the product and gives advice its user can follow.
//
// The table (interception_products.cpp) is facts, each row from a public source: a browser's public
// list of interception software names these products by their inspection certificates' issuer,
// common name and organisation, as regular expressions; the kind and who runs it are this
// program's reading of each row.
//
// A caller may rely on: a name given is matched whole, case as written; a common name or an
// organisation longer than kIssuerNameBound bytes (the checker cuts every certificate value at
// 256) names no product, so the matching is bounded whatever a log holds; nothing is thrown but
// std::bad_alloc. Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace report {

// Who runs the product, and so who can change it: the user, or the company's IT department.
enum class Audience { kThisComputer, kCompany };

struct InspectingProduct {
  std::string_view name;  // "Kaspersky Internet Security", "Zscaler"
  std::string_view kind;  // "antivirus", "company cloud gateway", "web filter (schools, companies)"
  Audience audience;
};

inline constexpr std::size_t kIssuerNameBound = 256;

// The product whose inspection authority is the issuer named so (its common name and its
// organisation, as the log gives them; "-" or empty where the certificate has none), or nullopt.
// Where a row gives both names, both must match; where two rows match, the one that gives both
// wins, else the first in the table.
std::optional<InspectingProduct> InspectingProductOf(std::string_view commonName,
                                                     std::string_view organisation);

// A row of the table: the product, and the issuer's names as ECMAScript regular expressions over
// the whole name (empty: that name is not asked), with the public source the row comes from.
struct InspectionProductRow {
  InspectingProduct product;
  std::string_view commonName, organisation;
  std::string_view source;
};

// The rows in the table's order, for the documentation's list and the table's own test.
std::span<const InspectionProductRow> InspectionProductTable();

// "this-computer" or "company", as the JSON writes it.
std::string_view AudienceName(Audience audience);

}  // namespace report
