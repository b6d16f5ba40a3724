/*
 * Gives tests a scratch directory that lasts as long as its TempDir object, and helpers to write,
 * read and list files. Reads and writes are binary, so bytes pass unchanged except where lines are
 * split.
 */
#include "files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device random;
  // Bounded: a name taken a hundred times over means something else is wrong.
  for (int i = 0; i < 100; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "conncheck-test-%08x", static_cast<unsigned>(random()));
    const std::filesystem::path candidate = base / name;
    std::error_code error;
    // True only if this call made the directory; an existing name gives false, so two objects
    // never share one.
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate.generic_string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload reports failure without throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Flushing brings out buffered write errors; a failed open also ends here.
  if (!out.flush()) {
    throw std::runtime_error("cannot write " + path);
  }
}

// A file that cannot be opened gives an empty string, like an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  // "a\n\nb\n" gives "a", "", "b": no extra entry after the last line end.
  for (std::string line; std::getline(in, line);) {
#ifdef _WIN32
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
#endif
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> LogFilesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("log_", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".txt") {
      names.push_back(name);
    }
  }
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}
