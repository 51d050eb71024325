/*
 * Checks the line level below the settings reader: TLineSplitter, which takes text in pieces and
 * hands out trimmed lines, and the helpers that tell headers, comments and entries apart. The
 * splitter is driven by Feed for each piece and one Finish at the end, which gives out a last line
 * that has no line end. Its two callbacks receive a line with a flag for "cut", and decide whether
 * a long line is wanted whole. The main rule tested is that the lines do not depend on where the
 * pieces are divided.
 */
#include "ini_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text.h"

namespace core {
namespace {

using Lines = std::vector<std::string>;

// Wants long lines whole and so drops the cut flag. The pieces are views, and the text behind them
// has to live until the call returns; the lines are copied.
Lines Split(const std::vector<std::string_view>& pieces) {
  Lines lines;
  TLineSplitter splitter;
  const auto add = [&](std::string_view line, bool) { lines.emplace_back(line); };
  const auto whole = [](std::string_view) { return true; };
  for (const std::string_view piece : pieces) splitter.Feed(piece, add, whole);
  splitter.Finish(add, whole);
  return lines;
}

TEST(TLineSplitter, LineEndsAndByteOrderMarkInAnyPieces) {
  const struct {
    const char* name;
    std::string text;
    Lines lines;
  } cases[] = {
      {"empty", "", {}},
      {"one line without end", "a", {"a"}},
      {"LF", "a\nb\n", {"a", "b"}},
      {"CR", "a\rb\r", {"a", "b"}},
      {"CR LF is one end", "a\r\nb\r\n", {"a", "b"}},
      {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
      {"two CR", "a\r\rb", {"a", "", "b"}},
      {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
      {"empty lines kept", "\n\na\n", {"", "", "a"}},
      {"lone CR LF", "\r\n", {""}},
      {"blanks trimmed", std::string(" a \t\n\0 b\0c \x1F", 12), {"a", std::string("b\0c", 3)}},
      {"NUL inside a line", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
      {"byte order mark dropped", "\xEF\xBB\xBF[P]\r\nk=1", {"[P]", "k=1"}},
      {"byte order mark alone", "\xEF\xBB\xBF", {}},
      {"part of a mark is a line", "\xEF\xBB", {"\xEF\xBB"}},
      {"mark later is kept", "a\n\xEF\xBB\xBF", {"a", "\xEF\xBB\xBF"}},
      {"mark after a blank is kept", " \xEF\xBB\xBF", {"\xEF\xBB\xBF"}},
  };
  // A division can fall between CR and LF or inside the byte order mark, so the splitter has to
  // carry that state from one Feed to the next; else a CR LF would give an extra empty line.
  for (const auto& c : cases) {
    EXPECT_EQ(Split({c.text}), c.lines) << c.name;
    // Cut in two at every place, and byte by byte: the same lines.
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      const std::string_view text(c.text);
      // The first and the last cut make one of the pieces empty, which must change nothing.
      EXPECT_EQ(Split({text.substr(0, cut), text.substr(cut)}), c.lines) << c.name << " " << cut;
    }
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < c.text.size(); ++i)
      bytes.push_back(std::string_view(c.text).substr(i, 1));
    EXPECT_EQ(Split(bytes), c.lines) << c.name << " byte by byte";
  }
}

struct Line {
  std::string text;
  // False by default, so a table entry with just a text stands for a line that came whole.
  bool cut = false;
  bool operator==(const Line&) const = default;
};

// The lines of `text` fed in pieces of `piece` bytes, with long lines wanted whole or not.
std::vector<Line> SplitLong(std::string_view text, std::size_t piece, bool wanted) {
  std::vector<Line> lines;
  TLineSplitter splitter;
  const auto add = [&](std::string_view line, bool cut) {
    lines.push_back({std::string(line), cut});
  };
  // Also checks when the splitter asks: once at least kLongLine bytes are there, counted from the
  // first byte that is not blank. Leading blanks alone must not make a line long.
  const auto whole = [&](std::string_view start) {
    EXPECT_GE(start.size(), kLongLine);
    EXPECT_FALSE(IsBlankByte(static_cast<unsigned char>(start.front())));
    return wanted;
  };
  for (std::size_t at = 0; at < text.size(); at += piece)
    splitter.Feed(text.substr(at, piece), add, whole);
  splitter.Finish(add, whole);
  return lines;
}

TEST(TLineSplitter, LongLinesComeCutUnlessWanted) {
  const std::string longest(kLongLine, 'x');
  const std::string blanks(kLongLine + 7, ' ');
  const std::string name = "[" + std::string(kLongLine, 'n') + "]";
  // A cut line is its first kLongLine bytes plus its last byte that is not blank. For longest +
  // "yz" the y is lost and the z is kept. Thanks to this a long header still ends in a bracket and
  // is recognized as one. Blanks at the end do not count, so longest followed by blanks is not
  // cut.
  const struct {
    const char* name;
    std::string text;
    std::vector<Line> cut;  // when not wanted whole; wanted, each line comes whole
  } cases[] = {
      {"a line of kLongLine bytes is short", longest + "\n" + longest, {{longest}, {longest}}},
      {"one byte more", longest + "yz\nk=1", {{longest + "z", true}, {"k=1"}}},
      {"a header", blanks + name + blanks, {{name.substr(0, kLongLine) + "]", true}}},
      {"blanks around a short line", blanks + "k=1" + blanks + "\r\n", {{"k=1"}}},
      {"blanks after the first kLongLine bytes",
       longest + blanks + "\r" + longest + "x" + blanks,
       {{longest}, {longest + "x", true}}},
      {"NUL bytes",
       std::string(3 * kLongLine, '\0') + "a" + std::string(3 * kLongLine, '\0'),
       {{"a"}}},
  };
  for (const auto& c : cases) {
    // However the pieces fall: whole, cut just before or after the first kLongLine bytes, or
    // in small pieces.
    for (const std::size_t piece : {c.text.size(), kLongLine - 1, kLongLine, kLongLine + 1,
                                    std::size_t(4096), std::size_t(999)}) {
      EXPECT_EQ(SplitLong(c.text, piece, false), c.cut) << c.name << ", pieces of " << piece;
      std::vector<Line> whole = SplitLong(c.text, piece, true);
      std::vector<Line> expected;
      // Split gets the text in one piece and wants it whole, which makes it the measure here; the
      // flag stays false for each line.
      for (const std::string_view line : Split({c.text})) expected.push_back({std::string(line)});
      EXPECT_EQ(whole, expected) << c.name << ", pieces of " << piece << ", wanted";
    }
  }
}

TEST(IniLines, HeadersCommentsAndEntries) {
  EXPECT_TRUE(IsIniHeader("[Programm]"));
  EXPECT_TRUE(IsIniHeader("[]"));
  EXPECT_FALSE(IsIniHeader("["));
  EXPECT_FALSE(IsIniHeader("[Programm] ; x"));
  // The name is taken as it stands between the brackets, blanks included.
  EXPECT_EQ(IniHeaderName("[ Programm ]"), " Programm ");
  EXPECT_TRUE(IsIniComment(";x=1"));
  EXPECT_FALSE(IsIniComment("#x=1"));
  // Divided at the first equals sign, so the second one belongs to the value; blanks go from both
  // ends of key and value.
  const std::optional<TIniEntry> entry = SplitIniEntry(" key \t= a = b ");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Key, "key");
  EXPECT_EQ(entry->Value, "a = b");
  // An equals sign alone is still an entry, with an empty key, whereas a line without one gives
  // nullopt.
  EXPECT_EQ(SplitIniEntry("=")->Key, "");
  EXPECT_FALSE(SplitIniEntry("no equals"));
}

}  // namespace
}  // namespace core
