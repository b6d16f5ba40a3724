// The log's own text: its time stamps, byte counts and decimals, as the log writes them.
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
