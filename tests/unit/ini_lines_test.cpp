#include "ini_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace core {
namespace {

using Lines = std::vector<std::string>;

Lines Split(const std::vector<std::string_view>& pieces) {
  Lines lines;
  TLineSplitter splitter;
  const auto add = [&](std::string_view line) { lines.emplace_back(line); };
  for (const std::string_view piece : pieces) splitter.Feed(piece, add);
  splitter.Finish(add);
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
      {"blanks are not trimmed", " a \t\n", {" a \t"}},
      {"NUL inside a line", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
      {"byte order mark dropped", "\xEF\xBB\xBF[P]\r\nk=1", {"[P]", "k=1"}},
      {"byte order mark alone", "\xEF\xBB\xBF", {}},
      {"part of a mark is a line", "\xEF\xBB", {"\xEF\xBB"}},
      {"mark later is kept", "a\n\xEF\xBB\xBF", {"a", "\xEF\xBB\xBF"}},
      {"mark after a blank is kept", " \xEF\xBB\xBF", {" \xEF\xBB\xBF"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Split({c.text}), c.lines) << c.name;
    // Cut in two at every place, and byte by byte: the same lines.
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      const std::string_view text(c.text);
      EXPECT_EQ(Split({text.substr(0, cut), text.substr(cut)}), c.lines) << c.name << " " << cut;
    }
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < c.text.size(); ++i)
      bytes.push_back(std::string_view(c.text).substr(i, 1));
    EXPECT_EQ(Split(bytes), c.lines) << c.name << " byte by byte";
  }
}

TEST(IniLines, HeadersCommentsAndEntries) {
  EXPECT_TRUE(IsIniHeader("[Programm]"));
  EXPECT_TRUE(IsIniHeader("[]"));
  EXPECT_FALSE(IsIniHeader("["));
  EXPECT_FALSE(IsIniHeader("[Programm] ; x"));
  EXPECT_EQ(IniHeaderName("[ Programm ]"), " Programm ");
  EXPECT_TRUE(IsIniComment(";x=1"));
  EXPECT_FALSE(IsIniComment("#x=1"));
  const std::optional<TIniEntry> entry = SplitIniEntry(" key \t= a = b ");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Key, "key");
  EXPECT_EQ(entry->Value, "a = b");
  EXPECT_EQ(SplitIniEntry("=")->Key, "");
  EXPECT_FALSE(SplitIniEntry("no equals"));
}

}  // namespace
}  // namespace core
