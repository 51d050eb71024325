#include "string_list.h"

#include <gtest/gtest.h>

#include <string>

namespace core {
namespace {

TEST(StringList, LinesAndText) {
  const struct {
    std::string bytes;
    std::string text;
    std::size_t count;
  } cases[] = {
      {"", "", 0},
      {"a", "a\n", 1},
      {"a\n", "a\n", 1},
      {"a\r\nb\rc", "a\nb\nc\n", 3},
      {"a\n\rb", "a\n\nb\n", 3},  // LF CR is two breaks
      {"\n", "\n", 1},
      {"\r\n", "\n", 1},
      {"\r", "\n", 1},
      {"\n\r", "\n\n", 2},
      {"\r\r\n\n", "\n\n\n", 3},
      {"a\r\n\r\nb\r\n", "a\n\nb\n", 3},
      {std::string("x\0y\tz", 5), std::string("x\0y\tz\n", 6), 1},
  };
  for (const auto& c : cases) {
    TStringList list;
    list.LoadFromStream(c.bytes);
    EXPECT_EQ(list.Text(), c.text) << "bytes: [" << c.bytes << "]";
    EXPECT_EQ(list.Count(), c.count) << "bytes: [" << c.bytes << "]";
    // Taken over, the bytes become the text in place.
    TStringList taken;
    taken.LoadFromStream(std::string(c.bytes));
    EXPECT_EQ(taken.TakeText(), c.text) << "bytes: [" << c.bytes << "]";
    EXPECT_EQ(taken.Text(), "");
  }
}

TEST(StringList, TakenOverOutputIsNeverCopied) {
  // Megabytes of output with a byte of room, as the runner leaves it: loading and taking the
  // text keep its buffer.
  std::string output;
  output.reserve((std::size_t{1} << 20) + 1);
  for (int i = 0; i < 1 << 16; ++i) output += "line\r\nnext\r\r\n";
  const char* buffer = output.data();
  TStringList list;
  list.LoadFromStream(std::move(output));
  const std::string text = list.TakeText();
  EXPECT_EQ(text.data(), buffer);
  EXPECT_EQ(text.substr(0, 16), "line\nnext\n\nline\n");
}

TEST(StringList, LoadingReplacesAndManyEmptyLinesStayCompact) {
  TStringList list;
  list.LoadFromStream("old\nlines\n");
  const std::string empty_lines(std::size_t{16} << 20, '\n');
  list.LoadFromStream(empty_lines);
  EXPECT_EQ(list.Count(), empty_lines.size());
  EXPECT_EQ(list.Text(), empty_lines);
  list.LoadFromStream("");
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.Text(), "");
}

}  // namespace
}  // namespace core
