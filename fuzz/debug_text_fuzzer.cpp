// Fuzzes libcurl's informational text on its way into the log: whatever bytes arrive, the log
// gains exactly one whole line "== Info: " + text that is valid UTF-8 with no control character
// but tab and no proxy password the checker read, or nothing for the other kinds; the text is
// never read as a format.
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

// The proxy value the fuzzer's checker read, as if from its environment.
constexpr char kProxyValue[] = "http://fuzz:S3cret@proxy.example:1";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string logPath = [] {
    HideInLog(kProxyValue, HiddenAddress(kProxyValue));
    return OpenLogInTempDir();
  }();
  if (size == 0) {
    return 0;
  }
  const auto kind = static_cast<curl_infotype>(data[0] % (CURLINFO_END + 1));
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  const off_t before = SizeOf(logPath);
  const int result = CurlDebugFunc(nullptr, kind, text.data(), text.size(), nullptr);
  const off_t after = SizeOf(logPath);

  const int wantResult = kind >= CURLINFO_HEADER_IN && kind <= CURLINFO_SSL_DATA_OUT ? 1 : 0;
  const bool wantLine = kind == CURLINFO_TEXT && !text.empty();
  if (result != wantResult || (after > before) != wantLine || after < before) {
    std::abort();
  }
  if (wantLine) {
    std::string written(static_cast<std::size_t>(after - before), '\0');
    const int fd = open(logPath.c_str(), O_RDONLY);
    const bool read =
        pread(fd, written.data(), written.size(), before) == static_cast<ssize_t>(written.size());
    close(fd);
    // One whole line: a time stamp, "== Info: ", text, one line feed.
    constexpr std::string_view kInfo = "== Info: ";
    if (!read || written.size() < 19 + kInfo.size() + 1 || written.back() != '\n' ||
        written.substr(19, kInfo.size()) != kInfo) {
      std::abort();
    }
    const std::string shown = written.substr(19 + kInfo.size(), written.size() - 20 - kInfo.size());
    std::string back;
    if (!Utf16ToUtf8(Utf8ToUtf16(shown), &back) || shown.find(kProxyValue) != std::string::npos) {
      std::abort();  // not UTF-8, or the password in the clear
    }
    for (const char16_t c : Utf8ToUtf16(shown)) {
      if ((c < 0x20 && c != '\t') || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
          (c >= 0x2066 && c <= 0x2069)) {
        std::abort();  // a control character that a terminal or an editor would act on
      }
    }
  }
  if (after > (64 << 20)) {
    truncate(logPath.c_str(), 0);  // appends go on at the new end
  }
  return 0;
}
