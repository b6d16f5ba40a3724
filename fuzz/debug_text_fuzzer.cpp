// Fuzzes libcurl's informational text on its way into the log: whatever bytes arrive, the log
// gains exactly one whole line "== Info: " + the text without line feeds (NUL shown as \0) and
// with the password of any address hidden, or nothing for the other kinds; the text is never
// read as a format.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "download/download.h"
#include "log/log.h"
#include "log/passwords.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string logPath = OpenLogInTempDir();
  if (size == 0) {
    return 0;
  }
  const auto kind = static_cast<curl_infotype>(data[0] % (CURLINFO_END + 1));
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string want;
  if (kind == CURLINFO_TEXT && !text.empty()) {
    std::string line;
    for (const char c : text) {
      if (c == '\0') {
        line += "\\0";
      } else if (c != '\n') {
        line += c;
      }
    }
    want = "== Info: " + WithoutPasswords(line) + '\n';
  }

  const off_t before = SizeOf(logPath);
  const int result = CurlDebugFunc(nullptr, kind, text.data(), text.size(), nullptr);
  const off_t after = SizeOf(logPath);

  const int wantResult = kind >= CURLINFO_HEADER_IN && kind <= CURLINFO_SSL_DATA_OUT ? 1 : 0;
  if (result != wantResult ||
      after - before != static_cast<off_t>(want.empty() ? 0 : 19 + want.size())) {
    std::abort();
  }
  if (!want.empty()) {
    std::string written(want.size(), '\0');
    const int fd = open(logPath.c_str(), O_RDONLY);
    const bool read = pread(fd, written.data(), written.size(), before + 19) ==
                      static_cast<ssize_t>(written.size());
    close(fd);
    if (!read || written != want) {
      std::abort();
    }
  }
  if (after > (64 << 20)) {
    truncate(logPath.c_str(), 0);  // appends go on at the new end
  }
  return 0;
}
