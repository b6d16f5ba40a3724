#include "shared/files.h"

#include <algorithm>
#include <fstream>

FileRead ReadFileBounded(const std::filesystem::path& path, std::size_t maxBytes,
                         std::string* bytes) {
  bytes->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return FileRead::kCannotRead;
  }
  char piece[1 << 16];
  while (bytes->size() <= maxBytes) {
    const std::size_t want = std::min(sizeof piece, maxBytes + 1 - bytes->size());
    in.read(piece, static_cast<std::streamsize>(want));
    bytes->append(piece, static_cast<std::size_t>(in.gcount()));
    if (!in) {
      return in.bad() ? FileRead::kCannotRead : FileRead::kRead;
    }
  }
  return FileRead::kTooLarge;
}
