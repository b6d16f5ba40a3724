// Small conversions to narrow text shared by the log, the transfers and the driver.
//
// Every function is stateless and returns a new string; all of them may be called from several
// threads at once. None of them fails: a keyword it does not know gives empty text, and text that
// cannot be converted is reported through the return value, never by an exception.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// The local date and time: "now" gives "YYYY-MM-DD HH:MM:SS" (19 characters), "date" gives
// "YYYY-MM-DD"; any other keyword, compared exactly, gives empty text.
std::string TimestampText(std::string_view keyword);
// The same for a given calendar time, so that callers and tests can fix the moment.
std::string TimestampText(std::string_view keyword, std::time_t when);

// A byte count with a binary unit: "1023 B", "1.00 kB", "1024.00 MB", "4.00 GB".
std::string ByteSizeText(std::uint32_t count);

// The value in fixed notation with six decimals, as "%f" writes it, never cut off.
std::string DecimalText(double value);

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
// (its code point); each bidirectional control (U+202A-202E, U+2066-2069), which would reorder
// the text around it on screen, \uNNNN; each character of `alsoEscaped` (ASCII) \xNN. All other
// text comes back as it was, so the result is valid UTF-8 without a control character but tab.
// When the result would pass `maxBytes`, it is cut between two characters (never inside an
// escape) and "..." is added. One pass over the text.
std::string ShownText(std::string_view text, std::size_t maxBytes = std::string_view::npos,
                      std::string_view alsoEscaped = {});
