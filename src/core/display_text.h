#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

// Every line break of a message (CR, LF, CRLF or LF CR) becomes one LF.
std::string NormalizeLineBreaks(std::string_view text);

// Text safe to hand to the toolkit: invalid UTF-8 bytes and NUL bytes become U+FFFD.
std::string ToValidUtf8(std::string_view text);

// Breaks lines of more than `max_characters` characters of valid UTF-8 into pieces of that many:
// text views lay out a very long line slowly.
std::string BreakLongLines(std::string_view text, std::size_t max_characters);

}  // namespace core
