#include "shared/terminal.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "files.h"

namespace {

// Polish and Japanese letters, a byte that is no UTF-8 and a line end.
constexpr std::string_view kMixedText =
    "za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 \xe6\x97\xa5\xe6\x9c\xac \xff\n";

// What `write` puts into a file opened in binary mode, so that no line end is translated.
std::string WrittenToFile(const std::function<void(std::FILE*)>& write) {
  TempDir dir;
  std::FILE* file = std::fopen(dir.File("out.txt").c_str(), "w+b");
  if (file == nullptr) {
    ADD_FAILURE() << "no file";
    return {};
  }
  write(file);
  std::fflush(file);
  std::rewind(file);
  std::string back(4096, '\0');
  back.resize(std::fread(back.data(), 1, back.size(), file));
  std::fclose(file);
  return back;
}

TEST(WriteUtf8Test, AFileGetsTheBytesUnchanged) {
  // No conversion to the console's UTF-16 or U+FFFD here, which a program reading the output
  // would get instead.
  EXPECT_EQ(kMixedText, WrittenToFile([](std::FILE* file) { WriteUtf8(file, kMixedText); }));
}

TEST(SgrOfAttributeTest, EachAttributeGetsItsColourAndBrightness) {
  struct Case {
    std::uint16_t attribute;
    std::string_view sgr;
  };
  constexpr Case kCases[] = {
      {0x0, "\x1b[30m"},   // black
      {0x1, "\x1b[34m"},   // blue: bit 0 of an attribute, 4 of an escape code
      {0x2, "\x1b[32m"},   // green
      {0x4, "\x1b[31m"},   // red: bit 2 of an attribute, 1 of an escape code
      {0x6, "\x1b[33m"},   // red and green: yellow
      {0x7, "\x1b[37m"},   // white
      {0x8, "\x1b[90m"},   // intensity alone: bright black
      {0xA, "\x1b[92m"},   // bright green
      {0xC, "\x1b[91m"},   // bright red
      {0xF, "\x1b[97m"},   // bright white
      {0x4F, "\x1b[97m"},  // a red background is no part of it
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.sgr, SgrOfAttribute(c.attribute)) << "attribute " << c.attribute;
  }
}

TEST(TerminalTest, AFileIsNoTerminalAndGetsNoColour) {
  const std::string written = WrittenToFile([](std::FILE* file) {
    EXPECT_FALSE(IsTerminal(file));
    EXPECT_FALSE(EnableEscapeColours(file));
    EXPECT_EQ(0u, TerminalColumns(file));  // a file has no width: the report's table stays whole
    WriteColouredLine(file, 0xC, "failed");
    WriteColouredLine(file, 0x7, "");
  });
  EXPECT_EQ("failed\n\n", written);
}

#ifndef _WIN32

// A pseudo-terminal in raw mode, so that what is written arrives as it is ("\n" stays "\n").
class PseudoTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int slave = -1;
    ASSERT_EQ(0, openpty(&master_, &slave, nullptr, nullptr, nullptr));
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    stream_ = fdopen(slave, "w");
    ASSERT_NE(nullptr, stream_);
  }
  void TearDown() override {
    if (stream_ != nullptr) {
      std::fclose(stream_);
    }
    if (master_ >= 0) {
      close(master_);
    }
  }
  // Everything written, once the terminal's writing side is closed.
  std::string Shown() {
    std::fclose(stream_);
    stream_ = nullptr;
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

  int master_ = -1;
  std::FILE* stream_ = nullptr;
};

TEST_F(PseudoTerminalTest, IsATerminalThatShowsEscapeColours) {
  EXPECT_TRUE(IsTerminal(stream_));
  EXPECT_TRUE(EnableEscapeColours(stream_));
}

// The terminal's own width, as a window resized to it reports it.
TEST_F(PseudoTerminalTest, ColumnsAreTheTerminalsWidth) {
  for (const int columns : {80, 200}) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    ASSERT_EQ(0, ioctl(master_, TIOCSWINSZ, &size));
    EXPECT_EQ(static_cast<std::size_t>(columns), TerminalColumns(stream_));
  }
}

TEST_F(PseudoTerminalTest, ColouredLineEndsItsColourBeforeTheLineEnd) {
  WriteColouredLine(stream_, 0xA, "success");
  WriteColouredLine(stream_, 0x7, "plain");
  EXPECT_EQ("\x1b[92msuccess\x1b[0m\n\x1b[37mplain\x1b[0m\n", Shown());
}

TEST_F(PseudoTerminalTest, Utf8GoesOutAsItIs) {
  WriteUtf8(stream_, kMixedText);
  EXPECT_EQ(kMixedText, Shown());
}

TEST(TerminalTest, APipeIsNoTerminalAndGetsNoColour) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  std::FILE* stream = fdopen(fds[1], "w");
  ASSERT_NE(nullptr, stream);
  EXPECT_FALSE(IsTerminal(stream));
  EXPECT_FALSE(EnableEscapeColours(stream));
  EXPECT_EQ(0u, TerminalColumns(stream));
  WriteColouredLine(stream, 0xC, "failed");
  std::fclose(stream);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  EXPECT_EQ("failed\n", text);
}

#endif

}  // namespace
