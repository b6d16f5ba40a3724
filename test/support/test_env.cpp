/*
 * Implements the test helpers for working directory, log text, terminals and child processes. The
 * two POSIX waits each fix a steady-clock deadline first and then poll in short steps, so
 * wall-clock changes don't affect them.
 */
#include "test_env.h"

#ifndef _WIN32
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cctype>
#include <filesystem>
#include <thread>

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::string& path)
    : previous_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(path);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  // The error_code overload keeps a failed restore from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

bool StartsWithTimestamp(const std::string& text) {
  const std::string shape = "dddd-dd-dd dd:dd:dd";
  if (text.size() < shape.size()) {
    return false;
  }
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    // A 'd' in the shape accepts a digit; other characters must match exactly, so
    // "2024-01-02T03:04:05" fails at index 10.
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) {
      return false;
    }
  }
  return true;
}

std::string WithoutTimestamp(const std::string& line) {
  // What follows the 19 characters is kept, even a space.
  return StartsWithTimestamp(line) ? line.substr(19) : line;
}

std::string WithCrLf(const std::string& text) {
  std::string crlf;
  for (const char c : text) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  return crlf;
}

#ifndef _WIN32

std::string ReadUntil(int fd, const std::string& want, std::chrono::milliseconds limit) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (text.find(want) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    // Waits in 100 ms slices so that a silent fd still lets the loop check its deadline.
    if (poll(&ready, 1, 100) > 0) {
      char buffer[4096];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) {
        break;
      }
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }
  return text;
}

int WaitForChild(pid_t child, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(child, &status, WNOHANG) == child) {
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child, SIGKILL);
  // Collects the killed child, so it does not remain a zombie.
  waitpid(child, &status, 0);
  return -1;
}

#endif
