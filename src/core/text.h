#pragma once

#include <string>
#include <string_view>

namespace core {

// Bytes 0 to 32 count as blank for trimming, as in the settings file.
bool IsBlankByte(unsigned char c);
std::string_view TrimBlanks(std::string_view text);

// Trims blanks, then drops one leading double quote, then one trailing double quote when it
// is the first double quote left.
std::string StripQuotes(std::string_view text);

// Only A to Z are changed; every other byte stays.
std::string LowerAscii(std::string_view text);
bool SameTextAscii(std::string_view a, std::string_view b);

}  // namespace core
