#include "log/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "log/log_lines.h"
#include "log/text_format.h"
#include "shared/passwords.h"
#include "shared/text.h"

int consoleVerbosity = 8;
int fileVerbosity = 8;

namespace {

std::mutex consoleMutex;
std::mutex fileMutex;
std::FILE* logFile = nullptr;  // Guarded by fileMutex.

#ifdef _WIN32
// Every console message ends in this attribute: white on black.
constexpr WORD kResetAttribute = 7;
#endif

// The whole message as text, however long. Formatting it before writing lets each line reach
// its destination in one write, so a line is never cut by a signal or mixed with another.
std::string Format(const char* format, std::va_list args) {
  std::va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) {
    return {};
  }
  std::string text(static_cast<std::size_t>(length), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

void WriteConsoleLine(int colourIndex, const std::string& message) {
  if (colourIndex < 0 || colourIndex > 15) {
    colourIndex = kColourPlain;
  }
  const std::uint16_t attribute = ConsoleColour[colourIndex];
  std::lock_guard<std::mutex> lock(consoleMutex);
#ifdef _WIN32
  // The attribute calls fail harmlessly when standard output is not a console.
  SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), attribute);
  std::fwrite(message.data(), 1, message.size(), stdout);
  std::fflush(stdout);
  SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), kResetAttribute);
  std::fputc('\n', stdout);
#else
  std::string line;
  // Asked on every line, so output redirected after start never receives escape codes.
  if (isatty(STDOUT_FILENO) == 1) {
    // Reset before the line end, so a line end never carries the colour.
    line = AnsiColourSequence(attribute) + message + "\x1b[0m\n";
  } else {
    line = message + "\n";
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
#endif
  std::fflush(stdout);
}

void WriteFileLine(const std::string& message) {
  const std::string line = TimestampText("now") + message + "\n";
  std::lock_guard<std::mutex> lock(fileMutex);
  if (logFile != nullptr) {
    std::fwrite(line.data(), 1, line.size(), logFile);
    std::fflush(logFile);
  }
}

}  // namespace

std::string AnsiColourSequence(std::uint16_t attribute) {
  // Attribute bits are blue 1, green 2, red 4; ANSI colour numbers are red 1, green 2, blue 4.
  const int colour =
      ((attribute & 4) ? 1 : 0) | ((attribute & 2) ? 2 : 0) | ((attribute & 1) ? 4 : 0);
  const int base = (attribute & 8) ? 90 : 30;
  return "\x1b[" + std::to_string(base + colour) + "m";
}

void OpenLogFile(const std::string& directory) {
  std::string stamp = TimestampText("now");
  std::replace(stamp.begin(), stamp.end(), ':', '-');
  std::replace(stamp.begin(), stamp.end(), ' ', '_');
  const std::string path = directory + "log_" + stamp + ".txt";
  std::lock_guard<std::mutex> lock(fileMutex);
  if (logFile != nullptr) {
    std::fflush(logFile);
    std::fclose(logFile);
  }
#ifdef _WIN32
  // The path is UTF-8; the narrow file functions of Windows would read it in the ANSI code page.
  const std::u16string widePath = Utf8ToUtf16(path);
  logFile = _wfopen(reinterpret_cast<const wchar_t*>(widePath.c_str()), L"a");
#else
  logFile = std::fopen(path.c_str(), "a");
#endif
}

void LogNotLogged(const char* what, const char* why) noexcept {
  try {
    LogPrint(kColourFileOnly, false, true, log_lines::kNotLogged, what, why);
  } catch (...) {
    // Out of memory or worse: nothing is left to say it with.
  }
}

void LogNewLine() {
  {
    std::lock_guard<std::mutex> lock(consoleMutex);
    std::fputc('\n', stdout);
  }
  {
    std::lock_guard<std::mutex> lock(fileMutex);
    if (logFile != nullptr) {
      std::fputc('\n', logFile);
      std::fflush(logFile);
    }
  }
  std::fflush(stdout);
}

namespace log_detail {

std::string NarrowWideConversions(const char* format) {
  std::string out;
  out.reserve(std::strlen(format));
  for (const char* p = format; *p != '\0';) {
    if (*p != '%') {
      out.push_back(*p++);
      continue;
    }
    out.push_back(*p++);
    if (*p == '%') {
      out.push_back(*p++);
      continue;
    }
    while (*p != '\0' && std::strchr("-+ #0'123456789.*", *p) != nullptr) {
      out.push_back(*p++);
    }
    if ((*p == 'l' || *p == 'w') && p[1] == 's') {
      ++p;  // The argument was already narrowed to UTF-8.
    }
  }
  return out;
}

void PrintNarrowed(int colourIndex, bool toConsole, bool toFile, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  // Whatever a line holds (libcurl's own text above all), a registered proxy value never leaves
  // in the clear.
  const std::string message = WithoutPasswords(Format(format, args));
  va_end(args);
  if (toConsole) {
    WriteConsoleLine(colourIndex, message);
  }
  if (toFile) {
    WriteFileLine(message);
  }
}

}  // namespace log_detail
