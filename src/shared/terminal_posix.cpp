// The terminal module on POSIX systems, where a terminal reads escape codes and takes bytes as
// they are.
#include <sys/ioctl.h>
#include <unistd.h>

#include "shared/terminal.h"

bool IsTerminal(std::FILE* stream) {
  return isatty(fileno(stream)) == 1;
}

std::size_t TerminalColumns(std::FILE* stream) {
  winsize size{};
  if (!IsTerminal(stream) || ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) {
    return 0;
  }
  return size.ws_col;
}

void WriteUtf8(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

bool EnableEscapeColours(std::FILE* stream) {
  return IsTerminal(stream);
}

void WriteColouredLine(std::FILE* stream, std::uint16_t attribute, std::string_view text) {
  // One write for the whole line: a signal or another writer never cuts it.
  std::string line;
  if (IsTerminal(stream)) {
    line = SgrOfAttribute(attribute);
    line += text;
    line += kSgrReset;
  } else {
    line = text;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}
