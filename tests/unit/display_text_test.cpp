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
      {"", ""},           {"plain", "plain"},     {"a\rb\nc\r\nd\n\re", "a\nb\nc\nd\ne"},
      {"\r\r", "\n\n"},   {"\n\n", "\n\n"},       {"\r\n\r", "\n\n"},
      {"\n\r\n", "\n\n"}, {"\r\n\n\r", "\n\n"},   {"end\r", "end\n"},
      {"\n\r\r", "\n\n"}, {"a\n\r\nb", "a\n\nb"}, {"\r\n\r\n", "\n\n"},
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

TEST(ToValidUtf8, BadByteAnywhereInLongAsciiRuns) {
  // ASCII is checked eight bytes at a time; a bad byte or NUL at any place in or around such a
  // word must be found, and a valid text comes back unchanged, also when it is handed over.
  const std::string r = "\xEF\xBF\xBD";
  const std::string ascii = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (std::size_t at = 0; at < ascii.size(); ++at) {
    for (const char bad : {'\0', '\x80', '\xFF'}) {
      std::string text = ascii;
      text[at] = bad;
      std::string expected = ascii;
      expected.replace(at, 1, r);
      EXPECT_EQ(ToValidUtf8(std::string_view(text)), expected) << at;
      EXPECT_EQ(ToValidUtf8(std::move(text)), expected) << at;
    }
    const std::string good = ascii.substr(0, at) + "\xC3\xA4" + ascii.substr(at);
    EXPECT_EQ(ToValidUtf8(std::string(good)), good) << at;
  }
}

TEST(ToValidUtf8Within, CutAfterTheLastWholeCharacterThatFits) {
  const std::string r = "\xEF\xBF\xBD";
  const std::string ae = "\xC3\xA4";
  const struct {
    std::string text;
    std::size_t limit;
    std::string valid;
    std::size_t cut;
  } cases[] = {
      {"", 0, "", 0},
      {"abc", 3, "abc", 0},
      {"abcd", 3, "abc", 1},
      {"a" + ae, 2, "a", 2},          // a character is never split
      {ae + ae, 3, ae, 2},            // nor in a longer text
      {"a\xFF", 4, "a" + r, 0},       // a bad byte takes three
      {"a\xFF", 3, "a", 1},           // and is left out where they do not fit
      {"\xFF\xFF\xFF", 6, r + r, 1},  // each one counted
      {"ab\xFF"
       "cd",
       5, "ab" + r, 2},
      {"ab\xFF"
       "cd",
       6, "ab" + r + "c", 1},
      {"abc\xFF", 2, "ab", 2},  // cut before the first bad byte
      {std::string(5, '\0'), 9, r + r + r, 2},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(ToValidUtf8Within(text, c.limit), c.cut) << "[" << c.text << "] " << c.limit;
    EXPECT_EQ(text, c.valid) << "[" << c.text << "] " << c.limit;
  }
}

TEST(ToValidUtf8Within, BadBytesCostAtMostTheLimit) {
  std::string nul_bytes(std::size_t{1} << 20, '\0');
  EXPECT_EQ(ToValidUtf8Within(nul_bytes, std::size_t{1} << 20), (std::size_t{2} << 20) / 3 + 1);
  EXPECT_LE(nul_bytes.size(), std::size_t{1} << 20);
  EXPECT_EQ(nul_bytes.size() % 3, 0u);
}

TEST(ShownPart, CutsBetweenWholeCharacters) {
  const std::string a = "\xC3\xA4";             // two bytes
  const std::string euro = "\xE2\x82\xAC";      // three
  const std::string face = "\xF0\x9F\x98\x80";  // four
  const struct {
    std::string text;
    std::size_t max;
    std::string shown;
  } cases[] = {
      {"", 3, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"abc", 0, ""},
      {a + a + a, 2, a + a},
      {"x" + euro + "y", 2, "x" + euro},
      {face + face, 1, face},
      {a + euro + face + "z", 3, a + euro + face},
      // A byte that is no part of a character is one, as it is shown as one U+FFFD.
      {"\xFF\xFE" + a, 2, "\xFF\xFE"},
      {"a\xE2\x82" + a, 3, "a\xE2\x82"},    // a character cut off: two bytes, each one
      {"\xC0\xAF" + a, 3, "\xC0\xAF" + a},  // overlong: no character
      {std::string("a\0b\0", 4), 3, std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShownPart(c.text, c.max), c.shown) << "text: [" << c.text << "] max " << c.max;
    // What is shown of a text cut there is that many characters, each shown as one.
    EXPECT_EQ(CharacterCount(c.shown), std::min(c.max, CharacterCount(c.text))) << c.text;
  }
  EXPECT_EQ(CharacterCount("abcdefghijklmnopqrstuvwxyz" + a + "\xFF" + face), 29u);
}

TEST(ShownPart, LongValueGivesTheScreenfulAndNoMore) {
  // As a settings value of megabytes: the toolkit gets kShownCharacters characters of it, whole.
  std::string long_text;
  for (int i = 0; i < 300000; ++i) long_text += "\xC3\xA4";
  const std::string_view shown = ShownPart(long_text);
  EXPECT_EQ(shown.size(), 2 * kShownCharacters);
  EXPECT_EQ(ToValidUtf8(shown), shown);
}

}  // namespace
}  // namespace core
