/*
 * Checks how a text is divided into rows and how bytes, characters and columns convert into each
 * other. TTextRows answers by row number (Start, End, Row) and by byte position (RowAt), while the
 * free functions measure inside a single row, where a tab runs to the next multiple of eight
 * columns.
 */
#include "text_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_text.h"

namespace core {
namespace {

std::vector<std::string> RowsOf(const TTextRows& rows) {
  std::vector<std::string> found;
  for (std::size_t row = 0; row < rows.Count(); ++row) found.emplace_back(rows.Row(row));
  return found;
}

TEST(TextRows, OneRowPerLineNeverWrapped) {
  const std::string ae = "\xC3\xA4";
  // An empty text still has one row. In "a\tb" the tab runs from column 1 to 8 and b takes one
  // more, so the width is 9.
  const struct {
    std::string text;
    std::vector<std::string> rows;
    std::size_t widest;
  } cases[] = {
      {"", {""}, 0},
      {"a\n", {"a"}, 1},  // a last LF starts no row
      {"a\n\n", {"a", ""}, 1},
      {"\n", {""}, 0},
      {"ab\nc", {"ab", "c"}, 2},
      {"Eingeh" + ae + "ngt auf\n", {"Eingeh" + ae + "ngt auf"}, 14},  // characters, not bytes
      {"a\tb\n\tc\n", {"a\tb", "\tc"}, 9},                             // a tab to the next stop
      {std::string(5000, 'x') + "\nshort\n", {std::string(5000, 'x'), "short"}, 5000},
  };
  for (const auto& c : cases) {
    const TTextRows rows(c.text);
    EXPECT_EQ(RowsOf(rows), c.rows) << "[" << c.text << "]";
    EXPECT_EQ(rows.WidestColumns(), c.widest) << "[" << c.text << "]";
  }
}

TEST(TextRows, RowsFoundInAnyOrderFarFromTheirCheckpoints) {
  // 1000 rows of different lengths: every 64th row's start is kept; the others are found from
  // there, forwards and backwards, and by position.
  std::string text;
  // Starts are noted while the text is built, which gives expected values that do not depend on
  // the class under test.
  std::vector<std::size_t> starts;
  for (int i = 0; i < 1000; ++i) {
    starts.push_back(text.size());
    text += std::string(std::size_t(i % 7), 'x') + std::to_string(i) + "\n";
  }
  const TTextRows rows(text);
  ASSERT_EQ(rows.Count(), 1000u);
  // The jumps go both ways and hit both sides of multiples of 64, such as 63 and 64 or 639 and
  // 640. Row 999 has 999 % 7 = 5 x's and three digits, so it ends 8 bytes after its start.
  for (const std::size_t row : {999, 0, 63, 64, 65, 500, 127, 128, 1, 998, 640, 639}) {
    EXPECT_EQ(rows.Start(row), starts[row]) << row;
    EXPECT_EQ(rows.End(row), starts[row] + std::size_t(row % 7) + std::to_string(row).size())
        << row;
    EXPECT_EQ(rows.RowAt(starts[row]), row);
    EXPECT_EQ(rows.RowAt(rows.End(row)), row) << "a row's LF belongs to it";
  }
  // A position past the end gives the last row.
  EXPECT_EQ(rows.RowAt(text.size() + 10), 999u);
}

TEST(TextRows, ManyEmptyLinesCostLittle) {
  // Each LF ends one row and the last starts none, so rows and bytes are equal in number.
  const std::string text(std::size_t{4} << 20, '\n');
  const TTextRows rows(text);
  EXPECT_EQ(rows.Count(), text.size());
  EXPECT_EQ(rows.WidestColumns(), 0u);
  EXPECT_EQ(rows.Start(rows.Count() - 1), text.size() - 1);
}

TEST(Columns, TabsAndCharactersInFixedWidth) {
  const std::string ae = "\xC3\xA4";
  // A column inside a tab gives the tab's own byte: in "a\tb" column 5 gives byte 1, and column 8
  // gives byte 2. A column past the end gives the row's length.
  const struct {
    std::string row;
    std::size_t column;  // asked of ByteOfColumn
    std::size_t byte;
  } cases[] = {
      {"abc", 0, 0},    {"abc", 2, 2},    {"abc", 3, 3},  {"abc", 99, 3},
      {ae + "b", 1, 2}, {"a\tb", 1, 1},   {"a\tb", 5, 1}, {"a\tb", 8, 2},
      {"\t\tx", 15, 1}, {"\t\tx", 16, 2}, {"", 0, 0},     {ae + ae + "x", 2, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ByteOfColumn(c.row, c.column), c.byte) << "[" << c.row << "] " << c.column;
    // The way back may land further left, as column 5 gives byte 1, which starts at column 1.
    EXPECT_LE(ColumnOfByte(c.row, c.byte), c.column) << "[" << c.row << "] " << c.column;
  }
  EXPECT_EQ(Columns("a\tb" + ae), 10u);
  EXPECT_EQ(CharacterCount("a" + ae + "b"), 3u);
  EXPECT_EQ(ByteOfCharacter("a" + ae + "b", 2), 3u);
  // Asking past the last character gives the length in bytes.
  EXPECT_EQ(ByteOfCharacter("a" + ae + "b", 9), 4u);
}

}  // namespace
}  // namespace core
