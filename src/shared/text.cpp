#include "shared/text.h"

#include <string>

namespace {

// Length of the valid UTF-8 sequence at the start of text, or 0 when it does not start with one.
// Overlong forms, surrogates and values above U+10FFFF are not valid.
std::size_t ValidSequenceLength(std::string_view text, char32_t* value) {
  // The cast keeps bytes from 0x80 up positive where char is signed. Text must hold at least one
  // byte, which both callers' loop conditions ensure.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    *value = lead;
    return 1;
  }
  std::size_t length = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, *value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, *value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, *value = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      return 0;
    }
    *value = (*value << 6) | (byte(i) & 0x3F);
  }
  // A sequence with the right bit patterns can still be invalid: C0 80 decodes to 0, below the
  // two-byte minimum 0x80, and ED A0 80 decodes to 0xD800. By then *value is overwritten, so
  // callers must look at the length first.
  if (*value < minimum || *value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF)) {
    return 0;
  }
  return length;
}

void AppendUtf8(char32_t value, std::string* out) {
  if (value < 0x80) {
    out->push_back(static_cast<char>(value));
  } else if (value < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (value >> 6)));
    out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else if (value < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (value >> 12)));
    out->push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (value >> 18)));
    out->push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
  }
}

// Converts text, calling onLoneSurrogate for each unpaired surrogate; stops early when it
// returns false.
template <typename OnLoneSurrogate>
bool ConvertUtf16(std::u16string_view text, std::string* out, OnLoneSurrogate onLoneSurrogate) {
  out->clear();
  out->reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i then passes
      // over the low half, which would otherwise count as unpaired.
      AppendUtf8(0x10000 + ((char32_t{unit} - 0xD800) << 10) + (text[i + 1] - 0xDC00), out);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      if (!onLoneSurrogate(out)) {
        return false;
      }
    } else {
      AppendUtf8(unit, out);
    }
  }
  return true;
}

// Characters that show nothing yet change what the text around them says on screen: the
// bidirectional controls reorder it (U+061C, U+200E-200F, U+202A-202E, U+2066-2069), the line
// and paragraph separators break it, U+FEFF hides inside it, and the tag characters
// (U+E0000-E007F) carry hidden ASCII a reader never sees.
bool IsInvisibleFormat(char32_t value) {
  return value == 0x061C || value == 0x200E || value == 0x200F || value == 0x2028 ||
         value == 0x2029 || (value >= 0x202A && value <= 0x202E) ||
         (value >= 0x2066 && value <= 0x2069) || value == 0xFEFF ||
         (value >= 0xE0000 && value <= 0xE007F);
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t value = 0;
    std::size_t length = ValidSequenceLength(text, &value);
    if (length == 0) {
      // ASCII is always valid, so this byte is 0x80 or more. The cut sequence E2 82 before an A
      // gives DCE2, DC82 and then the A itself.
      value = 0xDC00 + static_cast<unsigned char>(text[0]);
      length = 1;
    }
    if (value >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(value));
    }
    text.remove_prefix(length);
  }
  return out;
}

bool Utf16ToUtf8(std::u16string_view text, std::string* out) {
  return ConvertUtf16(text, out, [](std::string*) { return false; });
}

namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The length of the escape ShownText writes that starts `text` (a backslash), or 0.
std::size_t EscapeLength(std::string_view text, ShownBackslash backslash) {
  if (text.size() >= 2 && text[1] == '\\' && backslash == ShownBackslash::kEscaped) {
    return 2;
  }
  const std::size_t digits = text.size() < 2  ? 0
                             : text[1] == 'x' ? 2
                             : text[1] == 'u' ? 4
                             : text[1] == 'U' ? 8
                                              : 0;
  if (digits == 0 || text.size() < 2 + digits) {
    return 0;
  }
  for (std::size_t i = 2; i < 2 + digits; ++i) {
    if (!IsHexDigit(text[i])) {
      return 0;
    }
  }
  return 2 + digits;
}

// Whether the backslash that starts `text` can be shown as it is: what follows it is a
// printable ASCII character that ShownText leaves as it is (no backslash, none of `alsoEscaped`),
// and does not make it
// read as one of the escapes ShownText writes. At the end of a text it cannot: whatever comes
// after the text would follow it.
bool StandsForItself(std::string_view text, std::string_view alsoEscaped) {
  if (text.size() < 2 || text[1] < 0x20 || text[1] > 0x7E || text[1] == '\\' ||
      alsoEscaped.find(text[1]) != std::string_view::npos) {
    return false;
  }
  return EscapeLength(text, ShownBackslash::kBare) == 0;
}

// ShownText and ShownAgain: `keepEscapes` keeps the escapes the text holds, the rest as
// ShownText shows it.
std::string Shown(std::string_view text, std::size_t maxBytes, std::string_view alsoEscaped,
                  bool keepEscapes, ShownBackslash backslash) {
  std::string out;
  out.reserve(text.size() < maxBytes ? text.size() : maxBytes);
  char escape[16];
  for (std::size_t i = 0; i < text.size();) {
    char32_t value = 0;
    std::size_t length = ValidSequenceLength(text.substr(i), &value);
    std::string_view piece = text.substr(i, length);
    if (length == 1 && value == '\\') {
      const std::size_t kept = keepEscapes ? EscapeLength(text.substr(i), backslash) : 0;
      if (kept > 0) {
        length = kept;
        piece = text.substr(i, kept);
      } else if (!StandsForItself(text.substr(i), alsoEscaped)) {
        piece = "\\\\";
      }
    } else if (length == 0) {
      length = 1;
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(text[i]));
      piece = escape;
    } else if ((value < 0x20 && value != '\t') || (value >= 0x7F && value <= 0x9F) ||
               (value < 0x80 && alsoEscaped.find(static_cast<char>(value)) != alsoEscaped.npos)) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(value));
      piece = escape;
    } else if (IsInvisibleFormat(value)) {
      std::snprintf(escape, sizeof escape, value > 0xFFFF ? "\\U%08X" : "\\u%04X",
                    static_cast<unsigned>(value));
      piece = escape;
    }
    if (piece.size() > maxBytes - out.size()) {
      return out + "...";
    }
    out += piece;
    i += length;
  }
  return out;
}

}  // namespace

std::string ShownText(std::string_view text, std::size_t maxBytes, std::string_view alsoEscaped) {
  return Shown(text, maxBytes, alsoEscaped, false, ShownBackslash::kEscaped);
}

std::string ShownAgain(std::string_view text, std::size_t maxBytes, ShownBackslash backslash) {
  return Shown(text, maxBytes, {}, true, backslash);
}

std::string Utf16ToUtf8ForDisplay(std::u16string_view text) {
  std::string out;
  ConvertUtf16(text, &out, [](std::string* o) {
    AppendUtf8(0xFFFD, o);
    return true;
  });
  return out;
}
