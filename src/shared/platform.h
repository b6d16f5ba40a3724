// What the program needs from the operating system beyond standard C++: the executable's
// directory, the final "press a key" pause, a repeatable random generator, text for the console
// and the handling of a closed pipe. A library of its own, without libcurl, for both programs:
// platform.cpp holds what is shared, platform_posix.cpp and platform_win32.cpp the rest.
//
// None of these functions fails, and only WriteUtf8 can throw: std::bad_alloc, when memory runs
// out. They are meant for the main thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// The path separator of this platform: '/' on POSIX, '\\' on Windows.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The directory part of the path the program was started by, with its trailing separator, or
// empty text when the path holds no separator (the log then goes to the working directory).
std::string ExecutableDirectory(std::string_view path);

// Waits for a key press at the end of a run. On POSIX, when standard input is a terminal, prints
// "Press any key to continue . . ." and reads one key without echo, restoring the terminal
// afterwards (also when interrupted); otherwise returns at once. On Windows, system("pause").
void Pause();

// Writes UTF-8 text to a stream. On Windows, when the stream is a console, the text goes to it as
// UTF-16: the console would read the bytes in its output code page (the OEM one, 852 or 932 say,
// UTF-8 only after "chcp 65001"), garbling every letter outside ASCII. To a pipe or a file, and on
// POSIX, the bytes go out unchanged, invalid UTF-8 included.
void WriteUtf8(std::FILE* stream, std::string_view text);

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
