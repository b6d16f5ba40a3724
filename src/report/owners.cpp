#include "report/owners.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "shared/addresses.h"
#include "shared/text.h"

namespace report {

namespace {

// Every rule of the list: "com", "co.uk", wildcards ("*.ck": every name under ck is a suffix)
// and exceptions ("!www.ck": but www.ck is not), sorted.
constexpr std::string_view kRules[] = {
#include "report/public_suffixes.inc"
};

// The most labels a rule of the list has ("*.compute.amazonaws.com.cn" has five); the table's
// test holds it.
constexpr std::size_t kMaxRuleLabels = 5;

bool IsRule(std::string_view rule) {
  return std::binary_search(std::begin(kRules), std::end(kRules), rule);
}

bool IsAddress(std::string_view host) {
  return host.find(':') != std::string_view::npos ||
         (!host.empty() && std::all_of(host.begin(), host.end(),
                                       [](char c) { return (c >= '0' && c <= '9') || c == '.'; }));
}

// A rule as the list writes it: a mark ("!" for an exception, "*." for a wildcard) before a
// name. Appended rather than `"!" + std::string(name)`, on which GCC 12 at -O2 warns falsely
// (-Wrestrict) in the Windows build.
std::string Marked(std::string_view mark, std::string_view name) {
  std::string rule;
  rule.reserve(mark.size() + name.size());
  rule.append(mark).append(name);
  return rule;
}

// The registrable domain: the public suffix and one label more.
std::string RegistrableDomain(std::string_view host) {
  std::string name = AsciiLowercase(host);
  while (!name.empty() && name.back() == '.') {
    name.pop_back();  // the root's dot
  }
  if (name.empty() || IsAddress(name)) {
    return name;
  }
  // The public suffix: the longest that a rule names, an exception less its first label, or by
  // the list's default rule the last label. Tried from the longest down, each a label shorter;
  // no rule has more than kMaxRuleLabels labels, so a host of many labels costs no more.
  std::array<std::size_t, kMaxRuleLabels + 1> starts{};  // of its last labels, the last first
  std::size_t labels = 0;
  for (std::size_t end = name.size(); labels < starts.size();) {
    const std::size_t dot = end == 0 ? std::string::npos : name.rfind('.', end - 1);
    starts[labels++] = dot == std::string::npos ? 0 : dot + 1;
    if (dot == std::string::npos) {
      break;
    }
    end = dot;
  }
  std::size_t suffix = std::string::npos;  // where the suffix starts in `name`
  for (std::size_t i = labels; i-- > 0;) {
    const std::size_t at = starts[i];
    const std::string_view candidate = std::string_view(name).substr(at);
    const std::size_t dot = candidate.find('.');
    if (IsRule(Marked("!", candidate))) {
      suffix = dot == std::string_view::npos ? std::string::npos : at + dot + 1;
      break;
    }
    if (IsRule(candidate) ||
        (dot != std::string_view::npos && IsRule(Marked("*.", candidate.substr(dot + 1))))) {
      suffix = at;
      break;
    }
  }
  if (suffix == std::string::npos) {
    const std::size_t last = name.rfind('.');
    suffix = last == std::string::npos ? 0 : last + 1;
  }
  if (suffix == 0) {
    return name;  // the host is a public suffix itself
  }
  // One label more than the suffix.
  const std::size_t start = name.rfind('.', suffix - 2);
  return name.substr(start == std::string::npos ? 0 : start + 1);
}

}  // namespace

std::string OwnerOf(std::string_view host) {
  if (IsMakersHost(AsciiLowercase(host))) {
    return "the maker";
  }
  return RegistrableDomain(host);
}

}  // namespace report
