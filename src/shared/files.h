// Reading a whole file that may be larger than its reader takes, in bounded memory: both programs
// read files someone else wrote (a returned log, the CA bundle, the system's small text files).
//
// A caller may rely on: never more than maxBytes + 1 bytes are held, whatever the file's size,
// so a file that is larger is told apart without being read whole; the file is read in large
// pieces (a C runtime reads a text-mode file a byte per call); nothing throws but std::bad_alloc.
// ReadFileAsOpened reads a file as it was when it was opened, and says whether it grew or
// shrank while it was read (a log still being written, or cut and written again). Stateless; any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

enum class FileRead {
  kRead,        // `bytes` holds the whole file
  kTooLarge,    // larger than maxBytes: `bytes` holds its first maxBytes + 1 bytes
  kCannotRead,  // it cannot be opened or read: `bytes` holds what was read before the error
};

// Reads the file at `path` into `bytes` (cleared first), up to maxBytes + 1 bytes. Reads to the
// file's end, wherever it is: for the system's files, whose size the system gives as 0.
FileRead ReadFileBounded(const std::filesystem::path& path, std::size_t maxBytes,
                         std::string* bytes);

// What a file's size did while it was read.
enum class FileChange {
  kNone,    // it ended where it ended when it was opened
  kGrew,    // it held more bytes at the end of the read: `bytes` holds what it held when opened,
            // so a line a writer was adding meanwhile is not read half written
  kShrank,  // it ended before the size it had when opened (cut, or written again shorter):
            // `bytes` holds what was read, which may mix two versions of the file
};

struct FileSnapshot {
  FileRead result = FileRead::kCannotRead;
  FileChange change = FileChange::kNone;
  std::uintmax_t sizeWhenOpened = 0;
  std::error_code error;  // why it cannot be read, when the system said (kCannotRead)
};

// Reads the file at `path` into `bytes` (cleared first) as it was when opened: its size then,
// taken from the opened file itself, is where the read ends (or at maxBytes + 1 bytes,
// kTooLarge). For files whose size is their content's, not the system's files under /proc. `opened`, when given, is called once the file is
// open and its size taken, before its first byte is read (where a writer's change falls between
// the two, for a test).
FileSnapshot ReadFileAsOpened(const std::filesystem::path& path, std::size_t maxBytes,
                              std::string* bytes, const std::function<void()>& opened = {});
