// Text as both programs read and show it: UTF-8 and UTF-16 (the Windows console's and file
// system's), and the one rule for showing text from outside.
//
// Every function is stateless and may be called from several threads at once. None fails: text
// that cannot be converted is reported through the return value, never by an exception.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 to UTF-16. Valid UTF-8 round-trips exactly through Utf16ToUtf8. Each byte that is not
// part of a valid UTF-8 sequence becomes the lone surrogate U+DC80 + (byte - 0x80), so different
// byte strings never give the same result, and the result is invalid UTF-16 exactly when the
// input was invalid UTF-8.
std::u16string Utf8ToUtf16(std::string_view text);

// UTF-16 to UTF-8. Returns false, leaving *out unspecified, when the text holds a lone surrogate.
bool Utf16ToUtf8(std::u16string_view text, std::string* out);

// UTF-16 to UTF-8 for display: each lone surrogate becomes U+FFFD, so the result is always valid.
std::string Utf16ToUtf8ForDisplay(std::u16string_view text);

// Text from outside (a server, a certificate, the environment, a returned log) as both programs
// show it, on a terminal, in the log or on a page: read, never obeyed. Each byte that is not part
// of valid UTF-8 is written \xNN (the byte); each control character but tab (C0, DEL, C1) \xNN
// (its code point); each invisible character that changes what the text around it says on
// screen \uNNNN (its code point): the bidirectional controls (U+061C, U+200E, U+200F,
// U+202A-202E, U+2066-2069), the line and paragraph separators (U+2028, U+2029) and U+FEFF; each
// tag character (U+E0000-E007F) \UNNNNNNNN; each character of `alsoEscaped` (ASCII) \xNN; and
// a backslash \\ wherever it could be read as the start of one of these escapes or of \\, so
// that no text from outside can pass for one ("\x1b" from a server shows as \\x1b, an ESC as
// \x1b): before another backslash, before x, u or U and the hex digits of an escape, before a
// character this escapes, and at the end. A backslash before anything else stays as it is
// (C:\Users, a Windows path). All other text comes back as it was, so the result is valid UTF-8
// without a control character but tab or an invisible one of those, and says one thing: a
// backslash followed by \, xNN, uNNNN or UNNNNNNNN is that escape, any other is itself.
// When the result would pass `maxBytes`, it is cut between two characters (never inside an
// escape) and "..." is added. One pass over the text.
std::string ShownText(std::string_view text, std::size_t maxBytes = std::string_view::npos,
                      std::string_view alsoEscaped = {});

// How a text already shown writes a backslash that was in the text itself: as ShownText does
// (\\), or bare, as this program's logs did before version 1.1, where "\x1b" may be an ESC or
// the four characters a server sent.
enum class ShownBackslash { kEscaped, kBare };

// Text meant to be as ShownText shows it (a returned log's, or the report's own, already shown),
// made safe whatever it holds, and kept as it is when it is so: each escape ShownText writes
// (\\ with ShownBackslash::kEscaped, \xNN, \uNNNN, \UNNNNNNNN, any case of hex digit) stays, each
// other backslash is shown as ShownText shows one, and so is every other character. So
// ShownAgain(ShownText(t)) == ShownText(t), ShownAgain of its own result changes nothing, and the
// result says one thing, as ShownText's does. Cut at `maxBytes` as ShownText cuts. One pass.
std::string ShownAgain(std::string_view text, std::size_t maxBytes = std::string_view::npos,
                       ShownBackslash backslash = ShownBackslash::kEscaped);
