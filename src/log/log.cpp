#include "log/log.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>

#include "log/log_lines.h"
#include "log/text_format.h"
#include "shared/passwords.h"
#include "shared/platform.h"
#include "shared/terminal.h"

int consoleVerbosity = 8;
int fileVerbosity = 8;

namespace {

std::mutex consoleMutex;
std::mutex fileMutex;
std::FILE* logFile = nullptr;  // Guarded by fileMutex.
// The log file's name, and what first went wrong with it (empty: nothing); guarded by fileMutex.
std::string logName;
std::string logProblem;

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

std::string FormatText(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = Format(format, args);
  va_end(args);
  return text;
}

// Keeps the first failure of the log file, with the system's reason: a full disk, a folder that
// cannot be written. Called with fileMutex held, right after the call that failed.
void NoteFileFailure(const char* format) {
  const int error = errno;
  if (logProblem.empty()) {
    const std::string why =
        error != 0 ? std::generic_category().message(error) : std::string("no reason given");
    logProblem = FormatText(format, logName.c_str(), why.c_str());
  }
}

void WriteConsoleLine(int colourIndex, const std::string& message) {
  if (colourIndex < 0 || colourIndex > 15) {
    colourIndex = kColourPlain;
  }
  std::lock_guard<std::mutex> lock(consoleMutex);
  WriteColouredLine(stdout, ConsoleColour[colourIndex], message);
}

void WriteFileLine(const std::string& message) {
  const std::string line = TimestampText("now") + message + "\n";
  std::lock_guard<std::mutex> lock(fileMutex);
  if (logFile != nullptr) {
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), logFile) != line.size() ||
        std::fflush(logFile) != 0) {
      NoteFileFailure(log_lines::kLogNotWritten);
    }
  }
}

}  // namespace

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
  logName = "log_" + stamp + ".txt";
  logProblem.clear();
  errno = 0;
  logFile = OpenFileToAppend(path);
  if (logFile == nullptr) {
    NoteFileFailure(log_lines::kLogNotCreated);
  }
}

std::string LogFileProblem() {
  std::lock_guard<std::mutex> lock(fileMutex);
  return logProblem;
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
      errno = 0;
      if (std::fputc('\n', logFile) == EOF || std::fflush(logFile) != 0) {
        NoteFileFailure(log_lines::kLogNotWritten);
      }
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
