#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace core {

// The rows of a text as a view shows them: one per line, split at LF, without wrapping. A LF at
// the very end starts no row of its own; an empty text is one empty row. Made for outputs of
// megabytes: it keeps the start of every 64th row only and finds the others from there, so
// 16 MiB of empty lines cost 1 MiB, and one pass over the text finds its widest row.
class TTextRows {
 public:
  explicit TTextRows(std::string_view text);

  std::size_t Count() const { return count_; }
  // Byte positions: where `row` starts, and where it ends, without its LF.
  std::size_t Start(std::size_t row) const;
  std::size_t End(std::size_t row) const;
  std::string_view Row(std::size_t row) const;
  // The row that holds byte position `at` (a row's LF belongs to it); the last row for any
  // position at or past the end.
  std::size_t RowAt(std::size_t at) const;
  // Columns of the widest row (see Columns).
  std::size_t WidestColumns() const { return widest_; }

 private:
  static constexpr std::size_t kStride = 64;
  std::string_view text_;
  std::vector<std::uint32_t> checkpoints_;  // the start of rows 0, 64, 128, ...
  std::size_t count_ = 0;
  std::size_t widest_ = 0;
  // The last row found, for the next one nearby: drawing and selecting go row by row.
  mutable std::size_t cached_row_ = 0;
  mutable std::size_t cached_start_ = 0;
};

// Columns that a row takes in a fixed-width font: one per character, a tab up to the next stop
// of 8. Characters are counted as UTF-8 lead bytes; a character shown wider counts as one.
std::size_t Columns(std::string_view row);
// The byte position in `row` of the character that starts at or covers `column`; the row's
// size for a column past its end.
std::size_t ByteOfColumn(std::string_view row, std::size_t column);
// The column where the character at byte position `at` of `row` starts.
std::size_t ColumnOfByte(std::string_view row, std::size_t at);

// Positions counted in characters, as assistive tools count them, over valid UTF-8 (counted
// with CharacterCount of display_text.h): the byte position of character `characters`, or the
// size past the end.
std::size_t ByteOfCharacter(std::string_view text, std::size_t characters);

}  // namespace core
