// The platform layer on Windows.
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "shared/platform.h"
#include "shared/text.h"

namespace {

// The console a stream writes to, or null when it writes to a pipe, a file or a device.
HANDLE ConsoleOf(std::FILE* stream) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0 ? handle : nullptr;
}

}  // namespace

void Pause() {
  (void)std::system("pause");
}

void IgnoreBrokenPipe() {}

void EnsureStandardStreams() {}

void LoadLibrariesFromSystemOnly() {
  (void)SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void WriteUtf8(std::FILE* stream, std::string_view text) {
  const HANDLE console = ConsoleOf(stream);
  if (console == nullptr) {
    std::fwrite(text.data(), 1, text.size(), stream);
    return;
  }
  std::fflush(stream);  // what the C runtime still holds was written first
  std::u16string wide = Utf8ToUtf16(text);
  // A byte that is not UTF-8 comes back as a lone low surrogate (a valid one always follows its
  // high surrogate): the console gets U+FFFD for it, as Utf16ToUtf8ForDisplay would give.
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const bool low = wide[i] >= 0xDC00 && wide[i] <= 0xDFFF;
    if (low && (i == 0 || wide[i - 1] < 0xD800 || wide[i - 1] > 0xDBFF)) {
      wide[i] = u'\uFFFD';
    }
  }
  // No CR before LF, as a text-mode stream would add: with processed output, the console's
  // default, LF starts a new line.
  std::size_t done = 0;
  while (done < wide.size()) {
    DWORD written = 0;
    if (WriteConsoleW(console, wide.data() + done, static_cast<DWORD>(wide.size() - done), &written,
                      nullptr) == 0 ||
        written == 0) {
      return;
    }
    done += written;
  }
}
