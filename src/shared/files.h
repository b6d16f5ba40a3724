// Reading a whole file that may be larger than its reader takes, in bounded memory: both programs
// read files someone else wrote (a returned log, the CA bundle, the system's small text files).
//
// A caller may rely on: never more than maxBytes + 1 bytes are held, whatever the file's size,
// so a file that is larger is told apart without being read whole; the file is read in large
// pieces (a C runtime reads a text-mode file a byte per call); nothing throws but std::bad_alloc.
// ReadFileAsOpened reads a file as it was when it was opened, and says whether it grew or
// shrank while it was read (a log still being written, or cut and written again); it reads only a
// regular file, never through a link at its name, and never waits on a FIFO or a device.
// Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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

// Why a file that opened, or whose name stood, was not read (FileRead::kCannotRead).
enum class FileRefusal {
  kNone,           // it was read, or the system's error says why not
  kLink,           // a symbolic link (on Windows, a reparse point): not followed
  kNotRegular,     // a FIFO, a pipe, a device (on Windows also a device name such as NUL) or a
                   // folder: not read, and never waited for
  kFolderChanged,  // its folder is no longer the one listed (replaced, or a link put in its place)
};

// A folder as the system knows it (device and inode on POSIX; volume and file index on
// Windows): the same folder while it stands, another once it is replaced.
struct FolderIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FolderIdentity&) const = default;
};

// The identity of the folder at `path` (a link at its last name not followed); none when it
// cannot be opened or is no folder.
std::optional<FolderIdentity> IdentityOfFolder(const std::filesystem::path& path);

struct FileSnapshot {
  FileRead result = FileRead::kCannotRead;
  FileChange change = FileChange::kNone;
  FileRefusal refusal = FileRefusal::kNone;
  std::uintmax_t sizeWhenOpened = 0;
  std::error_code error;  // why it cannot be read, when the system said (kCannotRead)
};

// Reads the file at `path` into `bytes` (cleared first) as it was when opened: its size then,
// taken from the opened file itself, is where the read ends (or at maxBytes + 1 bytes,
// kTooLarge). For files whose size is their content's, not the system's files under /proc.
// Only a regular file is read: the name is opened without following a link at it and without
// waiting (a FIFO's open would wait for a writer), and what opened is checked before a byte is
// read; anything else is refused (`refusal`). With `listedFolder`, the file is opened from its
// folder only if that is still the folder of that identity (POSIX: openat from the folder's own
// descriptor; Windows: the folder held open, so not renamed, while the file is opened), so a
// folder replaced after it was listed is not read through. `opened`, when given, is called once
// the file is open and its size taken, before its first byte is read (where a writer's change
// falls between the two, for a test).
FileSnapshot ReadFileAsOpened(const std::filesystem::path& path, std::size_t maxBytes,
                              std::string* bytes, const std::function<void()>& opened = {},
                              const std::optional<FolderIdentity>& listedFolder = std::nullopt);
