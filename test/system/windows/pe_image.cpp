/*
 * Loads a whole executable into memory and picks header fields out of it by fixed offsets,
 * checking bounds on those reads. ReadPeImage confirms the signatures, copies the header fields,
 * then hands the section table to the Reader, which needs it to turn the relative virtual
 * addresses in the import table into file offsets. DllNames follows those addresses to collect the
 * imported names. A failure ends the parse with a reason in *why and no image, so a partly filled
 * one does not reach the caller.
 */
#include "pe_image.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

struct Section {
  std::uint32_t virtualAddress, virtualSize, fileOffset, fileSize;
};

class Reader {
 public:
  explicit Reader(std::vector<char> bytes) : bytes_(std::move(bytes)) {}

  // On failure *value keeps what it held, and ReadPeImage counts on this where it ignores the
  // result: its fields start at zero and stay so.
  template <typename T>
  bool Read(std::size_t offset, T* value) const {
    // The first test keeps the subtraction from wrapping round when the offset lies past the end.
    if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) {
      return false;
    }
    std::memcpy(value, bytes_.data() + offset, sizeof(T));  // little-endian, as x86-64 is
    return true;
  }

  // The file offset of a relative virtual address, if a section holds it.
  std::optional<std::size_t> Offset(std::uint32_t rva) const {
    for (const Section& s : sections_) {
      // Only bytes present in the file count. With virtualAddress 0x1000, fileOffset 0x400 and
      // fileSize 0x200, RVA 0x1010 gives 0x410, while 0x1200 gives nothing.
      if (rva >= s.virtualAddress && rva - s.virtualAddress < std::max(s.virtualSize, s.fileSize) &&
          rva - s.virtualAddress < s.fileSize) {
        return std::size_t{s.fileOffset} + (rva - s.virtualAddress);
      }
    }
    return std::nullopt;
  }

  std::optional<std::string> String(std::uint32_t rva) const {
    const auto at = Offset(rva);
    if (!at) {
      return std::nullopt;
    }
    const auto begin = bytes_.begin() + static_cast<std::ptrdiff_t>(*at);
    const auto end = std::find(begin, bytes_.end(), '\0');
    if (end == bytes_.end()) {
      return std::nullopt;
    }
    return std::string(begin, end);
  }

  // Filled by ReadPeImage; until then Offset finds no address.
  std::vector<Section> sections_;

 private:
  std::vector<char> bytes_;
};

// Walks the import descriptors (20 bytes, the DLL name's RVA at 12) up to the all-zero one.
bool DllNames(const Reader& reader, std::uint32_t tableRva, std::vector<std::string>* names,
              std::string* why) {
  constexpr std::size_t descriptorBytes = 20, nameField = 12;
  // No import table is a valid image with no imports, not an error.
  if (tableRva == 0) {
    return true;
  }
  const auto table = reader.Offset(tableRva);
  if (!table) {
    *why = "an import table outside every section";
    return false;
  }
  // The bound stops the walk in a file whose table has no terminator.
  for (std::size_t i = 0; i < 4096; ++i) {
    std::uint32_t nameRva = 0;
    if (!reader.Read(*table + i * descriptorBytes + nameField, &nameRva)) {
      *why = "an import table cut short";
      return false;
    }
    if (nameRva == 0) {
      return true;
    }
    const auto name = reader.String(nameRva);
    if (!name) {
      *why = "an import name outside every section";
      return false;
    }
    names->push_back(*name);
  }
  *why = "an import table without end";
  return false;
}

}  // namespace

std::optional<PeImage> ReadPeImage(const std::string& path, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = "cannot open " + path;
    return std::nullopt;
  }
  Reader reader(std::vector<char>(std::istreambuf_iterator<char>(in), {}));
  std::uint16_t mz = 0;
  std::uint32_t peOffset = 0, signature = 0;
  // Read as little-endian numbers, these are the bytes "MZ", and "PE" followed by two zeros; the
  // offset at 0x3C leads from one to the other.
  if (!reader.Read(0, &mz) || mz != 0x5A4D || !reader.Read(0x3C, &peOffset) ||
      !reader.Read(peOffset, &signature) || signature != 0x00004550) {
    *why = "not a PE image";
    return std::nullopt;
  }
  PeImage image;
  const std::size_t coff = peOffset + 4;
  std::uint16_t sectionCount = 0, optionalBytes = 0, magic = 0;
  // These results can go unchecked: the magic read below lies further on, so it fails if any of
  // these did.
  reader.Read(coff, &image.machine);
  reader.Read(coff + 2, &sectionCount);
  reader.Read(coff + 16, &optionalBytes);
  reader.Read(coff + 18, &image.characteristics);
  const std::size_t optional = coff + 20;
  if (!reader.Read(optional, &magic) || magic != 0x20B) {
    *why = "not a 64-bit (PE32+) image";
    return std::nullopt;
  }
  reader.Read(optional + 24, &image.imageBase);
  reader.Read(optional + 68, &image.subsystem);
  reader.Read(optional + 70, &image.dllCharacteristics);
  std::uint32_t directoryCount = 0;
  reader.Read(optional + 108, &directoryCount);
  // A directory beyond the declared count reads as zero, meaning absent. Entries take 8 bytes, so
  // index 1 has its RVA at 120 and its size at 124.
  const auto directory = [&](std::uint32_t index, std::uint32_t* rva, std::uint32_t* size) {
    *rva = *size = 0;
    if (index < directoryCount) {
      reader.Read(optional + 112 + index * 8, rva);
      reader.Read(optional + 116 + index * 8, size);
    }
  };
  // The section table follows the optional header, whose length varies and so comes from the file.
  const std::size_t sectionTable = optional + optionalBytes;
  for (std::size_t i = 0; i < sectionCount; ++i) {
    Section s{};
    const std::size_t at = sectionTable + i * 40;
    if (!reader.Read(at + 8, &s.virtualSize) || !reader.Read(at + 12, &s.virtualAddress) ||
        !reader.Read(at + 16, &s.fileSize) || !reader.Read(at + 20, &s.fileOffset)) {
      *why = "a section table cut short";
      return std::nullopt;
    }
    reader.sections_.push_back(s);
  }
  // Must come after the loop above, since resolving import addresses needs the sections.
  std::uint32_t rva = 0, size = 0;
  directory(1, &rva, &size);
  if (!DllNames(reader, rva, &image.imports, why)) {
    return std::nullopt;
  }
  directory(5, &rva, &image.relocationBytes);
  directory(0, &rva, &size);
  image.hasExports = size > 0;
  directory(2, &rva, &size);
  image.hasResources = size > 0;
  return image;
}
