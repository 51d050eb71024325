// The settings integer form: ParseInteger against a reading built on the C library's own
// conversions, and every 32-bit value read back from its decimal and hexadecimal texts.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "integer_text.h"

namespace {

bool IsDigitOf(char c, int base) {
  // The place in the table is the digit's value, so 8 is found at 8 and refused for base 8; adding
  // 32 makes A to F lower case.
  const std::size_t found =
      std::string_view("0123456789abcdef").find(c >= 'A' && c <= 'F' ? c + 32 : c);
  return found != std::string_view::npos && found < static_cast<std::size_t>(base);
}

std::optional<std::int32_t> Reference(const std::string& text) {
  if (text.size() > 255) return std::nullopt;
  std::size_t pos = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) pos = 1;
  int base = 10;
  if (text.compare(pos, 2, "0x") == 0 || text.compare(pos, 2, "0X") == 0) {
    base = 16;
    pos += 2;
  } else if (pos < text.size() && std::string_view("$xX").find(text[pos]) != std::string::npos) {
    base = 16;
    ++pos;
  } else if (pos < text.size() && text[pos] == '%') {
    base = 2;
    ++pos;
  } else if (pos < text.size() && text[pos] == '&') {
    base = 8;
    ++pos;
  }
  const std::string digits = text.substr(pos);
  // A sign or a prefix alone is no number.
  if (digits.empty()) return std::nullopt;
  // strtoull would skip blanks, take a second sign or 0x and stop quietly at a bad character.
  // Checking every character first refuses $0x1F and 12a.
  for (char c : digits) {
    if (!IsDigitOf(c, base)) return std::nullopt;
  }
  // strtoull leaves errno alone on success, so an old ERANGE would refuse a good number.
  errno = 0;
  const unsigned long long magnitude = std::strtoull(digits.c_str(), nullptr, base);
  if (errno == ERANGE) return std::nullopt;
  if (base == 10) {
    // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not.
    if (magnitude > (negative ? 2147483648ull : 2147483647ull)) return std::nullopt;
    return static_cast<std::int32_t>(negative ? -static_cast<long long>(magnitude)
                                              : static_cast<long long>(magnitude));
  }
  // Prefixed forms give a 32-bit pattern, not a signed range: $FFFFFFFF reads as -1 and -$FFFFFFFF
  // as 1.
  if (magnitude > 0xFFFFFFFFull) return std::nullopt;
  const std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
  return static_cast<std::int32_t>(negative ? 0u - bits : bits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(AsText(data, size));
  const std::optional<std::int32_t> value = core::ParseInteger(text);
  FUZZ_CHECK(value == Reference(text));
  FUZZ_CHECK(core::StrToIntDef(text, 12345) == value.value_or(12345));

  if (size >= 4) {
    std::int32_t number;
    std::memcpy(&number, data, sizeof number);
    FUZZ_CHECK(core::ParseInteger(std::to_string(number)) == number);
    char hex[16];
    // %X prints the 32 bits unsigned, so -1 goes out as $FFFFFFFF and must come back as -1.
    std::snprintf(hex, sizeof hex, "$%X", static_cast<unsigned>(number));
    FUZZ_CHECK(core::ParseInteger(hex) == number);
  }
  return 0;
}
