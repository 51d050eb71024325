#include "text_rows.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "display_text.h"

namespace core {

namespace {

bool IsLead(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

constexpr std::size_t kTabStop = 8;

std::size_t Advance(std::size_t column, char c) {
  return c == '\t' ? (column / kTabStop + 1) * kTabStop : column + 1;
}

}  // namespace

TTextRows::TTextRows(std::string_view text) : text_(text) {
  // Positions are kept in 32 bits; the runner keeps far less than 4 GiB.
  text_ = text.substr(0, std::numeric_limits<std::uint32_t>::max() - 1);
  const char* const s = text_.data();
  const std::size_t n = text_.size();
  std::size_t pos = 0;
  do {
    if (count_ % kStride == 0) checkpoints_.push_back(std::uint32_t(pos));
    ++count_;
    const char* lf = static_cast<const char*>(std::memchr(s + pos, '\n', n - pos));
    const std::size_t end = lf != nullptr ? std::size_t(lf - s) : n;
    // Only a row that may be the widest is counted through: its bytes are at least its
    // characters, and a tab adds at most a stop's worth.
    if (end - pos > widest_ / kTabStop)
      widest_ = std::max(widest_, Columns(text_.substr(pos, end - pos)));
    pos = end + 1;
  } while (pos < n);
}

std::size_t TTextRows::Start(std::size_t row) const {
  row = std::min(row, count_ - 1);
  std::size_t from_row = row / kStride * kStride;
  std::size_t pos = checkpoints_[row / kStride];
  if (cached_row_ <= row && cached_row_ > from_row) {
    from_row = cached_row_;
    pos = cached_start_;
  }
  for (; from_row < row; ++from_row)
    pos = std::size_t(
              static_cast<const char*>(std::memchr(text_.data() + pos, '\n', text_.size() - pos)) -
              text_.data()) +
          1;
  cached_row_ = row;
  cached_start_ = pos;
  return pos;
}

std::size_t TTextRows::End(std::size_t row) const {
  const std::size_t start = Start(row);
  const void* lf = std::memchr(text_.data() + start, '\n', text_.size() - start);
  return lf != nullptr ? std::size_t(static_cast<const char*>(lf) - text_.data()) : text_.size();
}

std::string_view TTextRows::Row(std::size_t row) const {
  const std::size_t start = Start(row);
  return text_.substr(start, End(row) - start);
}

std::size_t TTextRows::RowAt(std::size_t at) const {
  at = std::min(at, text_.size());
  // The last checkpoint at or before `at`, then row by row.
  const auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), at);
  std::size_t row = std::size_t(after - checkpoints_.begin() - 1) * kStride;
  std::size_t pos = checkpoints_[row / kStride];
  while (row + 1 < count_) {
    const void* lf = std::memchr(text_.data() + pos, '\n', text_.size() - pos);
    const std::size_t next = std::size_t(static_cast<const char*>(lf) - text_.data()) + 1;
    if (next > at) break;
    pos = next;
    ++row;
  }
  return row;
}

std::size_t Columns(std::string_view row) {
  // Without a tab, a row's columns are its characters: a count the compiler does many at a time.
  if (std::memchr(row.data(), '\t', row.size()) == nullptr) return CharacterCount(row);
  std::size_t column = 0;
  for (char c : row)
    if (IsLead(c)) column = Advance(column, c);
  return column;
}

std::size_t ByteOfColumn(std::string_view row, std::size_t column) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (!IsLead(row[i])) continue;
    const std::size_t next = Advance(at, row[i]);
    if (next > column) return i;
    at = next;
  }
  return row.size();
}

std::size_t ColumnOfByte(std::string_view row, std::size_t at) {
  return Columns(row.substr(0, std::min(at, row.size())));
}

std::size_t ByteOfCharacter(std::string_view text, std::size_t characters) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!IsLead(text[i])) continue;
    if (seen == characters) return i;
    ++seen;
  }
  return text.size();
}

}  // namespace core
