#include "shared/passwords.h"
#include "shared/text.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The values HideInLog registered, with their hidden forms, longest value first, so that a value
// holding another is replaced whole. Written by the main thread before transfer threads exist.
std::vector<std::pair<std::string, std::string>> registered;

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Where an address's authority starts: after "scheme://", or at 0 where it has no scheme.
std::size_t AuthorityStart(std::string_view address) {
  if (address.empty() || !IsLetter(address[0])) {
    return 0;
  }
  std::size_t i = 1;
  while (i < address.size() && (IsLetter(address[i]) || (address[i] >= '0' && address[i] <= '9') ||
                                address[i] == '+' || address[i] == '.' || address[i] == '-')) {
    ++i;
  }
  return address.substr(i, 3) == "://" ? i + 3 : 0;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int high = i + 2 < text.size() && text[i] == '%' ? HexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
    if (low >= 0) {
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

void Register(std::string value, std::string_view hidden) {
  if (value.empty() || value == hidden) {
    return;
  }
  for (const auto& [known, shown] : registered) {
    if (known == value) {
      return;
    }
  }
  registered.emplace_back(std::move(value), hidden);
  std::stable_sort(registered.begin(), registered.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

void ReplaceAll(std::string* text, std::string_view value, std::string_view hidden) {
  for (std::size_t at = text->find(value); at != std::string::npos;
       at = text->find(value, at + hidden.size())) {
    text->replace(at, value.size(), hidden);
  }
}

// The password of every "scheme://user:password@" in free text. The authority ends at the first
// character that ends an address in a sentence (a quote, a blank) or in an address.
std::string WithoutSchemePasswords(std::string_view text) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t scheme = text.find("://"); scheme != std::string_view::npos;
       scheme = text.find("://", scheme + 3)) {
    const std::size_t start = scheme + 3;
    const std::size_t end = std::min(text.find_first_of("/?#'\" \t", start), text.size());
    const std::string_view authority = text.substr(start, end - start);
    const std::size_t at = authority.rfind('@');
    const std::size_t colon = authority.find(':');
    if (at == std::string_view::npos || colon == std::string_view::npos || colon > at) {
      continue;  // no password
    }
    out.append(text.substr(from, start + colon + 1 - from));
    out += "***";
    from = start + at;
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace

std::string HiddenAddress(std::string_view address) {
  const std::size_t start = AuthorityStart(address);
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos || at < start) {
    return std::string(address);
  }
  const std::size_t colon = address.find(':', start);
  if (colon == std::string_view::npos || colon > at) {
    return std::string(address);  // a user name alone
  }
  std::string hidden(address.substr(0, colon + 1));
  hidden += "***";
  hidden += address.substr(at);
  return hidden;
}

std::string HiddenProxyList(std::string_view list) {
  constexpr std::string_view kSeparators = "; \t";
  std::string out;
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t start = list.find_first_not_of(kSeparators, at);
    out.append(list.substr(at, std::min(start, list.size()) - at));
    if (start == std::string_view::npos) {
      break;
    }
    const std::size_t end = std::min(list.find_first_of(kSeparators, start), list.size());
    std::string_view entry = list.substr(start, end - start);
    // "http=" names the scheme the entry is for; the address follows it.
    std::size_t letters = 0;
    while (letters < entry.size() && IsLetter(entry[letters])) {
      ++letters;
    }
    if (letters > 0 && letters < entry.size() && entry[letters] == '=') {
      out.append(entry.substr(0, letters + 1));
      entry.remove_prefix(letters + 1);
    }
    out += HiddenAddress(entry);
    at = end;
  }
  return out;
}

std::string HiddenScriptAddress(std::string_view address) {
  std::string hidden = HiddenAddress(address);
  const std::size_t query = hidden.find('?');
  if (query != std::string::npos && query + 1 < hidden.size()) {
    hidden.replace(query + 1, std::string::npos, "***");
  }
  return hidden;
}

void HideInLog(std::string_view value, std::string_view hidden) {
  const std::string decoded = PercentDecoded(value);
  Register(std::string(value), hidden);
  Register(decoded, hidden);
  // As libcurl's text reaches the log: shown as outside text is.
  const std::string shownHidden = ShownText(hidden);
  Register(ShownText(value), shownHidden);
  Register(ShownText(decoded), shownHidden);
}

std::string WithoutPasswords(std::string_view text) {
  std::string out(text);
  for (const auto& [value, hidden] : registered) {
    ReplaceAll(&out, value, hidden);
  }
  return WithoutSchemePasswords(out);
}
