#include "display_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace core {

std::string NormalizeLineBreaks(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  // Runs without a CR are copied whole: their LFs are breaks already. A CR right after such a
  // LF belongs to it; any other CR becomes a LF and takes a LF right behind it along.
  const char* const s = text.data();
  const std::size_t n = text.size();
  std::size_t pos = 0;
  while (pos < n) {
    const char* cr = static_cast<const char*>(std::memchr(s + pos, '\r', n - pos));
    const std::size_t stop = cr != nullptr ? std::size_t(cr - s) : n;
    result.append(s + pos, stop - pos);
    if (cr == nullptr) break;
    const bool after_own_lf = stop > pos && s[stop - 1] == '\n';
    pos = stop + 1;
    if (after_own_lf) continue;
    result += '\n';
    if (pos < n && s[pos] == '\n') ++pos;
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

// The end of the run of bytes 1 to 127 that starts at `i`. Eight bytes at a time: a word is all
// such bytes when no byte has its high bit set and none is 0 (which borrows in the subtraction).
std::size_t AsciiRunEnd(std::string_view text, std::size_t i) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  while (i + 8 <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (((word | (word - kOnes)) & kHighBits) != 0) break;
    i += 8;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) - 1u < 0x7Fu) ++i;
  return i;
}

// Where the first byte lies that has to be replaced, or the size when there is none.
std::size_t FirstInvalid(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    i = AsciiRunEnd(text, i);
    if (i == text.size()) break;
    const std::size_t length = ValidSequenceLength(text.substr(i));
    if (length == 0) break;
    i += length;
  }
  return i;
}

// The text with each bad byte replaced, up to `limit` bytes of result; `taken` tells how much of
// the text went into it.
std::string Replaced(std::string_view text, std::size_t first_invalid,
                     std::size_t limit = std::string::npos, std::size_t* taken = nullptr) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string result;
  result.reserve(std::min(limit, text.size() + 2 * 16));
  std::size_t i = std::min(first_invalid, limit);
  result.append(text.data(), i);
  while (i < text.size()) {
    // Copy runs of plain ASCII in one go; they are the bulk of command output.
    const std::size_t room = limit - result.size();
    const std::size_t run_end = AsciiRunEnd(text, i);
    const std::size_t j = run_end - i > room ? i + room : run_end;
    result.append(text.data() + i, j - i);
    i = j;
    if (i == text.size() || result.size() == limit) break;
    const std::size_t length = ValidSequenceLength(text.substr(i));
    const std::size_t needed = length == 0 ? sizeof kReplacement - 1 : length;
    if (needed > limit - result.size()) break;
    if (length == 0) {
      result += kReplacement;  // one replacement per bad byte
      ++i;
    } else {
      result.append(text.data() + i, length);
      i += length;
    }
  }
  if (taken != nullptr) *taken = i;
  return result;
}

}  // namespace

std::string ToValidUtf8(std::string_view text) {
  const std::size_t first_invalid = FirstInvalid(text);
  if (first_invalid == text.size()) return std::string(text);
  return Replaced(text, first_invalid);
}

namespace {

// Where the character after the one at `i` begins.
std::size_t NextCharacter(std::string_view text, std::size_t i) {
  return i + std::max<std::size_t>(ValidSequenceLength(text.substr(i)), 1);
}

}  // namespace

std::string_view ShownPart(std::string_view text, std::size_t max_characters) {
  // No character is shorter than a byte.
  if (text.size() <= max_characters) return text;
  std::size_t end = 0;
  for (std::size_t count = 0; count < max_characters && end < text.size(); ++count)
    end = NextCharacter(text, end);
  return text.substr(0, end);
}

std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    const std::size_t ascii_end = AsciiRunEnd(text, i);
    if (ascii_end > i) {
      count += ascii_end - i - 1;
      i = ascii_end;
    } else {
      i = NextCharacter(text, i);
    }
  }
  return count;
}

std::string ToValidUtf8(std::string&& text) {
  const std::size_t first_invalid = FirstInvalid(text);
  if (first_invalid == text.size()) return std::move(text);
  return Replaced(text, first_invalid);
}

std::size_t ToValidUtf8Within(std::string& text, std::size_t limit) {
  const std::size_t size = text.size();
  const std::size_t first_invalid = FirstInvalid(text);
  if (first_invalid == size && size <= limit) return 0;
  if (first_invalid >= limit) {
    // Valid as far as it is kept: cut before the character that does not fit whole.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return size - cut;
  }
  std::size_t taken = 0;
  text = Replaced(text, first_invalid, limit, &taken);
  return size - taken;
}

}  // namespace core
