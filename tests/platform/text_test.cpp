#include "platform/core/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, Utf8ToUtf16Cases) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"abc", u"abc"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE4\xB8\xAD", u"\u4E2D"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // surrogate pair
      {"a\xFFz", u"a\uFFFDz"},              // stray byte
      {"a\xE4\xB8", u"a\uFFFD"},            // cut-off sequence at the end
      {"\xC0\xAF", u"\uFFFD\uFFFD"},        // overlong lead byte
      {"\xED\xA0\x80", u"\uFFFD"},          // encoded surrogate
      {"\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::Utf8ToUtf16(c.in), c.out) << c.in;
}

TEST(Text, RoundTripAndLoneSurrogate) {
  std::u16string text = u"x\u4E2D\U0001F600";
  EXPECT_EQ(platform::Utf8ToUtf16(platform::Utf16ToUtf8(text)), text);
  EXPECT_EQ(platform::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Text, SimpleLowerCaseBeyondAscii) {
  EXPECT_EQ(platform::LowerCase(u"AZ\u00C4\u00D6\u00DE\u00DF\u0178\u0130"),
            u"az\u00E4\u00F6\u00FE\u00DF\u00FF\u0069");  // Latin-1, Ÿ, dotted İ
  EXPECT_EQ(platform::LowerCase(u"\u0391\u03A9\u03AA\u03C9"),
            u"\u03B1\u03C9\u03CA\u03C9");  // Greek
  EXPECT_EQ(platform::LowerCase(u"\u0401\u0416\u042F\u0460"),
            u"\u0451\u0436\u044F\u0461");  // Cyrillic
  EXPECT_EQ(platform::LowerCase(u"\uFF21\u2160\u4E2D1"),
            u"\uFF41\u2170\u4E2D1");  // full-width, numerals
}

TEST(Text, FoldCaseUtf8KeepsWhatIsNotUtf8) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Stra\xC3\x9F"
       "E",
       "stra\xC3\x9F"
       "e"},
      {"\xCE\xA9mega", "\xCF\x89mega"},            // Ω to ω
      {"\xC8\xBA", "\xE2\xB1\xA5"},                // Ⱥ to ⱥ grows a byte
      {"\xE2\x84\xAA\xC4\xB0", "ki"},              // Kelvin sign and dotted capital I fold to ASCII
      {"A\xFF\xC3", "a\xFF\xC3"},                  // stray and cut-off bytes stay
      {"\xE0\x80\x80Z", "\xE0\x80\x80z"},          // overlong: kept
      {"\xF0\x9F\x98\x80X", "\xF0\x9F\x98\x80x"},  // beyond the BMP: kept
      {"@AZ[`az{F00.Bin", "@az[`az{f00.bin"},      // all ASCII: the letters alone
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::FoldCaseUtf8(c.in), c.out) << c.in;
}

}  // namespace
