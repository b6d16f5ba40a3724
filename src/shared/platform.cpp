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

bool IsWindowsDeviceName(std::string_view name) {
  // Windows reads the name up to its first dot (or a stream's colon), trailing spaces aside.
  std::string_view stem = name.substr(0, name.find_first_of(".:"));
  while (!stem.empty() && stem.back() == ' ') {
    stem.remove_suffix(1);
  }
  std::string upper(stem);
  for (char& c : upper) {
    c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" ||
      upper == "CONOUT$") {
    return true;
  }
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '0' && upper[3] <= '9';
}

int Rand() {
  static LinearCongruentialRandom generator;
  return generator.Next();
}
