// Reading a whole file that may be larger than its reader takes, in bounded memory: both programs
// read files someone else wrote (a returned log, the CA bundle, the system's small text files).
//
// A caller may rely on: never more than maxBytes + 1 bytes are held, whatever the file's size,
// so a file that is larger is told apart without being read whole; the file is read in large
// pieces (a C runtime reads a text-mode file a byte per call); nothing throws but std::bad_alloc.
// Stateless; any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

enum class FileRead {
  kRead,        // `bytes` holds the whole file
  kTooLarge,    // larger than maxBytes: `bytes` holds its first maxBytes + 1 bytes
  kCannotRead,  // it cannot be opened or read: `bytes` holds what was read before the error
};

// Reads the file at `path` into `bytes` (cleared first), up to maxBytes + 1 bytes.
FileRead ReadFileBounded(const std::filesystem::path& path, std::size_t maxBytes,
                         std::string* bytes);
