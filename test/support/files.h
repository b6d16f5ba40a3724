// Files for tests: a temporary directory of the test's own, whole files written and read as bytes,
// a text file's lines, and the log files the program left in a directory. Every path is a
// UTF-8 string, as the program's own paths are.
#pragma once

#include <string>
#include <vector>

// A fresh directory under $TMPDIR (or /tmp), removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path + "/" + name
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes `content` as the whole file, byte for byte; throws std::runtime_error when the file
// cannot be written, so that a test never goes on with a fixture it does not have.
void WriteFile(const std::string& path, const std::string& content);
// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// The lines of a text file, without their line ends (kLineEnd, test_env.h).
std::vector<std::string> ReadLines(const std::string& path);

// Names of the files in a directory that look like log files (log_*.txt), sorted.
std::vector<std::string> LogFilesIn(const std::string& directory);
