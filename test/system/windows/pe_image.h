// Reads what the tests check in a Windows executable (a PE32+ image): the DLLs it imports at
// start, whether it exports anything, and the header flags that turn on address space layout
// randomisation and data execution prevention. Reads the file only; runs nothing.
//
// DLLs loaded on first use (delay-loaded) are not listed: GNU ld leaves the delay-import
// directory empty, and the delay-load helper does not need it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct PeImage {
  std::uint16_t machine = 0;
  std::uint16_t characteristics = 0;     // IMAGE_FILE_*
  std::uint16_t subsystem = 0;           // 3: console
  std::uint16_t dllCharacteristics = 0;  // IMAGE_DLLCHARACTERISTICS_*
  std::uint64_t imageBase = 0;
  std::uint32_t relocationBytes = 0;  // size of the base relocation table
  std::vector<std::string> imports;   // DLL names as the file spells them
  bool hasExports = false;
  bool hasResources = false;
};

inline constexpr std::uint16_t kPeMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kPeRelocationsStripped = 0x0001;
inline constexpr std::uint16_t kPeHighEntropyVa = 0x0020;
inline constexpr std::uint16_t kPeDynamicBase = 0x0040;
inline constexpr std::uint16_t kPeNxCompat = 0x0100;

// The image's facts, or nothing with *why saying what is wrong with the file.
std::optional<PeImage> ReadPeImage(const std::string& path, std::string* why);
