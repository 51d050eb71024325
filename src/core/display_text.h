#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

// Every line break of a message (CR, LF, CRLF or LF CR) becomes one LF.
std::string NormalizeLineBreaks(std::string_view text);

// Text safe to hand to the toolkit: invalid UTF-8 bytes and NUL bytes become U+FFFD.
std::string ToValidUtf8(std::string_view text);
// The same, without a copy when the text is valid already.
std::string ToValidUtf8(std::string&& text);

}  // namespace core
