#include "log/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

int consoleVerbosity = 8;
int fileVerbosity = 8;

namespace {

std::mutex consoleMutex;
std::mutex fileMutex;
std::FILE* logFile = nullptr;  // Guarded by fileMutex.

constexpr std::uint16_t kResetAttribute = 7;

void WriteConsoleLine(int colourIndex, const char* format, std::va_list args) {
  if (colourIndex < 0 || colourIndex > 15) {
    colourIndex = kColourPlain;
  }
  const std::uint16_t attribute = ConsoleColour[colourIndex];
  std::lock_guard<std::mutex> lock(consoleMutex);
#ifdef _WIN32
  // The attribute calls fail harmlessly when standard output is not a console.
  SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), attribute);
  std::vfprintf(stdout, format, args);
  std::fflush(stdout);
  SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), kResetAttribute);
#else
  (void)kResetAttribute;
  // Asked on every line, so output redirected after start never receives escape codes.
  const bool colour = isatty(STDOUT_FILENO) == 1;
  if (colour) {
    std::fputs(AnsiColourSequence(attribute).c_str(), stdout);
  }
  std::vfprintf(stdout, format, args);
  // Reset before the line end, so a line end never carries the colour.
  if (colour) {
    std::fputs("\x1b[0m", stdout);
  }
#endif
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void WriteFileLine(const char* format, std::va_list args) {
  const std::string timestamp = TimestampText("now");
  std::lock_guard<std::mutex> lock(fileMutex);
  if (logFile == nullptr) {
    return;
  }
  std::fputs(timestamp.c_str(), logFile);
  std::vfprintf(logFile, format, args);
  std::fputc('\n', logFile);
  std::fflush(logFile);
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
  for (char& c : stamp) {
    if (c == ':') {
      c = '-';
    }
  }
  for (char& c : stamp) {
    if (c == ' ') {
      c = '_';
    }
  }
  const std::string path = directory + "log_" + stamp + ".txt";
  std::lock_guard<std::mutex> lock(fileMutex);
  if (logFile != nullptr) {
    std::fflush(logFile);
    std::fclose(logFile);
  }
  logFile = std::fopen(path.c_str(), "a");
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
  // Each destination formats afresh from its own copy of the arguments.
  if (toConsole) {
    std::va_list consoleArgs;
    va_copy(consoleArgs, args);
    WriteConsoleLine(colourIndex, format, consoleArgs);
    va_end(consoleArgs);
  }
  if (toFile) {
    WriteFileLine(format, args);
  }
  va_end(args);
}

}  // namespace log_detail
