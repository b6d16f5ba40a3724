#include "shared/files.h"

#include <algorithm>
#include <cerrno>
#include <fstream>

namespace {

constexpr std::size_t kPiece = 1 << 16;

// Appends to `bytes` from `in` until it holds `until` bytes or the stream stops; false on a read
// error (not the end of the file).
bool ReadUntil(std::ifstream& in, std::size_t until, std::string* bytes) {
  char piece[kPiece];
  while (bytes->size() < until) {
    const std::size_t want = std::min(sizeof piece, until - bytes->size());
    in.read(piece, static_cast<std::streamsize>(want));
    bytes->append(piece, static_cast<std::size_t>(in.gcount()));
    if (!in) {
      return !in.bad();
    }
  }
  return true;
}

}  // namespace

FileRead ReadFileBounded(const std::filesystem::path& path, std::size_t maxBytes,
                         std::string* bytes) {
  bytes->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return FileRead::kCannotRead;
  }
  if (!ReadUntil(in, maxBytes + 1, bytes)) {
    return FileRead::kCannotRead;
  }
  return bytes->size() > maxBytes ? FileRead::kTooLarge : FileRead::kRead;
}

FileSnapshot ReadFileAsOpened(const std::filesystem::path& path, std::size_t maxBytes,
                              std::string* bytes, const std::function<void()>& opened) {
  FileSnapshot snapshot;
  bytes->clear();
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // The C runtime's reason (both builds' streams open through it); none when it gave none.
    if (errno != 0) {
      snapshot.error = std::error_code(errno, std::generic_category());
    }
    return snapshot;
  }
  // The size of the file opened, from its own handle: not its folder's entry, which Windows may
  // update only once a writer closes the file, and not whatever file the path names by now.
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  in.seekg(0, std::ios::beg);
  if (end < 0 || !in) {
    snapshot.error = std::make_error_code(std::errc::io_error);
    return snapshot;
  }
  snapshot.sizeWhenOpened = static_cast<std::uintmax_t>(end);
  if (opened) {
    opened();
  }
  const std::size_t until = static_cast<std::size_t>(
      std::min<std::uintmax_t>(snapshot.sizeWhenOpened, std::uintmax_t{maxBytes} + 1));
  if (!ReadUntil(in, until, bytes)) {
    return snapshot;
  }
  if (bytes->size() > maxBytes) {
    snapshot.result = FileRead::kTooLarge;
    return snapshot;
  }
  snapshot.result = FileRead::kRead;
  if (bytes->size() < until) {
    snapshot.change = FileChange::kShrank;
  } else if (in.peek() != std::ifstream::traits_type::eof()) {
    snapshot.change = FileChange::kGrew;
  }
  return snapshot;
}
