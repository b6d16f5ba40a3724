#include "shared/text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

TEST(Utf8ToUtf16Test, ValidTextRoundTripsExactly) {
  const std::string kCases[] = {
      "",
      "http://www.example.com/",
      "http://caf\xc3\xa9.example/\xe2\x82\xac",  // two- and three-byte sequences
      "http://example.com/\xf0\x9f\x97\xba",      // four bytes: a surrogate pair
      std::string("a\0b", 3),                     // an embedded NUL stays
  };
  for (const std::string& text : kCases) {
    std::string back;
    ASSERT_TRUE(Utf16ToUtf8(Utf8ToUtf16(text), &back)) << text;
    EXPECT_EQ(text, back);
  }
  EXPECT_EQ(u"caf\u00e9", Utf8ToUtf16("caf\xc3\xa9"));
  EXPECT_EQ(u"\U0001F5FA", Utf8ToUtf16("\xf0\x9f\x97\xba"));
}

TEST(Utf8ToUtf16Test, InvalidBytesStayDistinctAndFailStrictConversion) {
  const std::string kCases[] = {
      "caf\xe9",           // Latin-1, not UTF-8
      "\xc3",              // cut-off sequence
      "\xc0\xaf",          // overlong '/'
      "\xed\xa0\x80",      // an encoded surrogate
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "\x80",              // a lone continuation byte
  };
  for (const std::string& text : kCases) {
    const std::u16string wide = Utf8ToUtf16(text);
    std::string back;
    EXPECT_FALSE(Utf16ToUtf8(wide, &back)) << text;
    EXPECT_NE(std::string::npos, Utf16ToUtf8ForDisplay(wide).find("\xef\xbf\xbd")) << text;
  }
  // 0xE9 must not turn into the same address as 0xE8, nor into any valid one.
  EXPECT_NE(Utf8ToUtf16("caf\xe9"), Utf8ToUtf16("caf\xe8"));
  EXPECT_EQ(u"caf\xdce9", Utf8ToUtf16("caf\xe9"));
}

TEST(Utf16ToUtf8Test, LoneSurrogatesFailOrShowAsReplacement) {
  const std::u16string kCases[] = {u"a\xd800", u"\xdc00z", u"\xd800\xd800"};
  for (const std::u16string& text : kCases) {
    std::string out;
    EXPECT_FALSE(Utf16ToUtf8(text, &out));
  }
  EXPECT_EQ("a\xef\xbf\xbd", Utf16ToUtf8ForDisplay(u"a\xd800"));
}

// Outside text, hostile byte by byte: what comes back is valid UTF-8 with no control character but
// tab, and every character that was shown stays as it was.
TEST(ShownTextTest, HostileBytesAreShownNotObeyed) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case kCases[] = {
      {"plain text\twith a tab", "plain text\twith a tab"},
      {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x97\xba",
       "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x97\xba"},
      {"\xc3\n", "\\xc3\\x0a"},  // a lead byte must not take the line feed with it
      {"\xf8\x1b[2J", "\\xf8\\x1b[2J"},
      {"\xe2\x80", "\\xe2\\x80"},  // cut short at the end
      {"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80",
       "\\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80"},  // overlong, surrogate, too high
      {std::string("nul\0cr\rdel\x7f", 11), "nul\\x00cr\\x0ddel\\x7f"},
      {"c1 \xc2\x85\xc2\x9b[31m", "c1 \\x85\\x9b[31m"},
      {"\xe2\x80\xaegpj.exe \xe2\x81\xa6x\xe2\x81\xa9 \xe2\x80\xaa",
       "\\u202Egpj.exe \\u2066x\\u2069 \\u202A"},
      // Invisible characters that turn, break or hide the text around them on screen.
      {"a\xd8\x9c"
       "b\xe2\x80\x8e"
       "c\xe2\x80\x8f"
       "d",
       "a\\u061Cb\\u200Ec\\u200Fd"},
      {"line\xe2\x80\xa8para\xe2\x80\xa9", "line\\u2028para\\u2029"},
      {"\xef\xbb\xbf"
       "bom in\xef\xbb\xbf"
       "side",
       "\\uFEFFbom in\\uFEFFside"},
      {"tag\xf3\xa0\x80\x80\xf3\xa0\x81\x81\xf3\xa0\x81\xbf",
       "tag\\U000E0000\\U000E0041\\U000E007F"},
      // A backslash from outside: no escape can be forged, a real one stays apart.
      {"\\x1b[31m \x1b[31m", "\\\\x1b[31m \\x1b[31m"},
      {"C:\\Users\\u0041 \\", "C:\\Users\\\\u0041 \\\\"},  // where it could start one
      {"\\\\ \\\x1b \\x1 \\U0001F5FA", "\\\\\\ \\\\\\x1b \\x1 \\\\U0001F5FA"},
      // Near them, not one.
      {"\xd8\x9b \xe2\x80\xa7 \xe2\x81\xaa \xef\xbb\xbe \xf3\xa0\x82\x80",
       "\xd8\x9b \xe2\x80\xa7 \xe2\x81\xaa \xef\xbb\xbe \xf3\xa0\x82\x80"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.shown, ShownText(c.text)) << c.shown;
  }
}

TEST(ShownTextTest, CutsBetweenCharactersAndEscapesSeparators) {
  struct Case {
    std::string text;
    std::size_t maxBytes;
    std::string alsoEscaped;
    std::string shown;
  };
  const Case kCases[] = {
      {"abcdef", 6, "", "abcdef"},
      {"abcdefg", 6, "", "abcdef..."},
      {"abcd\xc3\xa9", 5, "", "abcd..."},  // never half a character
      {"ab\x1b", 4, "", "ab..."},          // never half an escape
      {"ab\x1b", 6, "", "ab\\x1b"},
      {"x O=y; issuer CN=Fake", 100, ";=", "x O\\x3dy\\x3b issuer CN\\x3dFake"},
      {"a\\;b\\c", 100, ";", "a\\\\\\x3bb\\c"},  // a backslash before a separator
      {"a;b", 100, "", "a;b"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.shown, ShownText(c.text, c.maxBytes, c.alsoEscaped)) << c.shown;
  }
}

// Text already shown, as a returned log holds it or the report passes it on: every escape
// ShownText writes kept, anything else made safe, so that nothing is escaped twice.
TEST(ShownAgainTest, KeepsWhatIsShownAndShowsTheRest) {
  struct Case {
    std::string text;
    ShownBackslash backslash;
    std::string shown;
  };
  const ShownBackslash kEscaped = ShownBackslash::kEscaped, kBare = ShownBackslash::kBare;
  const Case kCases[] = {
      {"\\x1b \\\\x1b \\u202E \\U000E0041 \\xC3", kEscaped,
       "\\x1b \\\\x1b \\u202E \\U000E0041 \\xC3"},
      // A backslash that starts no escape, as a log written by hand or before 1.1 holds: as it
      // is, but at the end, where what follows could make one.
      {"C:\\temp \\x1 \\u12 \\q \\", kEscaped, "C:\\temp \\x1 \\u12 \\q \\\\"},
      // Before 1.1 a backslash was written bare: "\\" is two of them, "\x1b" stays an escape.
      {"\\\\x1b \\x1b C:\\temp", kBare, "\\\\\\x1b \\x1b C:\\temp"},
      // Raw bytes are shown as ShownText shows them, whatever the form.
      {"\x1b[2J\r\xff\xe2\x80\xae", kEscaped, "\\x1b[2J\\x0d\\xff\\u202E"},
      {"\x1b[2J\r\xff\xe2\x80\xae", kBare, "\\x1b[2J\\x0d\\xff\\u202E"},
      {"", kEscaped, ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.shown, ShownAgain(c.text, std::string_view::npos, c.backslash)) << c.text;
    EXPECT_EQ(c.shown, ShownAgain(c.shown)) << "shown twice: " << c.shown;
  }
  // What ShownText shows passes unchanged, whatever it held, and never half an escape is kept.
  for (const std::string& text :
       {std::string("\\\x1b\\\\x1b\xff\\"), std::string("a\\\xe2\x80\xae\\u202E"),
        std::string("\\U000E0041\xf3\xa0\x81\x81")}) {
    EXPECT_EQ(ShownText(text), ShownAgain(ShownText(text))) << text;
  }
  EXPECT_EQ("ab...", ShownAgain("ab\\x1b", 5));
}

}  // namespace
