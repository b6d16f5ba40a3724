// Fuzzes the address round trip: narrow bytes to the job's UTF-16 address and back to the UTF-8
// that libcurl is given. Valid UTF-8 must come back byte for byte; anything else must be refused,
// never turned into another address; what the log shows must always be valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shared/text.h"

namespace {

// Well-formed UTF-8 by the table of RFC 3629, section 4; written apart from the code under test.
bool IsValidUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  const auto in = [](unsigned char c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; };
  while (p < end) {
    const unsigned char c = *p;
    std::size_t n = 0;
    unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c <= 0x7F) {
      n = 1;
    } else if (in(c, 0xC2, 0xDF)) {
      n = 2;
    } else if (c == 0xE0) {
      n = 3, lo = 0xA0;
    } else if (in(c, 0xE1, 0xEC) || in(c, 0xEE, 0xEF)) {
      n = 3;
    } else if (c == 0xED) {
      n = 3, hi = 0x9F;
    } else if (c == 0xF0) {
      n = 4, lo = 0x90;
    } else if (in(c, 0xF1, 0xF3)) {
      n = 4;
    } else if (c == 0xF4) {
      n = 4, hi = 0x8F;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - p) < n || (n > 1 && !in(p[1], lo, hi))) {
      return false;
    }
    for (std::size_t i = 2; i < n; ++i) {
      if (!in(p[i], 0x80, 0xBF)) {
        return false;
      }
    }
    p += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string address(reinterpret_cast<const char*>(data), size);
  const std::u16string wide = Utf8ToUtf16(address);
  std::string back;
  const bool converted = Utf16ToUtf8(wide, &back);
  const bool valid = IsValidUtf8(address);
  if (converted != valid || (valid && back != address)) {
    std::abort();
  }
  const std::string shown = Utf16ToUtf8ForDisplay(wide);
  if (!IsValidUtf8(shown) || (valid && shown != address)) {
    std::abort();
  }
  return 0;
}
