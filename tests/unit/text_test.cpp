/*
 * Fixes the byte rules of the small text helpers: what counts as blank, how blanks and quotes come
 * off, and how case is ignored. They work on single bytes and change case for ASCII letters only,
 * so UTF-8 text passes through unaltered.
 */
#include "text.h"

#include <gtest/gtest.h>

#include <string>

namespace core {
namespace {

TEST(IsBlankByte, CoversControlBytesAndBlankOnly) {
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(IsBlankByte(static_cast<unsigned char>(c)), c <= 32) << c;
  }
}

TEST(TrimBlanks, TrimsBothEndsOnly) {
  // The length is needed: the text begins with a zero byte, which would otherwise end it at once.
  const std::string all_blanks = std::string("\0\x01\t\n\r \x1F", 7);
  EXPECT_EQ(TrimBlanks(all_blanks), "");
  EXPECT_EQ(TrimBlanks(all_blanks + "a b" + all_blanks), "a b");
  EXPECT_EQ(TrimBlanks(""), "");
  // DEL and bytes above 127 are not blanks.
  EXPECT_EQ(TrimBlanks("\x7F"
                       "a\xA0"),
            "\x7F"
            "a\xA0");
}

TEST(StripQuotes, RemovesOneEnclosingDoubleQuoteAtEachEnd) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Blanks outside the quotes go first; those inside stay. A lone quote gives an empty text.
  const Case cases[] = {
      {"\"Werkzeuge\"", "Werkzeuge"},
      {"\"  x  \"", "  x  "},
      {"abc\"", "abc"},
      {"\"abc", "abc"},
      {"\"a\"b\"", "a\"b\""},
      {"a\"b", "a\"b"},
      {"\"\"", ""},
      {"\"", ""},
      {"'abc'", "'abc'"},
      {"  Mail  ", "Mail"},
      {" \t\"  Mail  \"\r ", "  Mail  "},
      {"\"\"x\"\"", "\"x\"\""},
      {"a\"\"", "a\"\""},
      {"", ""},
      {"   ", ""},
      {"\" \"", " "},
  };
  for (const Case& c : cases) {
    // This call must leave c.text unchanged, as the next line copies it again.
    EXPECT_EQ(StripQuotes(c.text), c.expected) << "text: " << c.text;
    EXPECT_EQ(StripQuotes(std::string(c.text)), c.expected) << "in place: " << c.text;
  }
}

TEST(LowerAscii, ChangesOnlyAsciiCapitals) {
  // The signs are the neighbours of A to Z and a to z, where a range off by one would show.
  EXPECT_EQ(LowerAscii("SINGLE Dialog @[`{"), "single dialog @[`{");
  EXPECT_EQ(LowerAscii("\xC3\x84\xC3\x96"), "\xC3\x84\xC3\x96");  // UTF-8 stays byte for byte
}

TEST(SameTextAscii, IgnoresOnlyAsciiCase) {
  EXPECT_TRUE(SameTextAscii("Programm", "pROGRAMM"));
  EXPECT_TRUE(SameTextAscii("", ""));
  EXPECT_FALSE(SameTextAscii("Programm", " Programm "));
  EXPECT_FALSE(SameTextAscii("Programm", "Programm2"));
  EXPECT_FALSE(SameTextAscii("\xC3\xA4", "\xC3\x84"));  // ä and Ä differ
  EXPECT_FALSE(SameTextAscii("@", "`"));                // 0x40 and 0x60 differ only in bit 5
  EXPECT_FALSE(SameTextAscii("[", "{"));
}

}  // namespace
}  // namespace core
