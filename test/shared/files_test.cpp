// Whole files read in bounded memory: a file at the bound is read, one byte over it is told apart
// without being read whole, a missing one is said. A file read as it was when opened: a writer's
// change between the open and the read, and a writer appending all through the reads, are told
// and never read half made. Only a regular file is read: a FIFO (which would hold the open until
// a writer came), a link, a device and a pipe are refused at once, also where one takes a listed
// file's place or a listed folder is replaced.
#include "shared/files.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "files.h"
#include "shared/platform.h"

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

// The n-th line a writer appends: each the same length, so any prefix of the file is known.
std::string NumberedLine(std::size_t n) {
  char line[16];
  std::snprintf(line, sizeof line, "line %06zu\n", n % 1000000);
  return line;
}
std::string NumberedLines(std::size_t from, std::size_t count) {
  std::string text;
  for (std::size_t i = from; i < from + count; ++i) {
    text += NumberedLine(i);
  }
  return text;
}

void Append(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << text;
}

TEST(FilesTest, ReadsAFileAsItWasWhenOpenedAndSaysHowItChanged) {
  TempDir dir;
  const std::string original = NumberedLines(0, 20000);  // 240 kB: several pieces
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> change;  // between the open and the read
    FileChange expected;
    std::size_t held;  // of `original`, or of what the file holds after the change
  };
  const Case kCases[] = {
      {"left alone", nullptr, FileChange::kNone, original.size()},
      {"a line added, as the checker appends its next run",
       [](const std::string& path) { Append(path, NumberedLine(20000)); }, FileChange::kGrew,
       original.size()},
      {"written again shorter, cut mid line",
       [&](const std::string& path) { WriteFile(path, original.substr(0, 100006)); },
       FileChange::kShrank, 100006},
      {"emptied", [](const std::string& path) { WriteFile(path, ""); }, FileChange::kShrank, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("log.txt");
    WriteFile(path, original);
    std::string bytes = "left from before";
    int calls = 0;
    const FileSnapshot read = ReadFileAsOpened(path, 1 << 24, &bytes, [&] {
      ++calls;
      if (c.change) {
        c.change(path);
      }
    });
    EXPECT_EQ(1, calls);
    EXPECT_EQ(FileRead::kRead, read.result);
    EXPECT_EQ(c.expected, read.change);
    EXPECT_EQ(original.size(), read.sizeWhenOpened);
    EXPECT_EQ(original.substr(0, c.held), bytes);
  }
  // Over the bound it is too large, whatever happens to it after.
  const std::string path = dir.File("large.txt");
  WriteFile(path, original);
  std::string bytes;
  const FileSnapshot large = ReadFileAsOpened(path, 1000, &bytes, [&] { Append(path, "more\n"); });
  EXPECT_EQ(FileRead::kTooLarge, large.result);
  EXPECT_EQ(original.substr(0, 1001), bytes);
  // A missing file cannot be read, and the system says why.
  const FileSnapshot missing = ReadFileAsOpened(dir.File("missing.txt"), 1000, &bytes);
  EXPECT_EQ(FileRead::kCannotRead, missing.result);
  EXPECT_EQ(std::errc::no_such_file_or_directory, missing.error) << missing.error.message();
  EXPECT_TRUE(bytes.empty());
}

// A writer appending line after line, as the checker writes its log, while the file is read
// over and over: every read is what the writer wrote, in order, as much as the file held when
// opened, and a read the writer outran says it grew. Bounded: at most 2,000 reads or 20 s.
TEST(FilesTest, AWriterAppendingThroughTheReadsGivesWhatTheFileHeldWhenOpened) {
  TempDir dir;
  const std::string path = dir.File("log.txt");
  constexpr std::size_t kFirst = 40000;  // 480 kB before the writer starts
  constexpr std::size_t kMostLines = 1000000;
  WriteFile(path, NumberedLines(0, kFirst));
  std::atomic<bool> stop = false;
  std::atomic<std::size_t> written = kFirst;
  std::thread writer([&] {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    for (std::size_t n = kFirst; n < kMostLines && !stop; ++n) {
      out << NumberedLine(n) << std::flush;  // one write per line
      written = n + 1;
    }
  });
  const std::string all = NumberedLines(0, kMostLines);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int reads = 0, grew = 0;
  std::string bytes;
  for (; reads < 2000 && grew < 3 && std::chrono::steady_clock::now() < deadline; ++reads) {
    const FileSnapshot read = ReadFileAsOpened(path, 1 << 24, &bytes);
    ASSERT_EQ(FileRead::kRead, read.result) << "read " << reads;
    ASSERT_NE(FileChange::kShrank, read.change) << "read " << reads;
    ASSERT_EQ(read.sizeWhenOpened, bytes.size()) << "read " << reads;
    ASSERT_EQ(0, all.compare(0, bytes.size(), bytes)) << "read " << reads;
    grew += read.change == FileChange::kGrew ? 1 : 0;
  }
  stop = true;
  writer.join();
  EXPECT_GE(grew, 1) << reads << " reads while " << written << " lines were written";
  // The writer done, the file is read whole and unchanged.
  const FileSnapshot last = ReadFileAsOpened(path, 1 << 24, &bytes);
  EXPECT_EQ(FileChange::kNone, last.change);
  EXPECT_EQ(all.substr(0, written * 12), bytes);
}

// What a planted name holds instead of a file: each refused before a byte is read and without
// waiting (a FIFO's open waits for a writer; each case runs in a thread given 10 s, and a hang
// fails the test rather than the suite).
FileSnapshot ReadWithin10Seconds(const std::filesystem::path& path,
                                 const std::optional<FolderIdentity>& folder = std::nullopt) {
  // Shared with the reader, which a hang leaves running past this function.
  struct State {
    std::string bytes;
    FileSnapshot read;
    std::atomic<bool> done = false;
  };
  const auto state = std::make_shared<State>();
  std::thread reader([state, path, folder] {
    state->read = ReadFileAsOpened(path, 1 << 20, &state->bytes, {}, folder);
    state->done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!state->done && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!state->done) {
    reader.detach();  // held in the open: it ends with the suite's process
    ADD_FAILURE() << path.string() << ": the read did not return within 10 s";
    return {};
  }
  reader.join();
  EXPECT_TRUE(state->bytes.empty());
  return state->read;
}

#ifndef _WIN32
TEST(FilesTest, ReadsOnlyARegularFileNeverThroughALinkOrAFifo) {
  TempDir dir;
  WriteFile(dir.File("log.txt"), "a log\n");
  ASSERT_EQ(0, mkfifo(dir.File("fifo.txt").c_str(), 0600));
  ASSERT_EQ(0, symlink("log.txt", dir.File("link.txt").c_str()));
  ASSERT_EQ(0, mkdir(dir.File("folder").c_str(), 0700));
  struct Case {
    const char* name;
    std::string path;
    FileRefusal refusal;
  };
  const Case kCases[] = {
      {"a FIFO", dir.File("fifo.txt"), FileRefusal::kNotRegular},
      {"a link to a regular file", dir.File("link.txt"), FileRefusal::kLink},
      {"a device", "/dev/null", FileRefusal::kNotRegular},
      {"a folder", dir.File("folder"), FileRefusal::kNotRegular},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const FileSnapshot read = ReadWithin10Seconds(c.path);
    EXPECT_EQ(FileRead::kCannotRead, read.result);
    EXPECT_EQ(c.refusal, read.refusal);
  }
  std::string bytes;
  EXPECT_EQ(FileRead::kRead, ReadFileAsOpened(dir.File("log.txt"), 100, &bytes).result);
  EXPECT_EQ("a log\n", bytes);
}

// A folder listed, then changed before its file is read: the file replaced by a FIFO, the folder
// renamed away and another put in its place, or a link to another folder put there. Each is
// refused; the file read from the folder as listed, untouched, is read.
TEST(FilesTest, AListedFolderIsReadOnlyAsItWasListed) {
  TempDir dir;
  const std::string folder = dir.File("site");
  const std::string elsewhere = dir.File("elsewhere");
  struct Case {
    const char* name;
    std::function<void()> change;
    FileRefusal refusal;  // kNone: read
  };
  const Case kCases[] = {
      {"left alone", [] {}, FileRefusal::kNone},
      {"the file replaced by a FIFO",
       [&] {
         ASSERT_EQ(0, unlink((folder + "/log_1.txt").c_str()));
         ASSERT_EQ(0, mkfifo((folder + "/log_1.txt").c_str(), 0600));
       },
       FileRefusal::kNotRegular},
      {"the folder replaced by another with the same file",
       [&] {
         std::filesystem::rename(folder, dir.File("moved"));
         std::filesystem::create_directory(folder);
         WriteFile(folder + "/log_1.txt", "another log\n");
       },
       FileRefusal::kFolderChanged},
      {"the folder replaced by a link to another with the same file",
       [&] {
         std::filesystem::rename(folder, dir.File("moved"));
         ASSERT_EQ(0, symlink(elsewhere.c_str(), folder.c_str()));
       },
       FileRefusal::kFolderChanged},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(dir.File("moved"));
    std::filesystem::remove_all(elsewhere);
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(elsewhere);
    WriteFile(folder + "/log_1.txt", "a log\n");
    WriteFile(elsewhere + "/log_1.txt", "another log\n");
    const std::optional<FolderIdentity> listed = IdentityOfFolder(folder);
    ASSERT_TRUE(listed.has_value());
    c.change();
    if (c.refusal == FileRefusal::kNone) {
      std::string bytes;
      const FileSnapshot read = ReadFileAsOpened(folder + "/log_1.txt", 100, &bytes, {}, listed);
      EXPECT_EQ(FileRead::kRead, read.result);
      EXPECT_EQ("a log\n", bytes);
    } else {
      const FileSnapshot read = ReadWithin10Seconds(folder + "/log_1.txt", listed);
      EXPECT_EQ(FileRead::kCannotRead, read.result);
      EXPECT_EQ(c.refusal, read.refusal);
    }
  }
  EXPECT_FALSE(IdentityOfFolder(dir.File("nowhere")).has_value());
  EXPECT_FALSE(IdentityOfFolder(elsewhere + "/log_1.txt").has_value()) << "a file is no folder";
}
#else
// Windows' own: a device name in any folder, and a named pipe, which Wine opens without waiting.
TEST(FilesTest, ReadsOnlyAFileOnADiskNeverADeviceOrAPipe) {
  TempDir dir;
  const std::wstring pipeName =
      L"\\\\.\\pipe\\conncheck-files-test-" + std::to_wstring(GetCurrentProcessId());
  const HANDLE pipe = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1,
                                       4096, 4096, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, pipe) << GetLastError();
  struct Case {
    const char* name;
    std::filesystem::path path;
  };
  const Case kCases[] = {
      {"NUL", "NUL"},
      {"CON in a folder, with an extension", std::filesystem::path(dir.path()) / "con.txt"},
      {"COM1", "COM1"},
      {"a named pipe", std::filesystem::path(pipeName)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const FileSnapshot read = ReadWithin10Seconds(c.path);
    EXPECT_EQ(FileRead::kCannotRead, read.result);
    EXPECT_EQ(FileRefusal::kNotRegular, read.refusal);
  }
  CloseHandle(pipe);
}
#endif

}  // namespace
