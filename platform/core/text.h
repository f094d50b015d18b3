// text.h - conversions between the programs' UTF-16 text and the host's UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Invalid UTF-8 becomes U+FFFD; 4-byte sequences become surrogate pairs.
std::u16string Utf8ToUtf16(std::string_view utf8);

// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace platform
