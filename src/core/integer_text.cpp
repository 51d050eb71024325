#include "integer_text.h"

#include <cstddef>
#include <limits>

namespace core {

namespace {

constexpr std::size_t kMaxIntegerTextLength = 255;

// Value of `c` as a digit of `base`, or -1.
int DigitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  }
  return value < base ? value : -1;
}

}  // namespace

std::optional<std::int32_t> ParseInteger(std::string_view text) {
  if (text.size() > kMaxIntegerTextLength) return std::nullopt;

  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }

  int base = 10;
  std::string_view rest = text.substr(pos);
  if (rest.starts_with("0x") || rest.starts_with("0X")) {
    base = 16;
    pos += 2;
  } else if (!rest.empty()) {
    switch (rest.front()) {
      case '$':
      case 'x':
      case 'X':
        base = 16;
        ++pos;
        break;
      case '%':
        base = 2;
        ++pos;
        break;
      case '&':
        base = 8;
        ++pos;
        break;
      default:
        break;
    }
  }
  if (pos == text.size()) return std::nullopt;  // no digit at all

  // Decimal must fit the signed range; the other bases may use all 32 bits as a bit pattern.
  const std::uint64_t limit =
      base != 10 ? std::numeric_limits<std::uint32_t>::max()
                 : (negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1);
  std::uint64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    const int digit = DigitValue(text[pos], base);
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    if (magnitude > limit) return std::nullopt;
  }

  // A sign in front of a bit pattern negates it modulo 2^32: "-$FFFFFFEC" is 20.
  std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  return static_cast<std::int32_t>(bits);
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback) {
  return ParseInteger(text).value_or(fallback);
}

}  // namespace core
