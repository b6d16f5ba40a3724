// Whole files read in bounded memory: a file at the bound is read, one byte over it is told apart
// without being read whole, a missing one is said.
#include "shared/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "files.h"

namespace {

TEST(FilesTest, ReadsAWholeFileUpToItsBound) {
  TempDir dir;
  struct Case {
    const char* name;
    std::size_t size, maxBytes;
    FileRead result;
    std::size_t held;
  };
  constexpr std::size_t kPiece = 1 << 16;
  const Case kCases[] = {
      {"empty", 0, 10, FileRead::kRead, 0},
      {"under the bound", 9, 10, FileRead::kRead, 9},
      {"at the bound", 10, 10, FileRead::kRead, 10},
      {"one byte over", 11, 10, FileRead::kTooLarge, 11},
      {"far over: never held whole", 5 * kPiece, 10, FileRead::kTooLarge, 11},
      {"several pieces, at the bound", 3 * kPiece + 7, 3 * kPiece + 7, FileRead::kRead,
       3 * kPiece + 7},
      {"several pieces, over", 3 * kPiece + 8, 3 * kPiece + 7, FileRead::kTooLarge, 3 * kPiece + 8},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string text(c.size, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
      text[i] = static_cast<char>(i * 7 % 256);  // any bytes, a line end and NUL among them
    }
    const std::string path = dir.File(std::string(c.name) + ".bin");
    WriteFile(path, text);
    std::string bytes = "left from before";
    EXPECT_EQ(c.result, ReadFileBounded(path, c.maxBytes, &bytes));
    EXPECT_EQ(text.substr(0, c.held), bytes);
  }
  std::string bytes = "left from before";
  EXPECT_EQ(FileRead::kCannotRead, ReadFileBounded(dir.File("missing"), 10, &bytes));
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
