// What the program needs from the operating system beyond standard C++: the entry point and its
// arguments as UTF-8, the executable's directory, a file opened by a UTF-8 name, the final "press
// a key" pause, a repeatable random generator and the handling of a closed pipe (the console is
// terminal.h's). A library of its own, without libcurl, for both programs: platform.cpp holds
// what is shared, platform_posix.cpp and platform_win32.cpp the rest; the entry point,
// platform_entry_posix.cpp or platform_entry_win32.cpp, is built into each program instead, so
// that a test suite linking the library keeps its own main.
//
// Only OpenFileToAppend fails, and says so by its null result. Nothing here throws but
// std::bad_alloc, when memory runs out. These functions are meant for the main thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// One argument of the command line: as UTF-8 text, for messages and the log, and as a path that
// names the very file the user gave. On Windows the text of a name holding UTF-16 that is not
// valid (a lone surrogate) shows U+FFFD, while the path keeps it.
struct ProgramArgument {
  std::string text;
  std::filesystem::path path;
};

// Each program's own main, which the entry point calls with every argument, the path the
// program was started by first (the list is empty when the system gave not even that). On
// Windows the entry point first calls LoadLibrariesFromSystemOnly, before anything can load a
// DLL. Its result is the exit status.
int ProgramMain(const std::vector<ProgramArgument>& arguments);

// The path separator of this platform: '/' on POSIX, '\\' on Windows.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Whether environment variable names are one variable whatever their case ("https_proxy" and
// "HTTPS_PROXY"), as on Windows.
#ifdef _WIN32
inline constexpr bool kEnvironmentIgnoresCase = true;
#else
inline constexpr bool kEnvironmentIgnoresCase = false;
#endif

// The directory part of the path the program was started by, with its trailing separator, or
// empty text when the path holds no separator (the log then goes to the working directory).
std::string ExecutableDirectory(std::string_view path);

// Waits for a key press at the end of a run. On POSIX, when standard input is a terminal, prints
// "Press any key to continue . . ." and reads one key without echo, restoring the terminal
// afterwards (also when interrupted); otherwise returns at once. On Windows, system("pause").
void Pause();

// Opens (creates or appends to) the file of a UTF-8 path for writing in text mode, or returns
// null. Only a regular file: a symbolic link at the name is not followed (on Windows, no reparse
// point), and a FIFO, a pipe or a device there is refused without waiting for it (errno EINVAL), so
// that nothing planted at the name takes what is written. On Windows the narrow file functions
// would read the path in the ANSI code page, losing every letter outside it, so the path goes to
// the system as UTF-16; lines written there end in CR LF.
std::FILE* OpenFileToAppend(const std::string& path);

// Whether a file's name (its last part, UTF-8) is one Windows reads as a device in any folder:
// CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9, CONIN$ or CONOUT$, in any case, with or without an
// extension or trailing dots and spaces ("nul.txt", "Con ."). The same answer on every platform.
bool IsWindowsDeviceName(std::string_view name);

// The classic linear congruential generator: x = x * 214013 + 2531011 (mod 2^32), each value
// (x >> 16) & 0x7FFF, from x = 1. It gives the same sequence on every platform, unseeded.
class LinearCongruentialRandom {
 public:
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }

 private:
  std::uint32_t state_ = 1;
};

// The process-wide generator: values 0 to 32767, never seeded.
inline constexpr int kRandMax = 32767;
int Rand();

// On POSIX, opens /dev/null on standard input, output and error where they are closed, so that
// no file the program opens later (the log, a socket) takes their place and receives console
// output. Nothing to do on Windows.
void EnsureStandardStreams();

// On POSIX, makes a write to a closed pipe or socket fail with an error instead of ending the
// process. Nothing to do on Windows.
void IgnoreBrokenPipe();

// On Windows, makes every DLL loaded from now on come from the system directory only, never from
// the executable's folder or the working directory, where anyone who can write a file (a download
// folder) could plant one. The libraries that are not loaded at start are delay-loaded, so this
// covers them. Nothing to do on POSIX.
void LoadLibrariesFromSystemOnly();
