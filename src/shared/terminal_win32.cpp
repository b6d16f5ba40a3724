// The terminal module on Windows, where a console is told its colours and takes text as UTF-16.
#include <io.h>
#include <windows.h>

#include <string>

#include "shared/terminal.h"
#include "shared/text.h"

namespace {

// White on black: what the console shows between the checker's coloured lines.
constexpr WORD kPlainAttribute = 7;

// The console a stream writes to, or null when it writes to a pipe, a file or a device.
HANDLE ConsoleOf(std::FILE* stream) {
  // A stream without a descriptor (a process started with none) is no console, and
  // _get_osfhandle would call the invalid parameter handler for it.
  const int descriptor = _fileno(stream);
  if (descriptor < 0) {
    return nullptr;
  }
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0 ? handle : nullptr;
}

}  // namespace

bool IsTerminal(std::FILE* stream) {
  return ConsoleOf(stream) != nullptr;
}

std::size_t TerminalColumns(std::FILE* stream) {
  const HANDLE console = ConsoleOf(stream);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (console == nullptr || GetConsoleScreenBufferInfo(console, &info) == 0 ||
      info.srWindow.Right < info.srWindow.Left) {
    return 0;
  }
  return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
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

bool EnableEscapeColours(std::FILE* stream) {
  const HANDLE console = ConsoleOf(stream);
  DWORD mode = 0;
  return console != nullptr && GetConsoleMode(console, &mode) != 0 &&
         SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void WriteColouredLine(std::FILE* stream, std::uint16_t attribute, std::string_view text) {
  // The attribute belongs to the console, not to the text: everything written to it from now on
  // takes it, so the C runtime's buffer goes out before it changes back.
  const HANDLE console = ConsoleOf(stream);
  if (console != nullptr) {
    SetConsoleTextAttribute(console, attribute);
  }
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
  if (console != nullptr) {
    SetConsoleTextAttribute(console, kPlainAttribute);
  }
  std::fputc('\n', stream);
  std::fflush(stream);
}
