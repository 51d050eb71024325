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
// Makes `text` valid UTF-8 as ToValidUtf8 does, of at most `limit` bytes: cut after the last
// whole character that fits. Each bad byte takes three bytes as U+FFFD, so the limit bounds the
// copy that a text full of them needs. Returns how many bytes of the given text were cut off.
std::size_t ToValidUtf8Within(std::string& text, std::size_t limit);

}  // namespace core
