/*
 * Turns times and numbers into text with the C library's formatters, using fixed buffers for short
 * results and a measured string for decimals. The one-argument TimestampText reads the clock and
 * hands over to the other.
 */
#include "log/text_format.h"

#include <cstdio>

std::string TimestampText(std::string_view keyword) {
  return TimestampText(keyword, std::time(nullptr));
}

std::string TimestampText(std::string_view keyword, std::time_t when) {
  const char* format = nullptr;
  if (keyword == "now") {
    format = "%Y-%m-%d %X";
  } else if (keyword == "date") {
    format = "%Y-%m-%d";
  } else {
    return {};
  }
  // Each call gets its own broken-down time: the log calls this from several threads at once.
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &when);
#else
  localtime_r(&when, &local);
#endif
  char buffer[80];
  const std::size_t length = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, length);
}

std::string ByteSizeText(std::uint32_t count) {
  char buffer[15];
  if (count < 1024) {
    std::snprintf(buffer, sizeof buffer, "%lu B", static_cast<unsigned long>(count));
  } else if (count < 0x100000) {
    // The unit is chosen before rounding, so 1048575 bytes still counts as kB and prints as
    // "1024.00 kB".
    std::snprintf(buffer, sizeof buffer, "%.2f kB", count / 1024.0);
  } else if (count < 0x40000000) {
    std::snprintf(buffer, sizeof buffer, "%.2f MB", count / 1048576.0);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.2f GB", count / 1073741824.0);
  }
  return buffer;
}

std::string DecimalText(double value) {
  // The first pass only measures, since a value like 1e300 needs over 300 characters; the second
  // writes them.
  const int length = std::snprintf(nullptr, 0, "%f", value);
  if (length <= 0) {
    return {};
  }
  std::string text(static_cast<std::size_t>(length), '\0');
  std::snprintf(text.data(), text.size() + 1, "%f", value);
  return text;
}
