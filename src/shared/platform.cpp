// What the platform layer does the same way everywhere; platform_posix.cpp and
// platform_win32.cpp hold the rest.
#include "shared/platform.h"

std::string ExecutableDirectory(std::string_view path) {
  const std::size_t separator = path.rfind(kPathSeparator);
  if (separator == std::string_view::npos) {
    return {};
  }
  return std::string(path.substr(0, separator + 1));
}

int Rand() {
  static LinearCongruentialRandom generator;
  return generator.Next();
}
