#include "shared/passwords.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "shared/addresses.h"
#include "shared/text.h"

namespace {

// Why a secret shorter than kMinSecretBytesHiddenAlone is never hidden on its own: replaced
// wherever it stands, a short password would take the log's own words and figures with it
// ("proxy", "3128", "2026", "12345678" stand in host names, ports, dates and sizes the report
// reads). It needs no such rule: libcurl writes a password only inside the whole value, which is
// found whole, or cut at the line's end from its start on (the value's start stands near the
// start of the line, so a cut that falls inside a short password falls after its scheme and
// user name, which anchor it). Hiding a secret alone is a second net for long ones, the ones a
// cut falls beside; at 12 bytes it is past every figure the log writes (a size has at most 10
// digits) and too long to stand in the log by chance.

// One form of a registered value or secret, as a line may hold it.
struct Registered {
  std::string form;
  std::string hidden;  // what stands in its place
  // A line that ends in the first `minCut` or more bytes of the form (libcurl cut it there)
  // shows the first `keep` of them and "***"; npos: never looked for.
  std::size_t keep = std::string::npos;
  std::size_t minCut = std::string::npos;
  // border[i]: the length of the longest proper prefix of form[0..i] that also ends it, so that
  // a line is matched against the form in one pass.
  std::vector<std::size_t> border;
};

// Longest form first, so that a value holding another is replaced whole. Written by the main
// thread before transfer threads exist.
std::vector<Registered> registered;

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Where the user information from `start` on first holds a ':', or a "%3A" (either case), which
// libcurl decodes before it splits the user name from the password, and how long that separator
// is; npos when it holds neither.
std::pair<std::size_t, std::size_t> PasswordSeparator(std::string_view userInformation,
                                                      std::size_t start) {
  for (std::size_t i = start; i < userInformation.size(); ++i) {
    if (userInformation[i] == ':') {
      return {i, 1};
    }
    if (userInformation[i] == '%' && i + 2 < userInformation.size() &&
        userInformation[i + 1] == '3' && (userInformation[i + 2] | 0x20) == 'a') {
      return {i, 3};
    }
  }
  return {std::string_view::npos, 0};
}

// The password of an address: from the first ':' of its authority to the last '@', which may be
// empty; none where it has no '@' after such a ':'. The last '@' of the whole address, not of its
// authority alone: a password that holds a '/' or a '?' is still hidden whole, where libcurl
// would read its rest as the path.
std::optional<Secret> PasswordOf(std::string_view address) {
  const std::size_t start = AuthorityStart(address);
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos || at < start) {
    return std::nullopt;
  }
  const auto [colon, length] = PasswordSeparator(address.substr(0, at), start);
  if (colon == std::string_view::npos) {
    return std::nullopt;  // a user name alone
  }
  return Secret{colon + length, at - colon - length};
}

// The value with each span (in order, apart) shown as "***"; the spans that are not empty are
// added to *secrets.
std::string Replaced(std::string_view value, const std::vector<Secret>& spans,
                     std::vector<Secret>* secrets) {
  std::string out;
  std::size_t from = 0;
  for (const Secret& span : spans) {
    out.append(value.substr(from, span.at - from));
    out += "***";
    from = span.at + span.size;
    if (secrets != nullptr && span.size > 0) {
      secrets->push_back(span);
    }
  }
  out.append(value.substr(from));
  return out;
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

void Register(std::string form, std::string hidden, std::size_t keep, std::size_t minCut) {
  if (form.empty() || form == hidden) {
    return;
  }
  for (const Registered& known : registered) {
    if (known.form == form) {
      return;
    }
  }
  Registered entry{std::move(form), std::move(hidden), keep, minCut, {}};
  if (minCut >= entry.form.size()) {
    entry.keep = entry.minCut = std::string::npos;  // a cut form is shorter than the form
  }
  const std::string& p = entry.form;
  entry.border.assign(p.size(), 0);
  for (std::size_t i = 1, k = 0; i < p.size(); ++i) {
    while (k > 0 && p[i] != p[k]) {
      k = entry.border[k - 1];
    }
    k += p[i] == p[k] ? 1 : 0;
    entry.border[i] = k;
  }
  registered.push_back(std::move(entry));
  std::stable_sort(registered.begin(), registered.end(),
                   [](const auto& a, const auto& b) { return a.form.size() > b.form.size(); });
}

// Where the text ends before the escapes ShownText wrote for the bytes of a character libcurl
// cut in two ("\xc3" of "é"): those escapes are no prefix of the form, which holds the whole
// character.
std::size_t BeforeCutCharacter(std::string_view text) {
  std::size_t end = text.size();
  for (int i = 0; i < 3 && end >= 4 && text.substr(end - 4, 2) == "\\x" &&
                  std::string_view("89abcdef").find(text[end - 2]) != std::string_view::npos &&
                  HexValue(text[end - 1]) >= 0;
       ++i) {
    end -= 4;
  }
  return end;
}

// The text with each whole occurrence of the entry's form replaced by its hidden form, and a
// cut one at the text's end as HideInLog says: one pass of the form's matcher over the text, so
// that no text, however it repeats the form's bytes, takes longer.
std::string WithFormHidden(std::string_view text, const Registered& entry) {
  const std::string& p = entry.form;
  const bool cuts = entry.minCut != std::string::npos;
  const std::size_t beforeCut = cuts ? BeforeCutCharacter(text) : text.size();
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;          // the first byte not yet in `out`
  std::size_t matched = 0;       // bytes of the form that the text read so far ends with
  std::size_t matchedAtCut = 0;  // the same at beforeCut
  for (std::size_t i = 0; i < text.size(); ++i) {
    while (matched > 0 && text[i] != p[matched]) {
      matched = entry.border[matched - 1];
    }
    matched += text[i] == p[matched] ? 1 : 0;
    if (matched == p.size()) {
      out.append(text.substr(from, i + 1 - p.size() - from));
      out += entry.hidden;
      from = i + 1;
      matched = 0;
    }
    if (i + 1 == beforeCut) {
      matchedAtCut = matched;
    }
  }
  std::size_t end = text.size();
  if (cuts && matched < entry.minCut) {
    matched = matchedAtCut;
    end = beforeCut;
  }
  if (cuts && matched >= entry.minCut && end - matched >= from) {
    out.append(text.substr(from, end - matched - from));
    out += p.substr(0, entry.keep);
    out += "***";
    return out;
  }
  out.append(text.substr(from));
  return out;
}

// The password of every "scheme://user:password@" in free text. The authority ends at the first
// character that ends an address in a sentence (a quote, a blank) or in an address.
std::string WithoutSchemePasswords(std::string_view text) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t scheme = text.find("://"); scheme != std::string_view::npos;
       scheme = text.find("://", scheme + 3)) {
    const std::size_t start = scheme + 3;
    const std::size_t end = std::min(text.find_first_of("'\" \t", start), text.size());
    const AuthorityParts parts = SplitAuthority(AuthorityAt(text.substr(0, end), start));
    const auto [colon, length] = PasswordSeparator(parts.user, 0);
    if (!parts.hasUser || colon == std::string_view::npos) {
      continue;  // no password
    }
    out.append(text.substr(from, start + colon + length - from));
    out += "***";
    from = start + parts.user.size();
  }
  out.append(text.substr(from));
  return out;
}

constexpr std::string_view kListSeparators = "; \t";

// The length of an entry's "http=", or 0.
std::size_t SchemeNameLength(std::string_view entry) {
  std::size_t letters = 0;
  while (letters < entry.size() && IsLetter(entry[letters])) {
    ++letters;
  }
  return letters > 0 && letters < entry.size() && entry[letters] == '=' ? letters + 1 : 0;
}

// "3128" or "3128/": what follows a host's ':' in an entry that is whole.
bool IsPort(std::string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() && IsDigit(text[digits])) {
    ++digits;
  }
  return digits > 0 && (digits == text.size() || text[digits] == '/');
}

// Whether the entry holding the list's '@' at `at` has no ':' before it: a user name alone, or
// the end of a password that a separator cut.
bool UserNameAlone(std::string_view list, std::size_t at) {
  const std::size_t separator = list.find_last_of(kListSeparators, at);
  std::string_view entry = list.substr(separator + 1, at - separator - 1);
  entry.remove_prefix(SchemeNameLength(entry));
  return entry.find(':', AuthorityStart(entry)) == std::string_view::npos;
}

bool LooksLikeLocalPath(std::string_view address) {
  return (address.size() >= 3 && IsLetter(address[0]) && address[1] == ':' &&
          (address[2] == '\\' || address[2] == '/')) ||
         address.substr(0, 2) == "\\\\" || address.substr(0, 1) == "/";
}

bool IsFileScheme(std::string_view address, std::size_t authority) {
  if (authority != 7) {
    return false;
  }
  std::string scheme(address.substr(0, 4));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return scheme == "file";
}

}  // namespace

std::string HiddenAddress(std::string_view address, std::vector<Secret>* secrets) {
  std::vector<Secret> spans;
  if (const std::optional<Secret> password = PasswordOf(address)) {
    spans.push_back(*password);
  }
  return Replaced(address, spans, secrets);
}

std::string HiddenProxyList(std::string_view list, std::vector<Secret>* secrets) {
  std::vector<Secret> spans;
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t start = list.find_first_not_of(kListSeparators, at);
    if (start == std::string_view::npos) {
      break;
    }
    std::size_t end = std::min(list.find_first_of(kListSeparators, start), list.size());
    // "http=" names the scheme the entry is for; the address follows it.
    const std::size_t address = start + SchemeNameLength(list.substr(start, end - start));
    const std::string_view entry = list.substr(address, end - address);
    const std::size_t colon = entry.find(':', AuthorityStart(entry));
    if (colon != std::string_view::npos) {
      // A password cut by a separator runs on: from an entry that is no whole "host:port" (no
      // '@', and no port after the ':') to the next '@', and on through every entry after it
      // whose '@' has no ':' before it.
      bool cut = entry.find('@') == std::string_view::npos && !IsPort(entry.substr(colon + 1));
      for (std::size_t next = list.find('@', end); next != std::string_view::npos;
           next = list.find('@', end)) {
        if (!cut && !UserNameAlone(list, next)) {
          break;
        }
        end = std::min(list.find_first_of(kListSeparators, next), list.size());
        cut = false;
      }
    }
    if (const std::optional<Secret> password = PasswordOf(list.substr(address, end - address))) {
      spans.push_back({address + password->at, password->size});
    }
    at = end;
  }
  return Replaced(list, spans, secrets);
}

std::string HiddenScriptAddress(std::string_view address, std::vector<Secret>* secrets) {
  std::vector<Secret> spans;
  const std::size_t authority = AuthorityStart(address);
  std::size_t from = authority;  // where the host or the local path starts
  if (const std::optional<Secret> password = PasswordOf(address)) {
    spans.push_back(*password);
    from = password->at + password->size + 1;  // after the '@'
  }
  if (IsFileScheme(address, authority) || (authority == 0 && LooksLikeLocalPath(address))) {
    const std::size_t name = address.find_last_of("/\\");
    if (name != std::string_view::npos && name > from) {
      spans.push_back({from, name - from});
      from = name;
    }
  }
  const std::size_t rest = address.find_first_of(";?#", from);
  if (rest != std::string_view::npos && rest + 1 < address.size()) {
    spans.push_back({rest + 1, address.size() - rest - 1});
  }
  return Replaced(address, spans, secrets);
}

void HideInLog(std::string_view value, std::string_view hidden,
               const std::vector<Secret>& secrets) {
  if (value.empty() || value == hidden) {
    return;
  }
  // Each form a line may hold: as it is, percent-decoded, and each of those as libcurl's text
  // reaches the log, shown as outside text is.
  const auto forms = [](std::string_view text) {
    const std::string decoded = PercentDecoded(text);
    return std::vector<std::string>{std::string(text), decoded, ShownText(text),
                                    ShownText(decoded)};
  };
  std::size_t first = std::string_view::npos;
  for (const Secret& secret : secrets) {
    first = std::min(first, secret.at);
  }
  const std::vector<std::string> whole = forms(value);
  const std::vector<std::string> before =
      forms(value.substr(0, first == std::string_view::npos ? 0 : first));
  const std::string shownHidden = ShownText(hidden);
  for (std::size_t i = 0; i < whole.size(); ++i) {
    const std::size_t keep = first == std::string_view::npos ? first : before[i].size();
    Register(whole[i], i < 2 ? std::string(hidden) : shownHidden, keep,
             keep == std::string_view::npos ? keep : keep + 1);
  }
  for (const Secret& secret : secrets) {
    if (secret.at + secret.size > value.size()) {
      continue;
    }
    // A password after an encoded ':' ("alice%3Apw@") is part of the user name libcurl decodes
    // and states ("Proxy auth using Basic with user 'alice:pw'"): the user information, in each
    // form, shows as the user name and "***".
    const std::size_t user = AuthorityStart(value);
    if (secret.at >= user + 3 && PercentDecoded(value.substr(secret.at - 3, 3)) == ":") {
      const std::vector<std::string> userWhole =
          forms(value.substr(user, secret.at + secret.size - user));
      const std::vector<std::string> userBefore = forms(value.substr(user, secret.at - user));
      for (std::size_t i = 0; i < userWhole.size(); ++i) {
        Register(userWhole[i], userBefore[i] + "***", userBefore[i].size(),
                 userBefore[i].size() + 1);
      }
    }
    if (secret.size < kMinSecretBytesHiddenAlone) {
      continue;
    }
    for (std::string& form : forms(value.substr(secret.at, secret.size))) {
      if (form.size() >= kMinSecretBytesHiddenAlone) {
        Register(std::move(form), "***", 0, kMinSecretBytesHiddenAlone);
      }
    }
  }
}

std::string WithoutPasswords(std::string_view text) {
  std::string out(text);
  for (const Registered& entry : registered) {
    out = WithFormHidden(out, entry);
  }
  return WithoutSchemePasswords(out);
}
