// Fuzzes libcurl's informational text on its way into the log, by what the log promises rather
// than by how the text is turned into a line: whatever bytes arrive, an informational text leaves
// at most one whole line, that line holds no line feed and no control character a terminal or an
// editor would act on (the log keeps tab), a password in an address never shows, and the line
// grows no more than linearly with the text. Headers and data, which hold cookies and bodies,
// never reach the log, and what libcurl is told back never depends on the text.
//
// Input: the first byte picks the kind of text (its low three bits) and, above them, an address
// with a password to plant in the text and where; the rest is the text.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "download/download.h"
#include "log/log.h"
#include "shared/passwords.h"
#include "shared/text.h"

namespace {

std::string OpenLogInTempDir() {
  char pattern[] = "/tmp/conncheck-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::abort();
  }
  OpenLogFile(std::string(pattern) + "/");
  for (const auto& entry : std::filesystem::directory_iterator(pattern)) {
    return entry.path().string();
  }
  std::abort();
}

off_t SizeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// The proxy the checker read from its environment, registered to be hidden as the program does,
// in both forms a variable may hold it. libcurl names it verbatim in its text.
constexpr char kProxyPassword[] = "S3cret";
constexpr char kProxyValue[] = "http://fuzz:S3cret@proxy.example:1";
constexpr char kBareProxyValue[] = "fuzz:S3cret@proxy.example:1";
// An address nobody registered, such as a redirect's: its password is hidden all the same.
constexpr char kOtherAddress[] = "https://user:Fz9-pw@other.example/";
constexpr char kOtherPasswordShown[] = ":Fz9-pw@other.example";

// The log's line without its time stamp: 19 characters, as log.h says.
constexpr std::size_t kStampBytes = 19;
constexpr std::string_view kInfo = "== Info: ";

// Valid UTF-8 whose characters are neither C0 controls but tab, DEL, C1 controls, nor the
// invisible characters that would reorder, break or hide the line on screen.
bool SafeToShow(const std::string& text) {
  std::string back;
  if (!Utf16ToUtf8(Utf8ToUtf16(text), &back)) {
    return false;
  }
  const std::u16string units = Utf8ToUtf16(text);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t c = units[i];
    if ((c < 0x20 && c != '\t') || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
        (c >= 0x2066 && c <= 0x2069) || c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 ||
        c == 0x2029 || c == 0xFEFF ||
        (c == 0xDB40 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDC7F)) {
      return false;
    }
  }
  return true;
}

// Printable ASCII and tab with no ':' (so no address and no password in it) and no backslash
// (which may be shown doubled, as the start of an escape it could pass for): the log shows such
// text as it came, but for the one line feed that ends it.
bool Plain(std::string_view text) {
  for (const char c : text) {
    if ((c < 0x20 && c != '\t') || c > 0x7E || c == ':' || c == '\\') {
      return false;
    }
  }
  return true;
}

// The text without the line feed that ends it, if it ends in one.
std::string WithoutLineEnd(std::string_view text) {
  if (!text.empty() && text.back() == '\n') {
    text.remove_suffix(1);
  }
  return std::string(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string logPath = [] {
    for (const char* value : {kProxyValue, kBareProxyValue}) {
      std::vector<Secret> secrets;
      const std::string hidden = HiddenAddress(value, &secrets);
      HideInLog(value, hidden, secrets);
    }
    return OpenLogInTempDir();
  }();
  // What libcurl was told back for each kind so far: -1 before the first text of that kind.
  static int toldBack[CURLINFO_END + 1] = {-1, -1, -1, -1, -1, -1, -1, -1};
  static_assert(CURLINFO_END + 1 == 8, "the first byte's low three bits pick the kind");
  if (size == 0) {
    return 0;
  }
  const auto kind = static_cast<curl_infotype>(data[0] & 7);
  const unsigned plant = (data[0] >> 3) & 3;
  const unsigned at = data[0] >> 5;  // in eighths of the text
  const std::string unplanted(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string text = unplanted;
  std::string secret;  // what must not show, where the unplanted text did not already hold it
  if (plant != 0) {
    const std::string address = plant == 1   ? kProxyValue
                                : plant == 2 ? kBareProxyValue
                                             : kOtherAddress;
    secret = plant == 3 ? kOtherPasswordShown : kProxyPassword;
    text.insert(text.size() * at / 8, address);
    if (unplanted.find(secret) != std::string::npos) {
      secret.clear();
    }
  }

  const off_t before = SizeOf(logPath);
  const int result = CurlDebugFunc(nullptr, kind, text.data(), text.size(), nullptr);
  const off_t after = SizeOf(logPath);
  if (after < before) {
    std::abort();
  }
  if (toldBack[kind] != -1 && toldBack[kind] != result) {
    std::abort();  // the text changed what libcurl was told
  }
  toldBack[kind] = result;

  const auto grown = static_cast<std::size_t>(after - before);
  if (kind != CURLINFO_TEXT || text.empty()) {
    if (grown != 0) {
      std::abort();  // headers, data or nothing at all reached the log
    }
  } else {
    std::string written(grown, '\0');
    const int fd = open(logPath.c_str(), O_RDONLY);
    const bool read =
        fd >= 0 && pread(fd, written.data(), written.size(), before) == static_cast<ssize_t>(grown);
    if (fd >= 0) {
      close(fd);
    }
    // One whole line: a time stamp, "== Info: ", what libcurl said, and one line feed at the end.
    if (!read || written.size() < kStampBytes + kInfo.size() + 1 || written.back() != '\n' ||
        written.find('\n') != written.size() - 1 ||
        written.compare(kStampBytes, kInfo.size(), kInfo) != 0) {
      std::abort();
    }
    const std::string line = written.substr(0, written.size() - 1);
    const std::string shown = line.substr(kStampBytes + kInfo.size());
    if (!SafeToShow(line)) {
      std::abort();  // a control character, or bytes that are not UTF-8
    }
    if (ShownAgain(shown) != shown) {
      std::abort();  // not as the report keeps shown text: an escape of its own could be forged
    }
    if (!secret.empty() && shown.find(secret) != std::string::npos) {
      std::abort();  // the password in the clear
    }
    // Each byte shows as at most four ("\xNN"); a hidden password is at most two longer.
    if (shown.size() > 4 * text.size() + 2) {
      std::abort();
    }
    const std::string plain = WithoutLineEnd(text);
    if (Plain(plain) && shown != plain) {
      std::abort();  // text that needs no care came out changed
    }
  }
  if (after > (64 << 20)) {
    truncate(logPath.c_str(), 0);  // appends go on at the new end
  }
  return 0;
}
