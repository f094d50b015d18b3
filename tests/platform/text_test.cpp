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

}  // namespace
