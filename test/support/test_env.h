// Small helpers for tests: the working directory, the log's timestamps and line ends, and on
// POSIX reading a terminal and waiting for a child process. Files are files.h's.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

// Changes the working directory for its lifetime.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::string& path);
  ~ScopedWorkingDirectory();
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  std::string previous_;
};

// The line end the program writes on this platform: its console and log are text streams.
#ifdef _WIN32
inline constexpr const char* kLineEnd = "\r\n";
#else
inline constexpr const char* kLineEnd = "\n";
#endif

// A log file line without its 19-character timestamp; blank lines stay blank.
std::string WithoutTimestamp(const std::string& line);

// Whether text starts like "YYYY-MM-DD HH:MM:SS".
bool StartsWithTimestamp(const std::string& text);

// The text with each LF as CR LF, as a Windows program or editor writes it.
std::string WithCrLf(const std::string& text);

#ifndef _WIN32
// Reads from fd (a terminal or a pipe) until `want` has appeared, the other side is gone, or
// `limit` has passed; returns everything read.
std::string ReadUntil(int fd, const std::string& want, std::chrono::milliseconds limit);

// Waits up to `limit` for the child to end and returns its wait status; a child still running
// then is killed, and the result is -1.
int WaitForChild(pid_t child, std::chrono::milliseconds limit);
#endif
