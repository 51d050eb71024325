#include "display_text.h"

#include <gtest/gtest.h>

#include <string>

namespace core {
namespace {

TEST(NormalizeLineBreaks, EachBreakBecomesOneLineFeed) {
  const struct {
    std::string text;
    std::string normal;
  } cases[] = {
      {"", ""},           {"plain", "plain"},   {"a\rb\nc\r\nd\n\re", "a\nb\nc\nd\ne"},
      {"\r\r", "\n\n"},   {"\n\n", "\n\n"},     {"\r\n\r", "\n\n"},
      {"\n\r\n", "\n\n"}, {"\r\n\n\r", "\n\n"}, {"end\r", "end\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeLineBreaks(c.text), c.normal);
}

TEST(ToValidUtf8, BadBytesBecomeReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string text;
    std::string valid;
  } cases[] = {
      {"", ""},
      {"tab\there \x7F ok", "tab\there \x7F ok"},
      {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xC2\x80\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
       "\xC2\x80\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
      {"\xED\x9F\xBF\xEE\x80\x80", "\xED\x9F\xBF\xEE\x80\x80"},  // just around the surrogates
      {std::string("a\0b", 3), "a" + r + "b"},
      {"\xFF", r},
      {"\x80x", r + "x"},                                // stray continuation byte
      {"\xC0\xAF", r + r},                               // overlong slash
      {"\xC1\xBF", r + r},                               // overlong
      {"\xE0\x80\xAF", r + r + r},                       // overlong, three bytes
      {"\xF0\x80\x80\xAF", r + r + r + r},               // overlong, four bytes
      {"\xED\xA0\x80", r + r + r},                       // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},               // beyond U+10FFFF
      {"\xF5\x80", r + r},                               // never a start byte
      {"a\xE2\x82", "a" + r + r},                        // cut off at the end
      {"\xE2\x82z\xC3", r + r + "z" + r},                // cut off before an ASCII byte
      {"\xF0\x9F\x98\xC3\xA4", r + r + r + "\xC3\xA4"},  // cut off before a good sequence
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToValidUtf8(c.text), c.valid) << "text: [" << c.text << "]";
  }
}

}  // namespace
}  // namespace core

TEST(BreakLongLines, CutsOnlyOverlongLinesAtCharacterBounds) {
  const struct {
    std::string text;
    std::size_t max;
    std::string expected;
  } cases[] = {
      {"", 3, ""},
      {"abc\nabcd", 3, "abc\nabc\nd"},
      {"abcdefg", 3, "abc\ndef\ng"},
      {"abc\n", 3, "abc\n"},
      // Two-byte characters are never split, and count as one each.
      {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", 3, "\xC3\xA4\xC3\xB6\xC3\xBC\n\xC3\x9F"},
      {"\xEF\xBF\xBD\xEF\xBF\xBDx", 2, "\xEF\xBF\xBD\xEF\xBF\xBD\nx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::BreakLongLines(c.text, c.max), c.expected) << c.text;
  }
}
