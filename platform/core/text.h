// text.h - conversions between the programs' UTF-16 text and the host's UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Invalid UTF-8 becomes U+FFFD; 4-byte sequences become surrogate pairs.
std::u16string Utf8ToUtf16(std::string_view utf8);

// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// Simple (one-to-one) Unicode lower-case mapping of one UTF-16 unit, as the device lower-cases:
// 'A' gives 'a', U+00C4 gives U+00E4, U+0416 gives U+0436; units without a lower case stay.
char16_t ToLowerSimple(char16_t unit);
std::u16string LowerCase(std::u16string_view text);

// The same mapping over UTF-8 text, for comparing names ignoring case. Bytes that are not
// UTF-8 are kept as they are.
std::string FoldCaseUtf8(std::string_view name);

}  // namespace platform
