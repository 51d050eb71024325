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

// The most characters that a caption or a window title can show on one line: a screen 8192
// pixels wide at 2 pixels a character. The toolkit lays out every character it is given, also
// those far beyond the window's edge, at about 25 bytes each: a value of millions of characters
// would cost hundreds of MiB.
inline constexpr std::size_t kShownCharacters = 4096;

// The start of `text` that a screen can show: at most `max_characters` characters, cut between
// whole UTF-8 characters. A byte that is no part of one counts as one character, as it is shown
// as one U+FFFD.
std::string_view ShownPart(std::string_view text, std::size_t max_characters = kShownCharacters);
// The characters of `text`, counted as ShownPart counts them.
std::size_t CharacterCount(std::string_view text);

}  // namespace core
