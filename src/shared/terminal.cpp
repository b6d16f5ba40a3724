// What the terminal module does the same way everywhere; terminal_posix.cpp and
// terminal_win32.cpp hold the rest.
#include "shared/terminal.h"

std::string SgrOfAttribute(std::uint16_t attribute) {
  // Attribute bits are blue 1, green 2, red 4; ANSI colour numbers are red 1, green 2, blue 4.
  const int colour =
      ((attribute & 4) ? 1 : 0) | ((attribute & 2) ? 2 : 0) | ((attribute & 1) ? 4 : 0);
  const int base = (attribute & 8) ? 90 : 30;
  return "\x1b[" + std::to_string(base + colour) + "m";
}
