// The program's console and file log.
//
// LogPrint sends one message to the console (standard output, one line in the colour of a colour
// index) and/or to the log file (one line: the 19-character local time, then the message). The
// caller passes a printf-style format and its arguments; the log adds the line end. Besides the
// usual printf arguments, a std::string may stand for "%s", and a std::u16string for "%ls" or
// "%ws": wide text reaches both destinations as UTF-8 whatever the platform's wchar_t or locale.
// Outside text belongs in an argument, never in the format. Every message passes through
// WithoutPasswords (shared/passwords.h) before it reaches either destination.
//
// Nothing here reports a failure as it happens: before OpenLogFile succeeds, file output is
// skipped, and a failed write loses its line while the run goes on; LogFileProblem says the
// first such failure afterwards, for the console at the end of the run. Colour is written only
// when standard output is a terminal.
//
// Threads: any thread may log. The timestamp, message, line end and flush of one file line are
// written under one lock, so lines of different threads never mix. The verbosities and
// OpenLogFile are for the main thread, before transfer threads exist.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "shared/text.h"

// Colour indexes used by the program.
inline constexpr int kColourRed = 1;
inline constexpr int kColourGreen = 2;
inline constexpr int kColourPlain = 7;
inline constexpr int kColourNotice = 12;
inline constexpr int kColourFileOnly = 14;

// Console text attributes (bit 0 blue, 1 green, 2 red, 3 intensity) by colour index.
inline constexpr std::uint16_t ConsoleColour[16] = {0,  4,  2,  6, 1,  5,  3,  7,
                                                    14, 12, 10, 9, 13, 11, 15, 0};

// Thresholds of LogPlain (level 0) and LogNotice (level 5): a message of level N goes to a
// destination whose verbosity is greater than N.
extern int consoleVerbosity;
extern int fileVerbosity;

// Opens (appends to) directory + "log_YYYY-MM-DD_HH-MM-SS.txt", closing any earlier log file.
// The directory is UTF-8 text ending in its separator, or empty. When the open fails, file
// output stops. On Windows the file is opened in text mode, so its lines end in CR LF.
void OpenLogFile(const std::string& directory);

// Empty while the log file opened by OpenLogFile has taken every line; else one line, the first
// failure of it with the system's reason (log_lines::kLogNotCreated or kLogNotWritten), for the
// console: the user then knows the log is missing or cut before sending it.
std::string LogFileProblem();

// One blank line on the console and in the log file, without timestamp or verbosity test.
void LogNewLine();

// For a callback of a C library, where no exception may pass: says in the log file that `what`
// could not be logged and why (log_lines::kNotLogged). Never throws; when even that fails, the
// line is lost.
void LogNotLogged(const char* what, const char* why) noexcept;

namespace log_detail {

// Takes a format whose wide conversions ("%ls", "%ws") were already turned into "%s".
void PrintNarrowed(int colourIndex, bool toConsole, bool toFile, const char* format, ...);

// Turns every "%ls" and "%ws" of a printf format into "%s"; leaves all else as it is.
std::string NarrowWideConversions(const char* format);

inline std::string Narrow(const std::u16string& text) {
  return Utf16ToUtf8ForDisplay(text);
}
template <typename T>
const T& Narrow(const T& value) {
  return value;
}

inline const char* PrintfArg(const std::string& text) {
  return text.c_str();
}
inline const char* PrintfArg(const char* text) {
  return text;
}
template <typename T>
T PrintfArg(const T& value) {
  static_assert(std::is_arithmetic_v<T>,
                "LogPrint takes numbers, C strings, std::string and std::u16string");
  return value;
}

}  // namespace log_detail

template <typename... Args>
void LogPrint(int colourIndex, bool toConsole, bool toFile, const char* format,
              const Args&... args) {
  if (!toConsole && !toFile) {
    return;
  }
  log_detail::PrintNarrowed(colourIndex, toConsole, toFile,
                            log_detail::NarrowWideConversions(format).c_str(),
                            log_detail::PrintfArg(log_detail::Narrow(args))...);
}

// A line for the log file only, whatever the verbosities: the machine's facts, a transfer's
// account, a certificate's.
template <typename... Args>
void LogToFile(const char* format, const Args&... args) {
  LogPrint(kColourFileOnly, false, true, format, args...);
}

template <typename... Args>
void LogPlain(const char* format, const Args&... args) {
  LogPrint(kColourPlain, consoleVerbosity > 0, fileVerbosity > 0, format, args...);
}

template <typename... Args>
void LogNotice(const char* format, const Args&... args) {
  LogPrint(kColourNotice, consoleVerbosity > 5, fileVerbosity > 5, format, args...);
}
