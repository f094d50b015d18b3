// Command-line numbers shared by the tools: decimal or 0x, whole text only, range checked.
#include "platform/core/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace platform {
namespace {

TEST(NumberTextTest, UnsignedAcceptsDecimalAndHexWithinRange) {
  struct Case {
    const char* text;
    uint64_t max;
    std::optional<uint64_t> expected;
  };
  // A max of kAll adds no bound of its own, so only 64-bit overflow can reject a number.
  constexpr auto kAll = std::numeric_limits<uint64_t>::max();
  const Case cases[] = {
      {"0", kAll, 0},
      {"65535", 0xFFFF, 65535},
      {"65536", 0xFFFF, std::nullopt},
      {"0x1b", kAll, 0x1B},
      {"0XFF", 0xFF, 255},
      {"0x100", 0xFF, std::nullopt},
      {"18446744073709551615", kAll, kAll},
      {"18446744073709551616", kAll, std::nullopt},  // overflows
      {"", kAll, std::nullopt},
      {"0x", kAll, std::nullopt},
      {"-1", kAll, std::nullopt},
      {"+1", kAll, std::nullopt},
      {"0x-1", kAll, std::nullopt},
      {" 1", kAll, std::nullopt},
      {"12a", kAll, std::nullopt},
      {"1f", kAll, std::nullopt},  // hex digits need the prefix
  };
  // Each case is checked on its own: "0x100" is 256, above the max 255, so it is refused, and "1f"
  // without the prefix is not decimal.
  for (const Case& c : cases) EXPECT_EQ(ParseUnsigned(c.text, c.max), c.expected) << c.text;
}

TEST(NumberTextTest, SignedHandlesBothEndsOfTheRange) {
  constexpr auto kMin = std::numeric_limits<int64_t>::min();
  constexpr auto kMax = std::numeric_limits<int64_t>::max();
  // Both bounds are inclusive: INT32_MIN parses, while one below the minimum or one above the
  // maximum does not.
  EXPECT_EQ(ParseSigned("-2147483648", INT32_MIN, INT32_MAX), INT32_MIN);
  EXPECT_EQ(ParseSigned("-2147483649", INT32_MIN, INT32_MAX), std::nullopt);
  EXPECT_EQ(ParseSigned("2147483648", INT32_MIN, INT32_MAX), std::nullopt);
  // The sign goes before the 0x prefix, so "-0x10" is -16.
  EXPECT_EQ(ParseSigned("-0x10", -100, 100), -16);
  // The int64 minimum parses only with its minus sign, since its magnitude 9223372036854775808 is
  // one past the maximum.
  EXPECT_EQ(ParseSigned("-9223372036854775808", kMin, kMax), kMin);
  EXPECT_EQ(ParseSigned("-9223372036854775809", kMin, kMax), std::nullopt);
  EXPECT_EQ(ParseSigned("9223372036854775808", kMin, kMax), std::nullopt);
  EXPECT_EQ(ParseSigned("--1", kMin, kMax), std::nullopt);
  EXPECT_EQ(ParseSigned("-", kMin, kMax), std::nullopt);
}

}  // namespace
}  // namespace platform
