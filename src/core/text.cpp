/*
 * Trims and unquotes values and compares text byte by byte, without a locale. Both forms of
 * StripQuotes share one helper that only narrows a view, so the rules for quotes stand in one
 * place.
 */
#include "text.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace core {

bool IsBlankByte(unsigned char c) {
  // Unsigned, so that UTF-8 bytes from 128 up, negative in a signed char, are not blank.
  return c <= 32;
}

std::string_view TrimBlanks(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlankByte(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && IsBlankByte(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::size_t FirstNonBlank(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlankByte(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

std::size_t LastNonBlank(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && IsBlankByte(static_cast<unsigned char>(text[end - 1]))) --end;
  return end == 0 ? std::string_view::npos : end - 1;
}

namespace {
std::string_view QuotesStripped(std::string_view text) {
  text = TrimBlanks(text);
  // A lone quote leaves nothing, hence the empty check below: size() - 1 would wrap to npos and
  // match a failed find. From "a"b" only the first quote goes.
  if (text.starts_with('"')) text.remove_prefix(1);
  // Blanks inside the quotes are kept: trimming happened before.
  if (!text.empty() && text.find('"') == text.size() - 1) text.remove_suffix(1);
  return text;
}
}  // namespace

std::string StripQuotes(std::string_view text) {
  return std::string(QuotesStripped(text));
}

std::string StripQuotes(std::string&& text) {
  const std::string_view kept = QuotesStripped(text);
  // Taken before any erase, while the view still matches the string. The tail goes first, since
  // erasing the front would shift its position.
  const auto begin = static_cast<std::size_t>(kept.data() - text.data());
  text.erase(begin + kept.size());
  text.erase(0, begin);
  return std::move(text);
}

namespace {
char LowerAsciiChar(char c) {
  // Bytes of multi-byte UTF-8 characters fall outside A to Z, whether char is signed or not.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}
}  // namespace

std::string LowerAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = LowerAsciiChar(c);
  return result;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAsciiChar(a[i]) != LowerAsciiChar(b[i])) return false;
  }
  return true;
}

}  // namespace core
