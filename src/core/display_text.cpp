#include "display_text.h"

#include "big_string.h"

namespace core {

std::string NormalizeLineBreaks(std::string_view text) {
  std::string result = StringWithCapacity(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // The other break character right behind belongs to the same break.
      const char partner = c == '\r' ? '\n' : '\r';
      if (i + 1 < text.size() && text[i + 1] == partner) ++i;
      result += '\n';
    } else {
      result += c;
    }
  }
  return result;
}

namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0 when its first byte is not
// the start of one (stray continuation, overlong form, surrogate, beyond U+10FFFF, truncated).
std::size_t ValidSequenceLength(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto in = [&](std::size_t i, unsigned lo, unsigned hi) {
    return i < s.size() && byte(i) >= lo && byte(i) <= hi;
  };
  const unsigned b0 = byte(0);
  if (b0 >= 0x01 && b0 <= 0x7F) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;  // E0 80..9F would be overlong
    const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;  // ED A0..BF would be a surrogate
    return in(1, lo, hi) && in(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;  // F0 80..8F would be overlong
    const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;  // F4 90.. would be beyond U+10FFFF
    return in(1, lo, hi) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

}  // namespace

std::string ToValidUtf8(std::string_view text) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string result = StringWithCapacity(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Copy runs of plain ASCII in one go; they are the bulk of command output.
    std::size_t j = i;
    while (j < text.size() && static_cast<unsigned char>(text[j]) - 1u < 0x7Fu) ++j;
    result.append(text.data() + i, j - i);
    i = j;
    if (i == text.size()) break;
    const std::size_t length = ValidSequenceLength(text.substr(i));
    if (length == 0) {
      result += kReplacement;  // one replacement per bad byte
      ++i;
    } else {
      result.append(text.data() + i, length);
      i += length;
    }
  }
  return result;
}

std::string BreakLongLines(std::string_view text, std::size_t max_characters) {
  if (max_characters == 0) return std::string(text);
  std::string result = StringWithCapacity(text.size() + text.size() / max_characters);
  std::size_t characters = 0;
  for (const char c : text) {
    const bool starts_character = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (c == '\n') {
      characters = 0;
    } else if (starts_character) {
      if (characters == max_characters) {
        result += '\n';
        characters = 0;
      }
      ++characters;
    }
    result += c;
  }
  return result;
}

}  // namespace core
