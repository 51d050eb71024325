#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace core {

// Reads a settings integer: at most 255 bytes, an optional sign, an optional base prefix
// ("$", "x", "X", "0x", "0X" hexadecimal, "%" binary, "&" octal) and one or more digits,
// nothing else. Hexadecimal, binary and octal numbers of up to 32 bits are two's-complement
// bit patterns ("$FFFFFFEC" is -20). Anything else, or a value that does not fit, is no number.
std::optional<std::int32_t> ParseInteger(std::string_view text);

// ParseInteger, or `fallback` when the text is no number.
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback);

}  // namespace core
