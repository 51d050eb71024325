/*
 * Fixes which texts count as a signed 32-bit integer and which value they give. Tables of texts
 * run through ParseInteger, where an empty optional means no number; the last test covers
 * StrToIntDef, which puts a caller's value in that place. Decimal is held to the signed range,
 * while hexadecimal, binary and octal texts may fill 32 bits and are read as a bit pattern.
 */
#include "integer_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace core {
namespace {

struct IntegerCase {
  std::string text;
  std::optional<std::int32_t> expected;
};

TEST(ParseInteger, AcceptsEveryPrefixAndSign) {
  const IntegerCase cases[] = {
      {"5", 5},          {"+5", 5},    {"-20", -20},  {"0", 0},       {"-0", 0},
      {"+0", 0},         {"007", 7},   {"$1F", 31},   {"$1f", 31},    {"x1F", 31},
      {"X1f", 31},       {"0x1f", 31}, {"0X1F", 31},  {"-0x14", -20}, {"+$14", 20},
      {"-$14", -20},     {"%101", 5},  {"-%101", -5}, {"&17", 15},    {"-&17", -15},
      {"$00000014", 20}, {"0x0", 0},   {"x0", 0},     {"%0", 0},      {"&0", 0},
  };
  for (const IntegerCase& c : cases) {
    EXPECT_EQ(ParseInteger(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(ParseInteger, TakesWideBasesAsThirtyTwoBitPatterns) {
  // $FFFFFFEC is 4294967276, which is 2^32 - 20 and so reads as -20. The minimum is spelled
  // -2147483647 - 1 because 2147483648 does not fit an int literal.
  const IntegerCase cases[] = {
      {"$FFFFFFEC", -20},
      {"$ffffffff", -1},
      {"$7FFFFFFF", 2147483647},
      {"$80000000", -2147483647 - 1},
      {"0x000000000000FFFFFFFF", -1},  // leading zeros are not significant bits
      {"%" + std::string(32, '1'), -1},
      {"%1" + std::string(31, '0'), -2147483647 - 1},
      {"&37777777777", -1},
      {"&20000000000", -2147483647 - 1},
      // A sign negates the pattern modulo 2^32.
      {"-$FFFFFFEC", 20},
      {"-$80000000", -2147483647 - 1},
      // More than 32 significant bits.
      {"$100000000", std::nullopt},
      {"%1" + std::string(32, '0'), std::nullopt},
      {"&40000000000", std::nullopt},
      {"0x" + std::string(100, 'F'), std::nullopt},
  };
  for (const IntegerCase& c : cases) {
    EXPECT_EQ(ParseInteger(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(ParseInteger, DecimalMustFitSignedThirtyTwoBits) {
  // The sign takes part in the range check: 2147483648 is refused, yet the same digits after a
  // minus give the minimum. Leading zeros do not count towards the size.
  const IntegerCase cases[] = {
      {"2147483647", 2147483647},
      {"+2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"4294967276", std::nullopt},  // the bit pattern of -20 only counts in the other bases
      {"99999999999999999999999", std::nullopt},
      {"000000000000000000000000000002147483647", 2147483647},
  };
  for (const IntegerCase& c : cases) {
    EXPECT_EQ(ParseInteger(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(ParseInteger, RejectsAnythingElse) {
  const std::string rejected[] = {
      "",    "5px",   "5 ; links", "true", "false", "1.0", "- 5", "\"5\"",   " 5",    "5 ",   "+",
      "-",   "$",     "x",         "X",    "0x",    "0X",  "%",   "&",       "+0x",   "-$",   "--5",
      "+-5", "$-14",  "0x$1",      "$$1",  "%102",  "&8",  "$G",  "1e3",     "0b101", "x0x1", "5\t",
      "12a", "1,000", "#5",        "5-",   "0xx1",  "&-1", "+%",  "\xC2\xB9"};
  for (const std::string& text : rejected) {
    EXPECT_EQ(ParseInteger(text), std::nullopt) << '"' << text << '"';
  }
  // The explicit length keeps the NUL byte in the text; built from the bare literal it would be
  // "5", which is accepted.
  EXPECT_EQ(ParseInteger(std::string("5\0", 2)), std::nullopt);
}

TEST(ParseInteger, LimitsTheTextTo255Bytes) {
  // 254 zeros and the 7 make 255 bytes, the longest text accepted. A sign uses up one of them,
  // hence 253 zeros below.
  const std::string longest = std::string(254, '0') + "7";
  EXPECT_EQ(ParseInteger(longest), 7);
  EXPECT_EQ(ParseInteger("-" + std::string(253, '0') + "7"), -7);
  EXPECT_EQ(ParseInteger("0" + longest), std::nullopt);
}

TEST(StrToIntDef, GivesTheFallbackOnlyForNoNumber) {
  // The fallbacks differ from the parsed values, so a wrongly used fallback shows; "0" in
  // particular must give 0 and not 99.
  EXPECT_EQ(StrToIntDef("$14", -20), 20);
  EXPECT_EQ(StrToIntDef("0", 99), 0);
  EXPECT_EQ(StrToIntDef("", -20), -20);
  EXPECT_EQ(StrToIntDef("abc", 7), 7);
}

}  // namespace
}  // namespace core
