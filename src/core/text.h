#pragma once

#include <string>
#include <string_view>

namespace core {

// Bytes 0 to 32 count as blank for trimming, as in the settings file.
bool IsBlankByte(unsigned char c);
std::string_view TrimBlanks(std::string_view text);
// Where the first byte that is not blank lies, or the text's size; where the last one lies, or
// npos.
std::size_t FirstNonBlank(std::string_view text);
std::size_t LastNonBlank(std::string_view text);

// Trims blanks, then drops one leading double quote, then one trailing double quote when it
// is the first double quote left.
std::string StripQuotes(std::string_view text);
// The same in place: a value of megabytes is not copied.
std::string StripQuotes(std::string&& text);

// Only A to Z are changed; every other byte stays.
std::string LowerAscii(std::string_view text);
bool SameTextAscii(std::string_view a, std::string_view b);

}  // namespace core
