// The console, for both programs: whether a stream reaches one, UTF-8 text on it, and colour.
// terminal.cpp holds what is the same everywhere, terminal_posix.cpp and terminal_win32.cpp the
// rest.
//
// Colour comes in two kinds, because the two programs colour in two ways. The checker colours a
// whole console line by a console text attribute (bit 0 blue, 1 green, 2 red, 3 intensity):
// Windows sets the attribute on the console itself, which works on every console the checker
// may meet, old ones included; a POSIX terminal gets the matching escape code. The report colours
// parts of its text with escape codes (SGR), named below; on Windows it first asks the console to
// read them (EnableEscapeColours).
//
// A caller may rely on this: nothing here sends a colour, code or attribute, to a pipe or a file,
// and what goes there is the caller's bytes unchanged. Nothing reports a failure: a write that
// fails is lost. WriteUtf8, SgrOfAttribute and WriteColouredLine can throw std::bad_alloc, when
// memory runs out, and nothing else. Nothing here locks: callers on several threads keep their
// lines apart themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Escape codes (Select Graphic Rendition) for text headed to a terminal that reads them.
inline constexpr char kSgrReset[] = "\x1b[0m";
inline constexpr char kSgrRed[] = "\x1b[31m";
inline constexpr char kSgrGreen[] = "\x1b[32m";
inline constexpr char kSgrYellow[] = "\x1b[33m";

// Whether the stream writes to a terminal: a tty on POSIX, a console on Windows. Asked anew on
// every call, because standard output may be redirected while the program runs.
bool IsTerminal(std::FILE* stream);

// The width in characters of the terminal the stream writes to, asked of the terminal itself (on
// Windows, of the console's window); 0 for a pipe, a file, or a terminal that does not say.
std::size_t TerminalColumns(std::FILE* stream);

// Writes UTF-8 text to a stream. On Windows, when the stream is a console, the text goes to it as
// UTF-16: the console would read the bytes in its output code page (the OEM one, 852 or 932 say,
// UTF-8 only after "chcp 65001"), garbling every letter outside ASCII. To a pipe or a file, and on
// POSIX, the bytes go out unchanged, invalid UTF-8 included.
void WriteUtf8(std::FILE* stream, std::string_view text);

// Whether SGR codes written to the stream show as colour. On Windows this also turns on the
// console's reading of them (virtual terminal processing, Windows 10 and later), which stays on
// for the rest of the program; a console that cannot read them gets none.
bool EnableEscapeColours(std::FILE* stream);

// The SGR code that shows a console text attribute's colour (its background bits are ignored).
std::string SgrOfAttribute(std::uint16_t attribute);

// Writes text and a line end to the stream, the text in the colour of a console attribute when
// the stream is a terminal, then flushes it. The colour ends before the line end, so a line the
// terminal scrolls in is never painted, and the console is left plain (white on black on Windows,
// the terminal's own default elsewhere). The bytes go out as they are, also to a Windows console
// (not as UTF-16, as WriteUtf8 sends them).
void WriteColouredLine(std::FILE* stream, std::uint16_t attribute, std::string_view text);
