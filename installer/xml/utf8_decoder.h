// utf8_decoder.h - UTF-8 to UTF-16 for document loads, fast on ASCII runs.
#pragma once

#include <string>
#include <string_view>

namespace installer {

// Replaces `out` with the UTF-16 form of `in`, with the same rules as platform::Utf8ToUtf16:
// every invalid or cut-off sequence becomes one U+FFFD, 4-byte sequences become surrogate pairs.
void DecodeUtf8(std::string_view in, std::u16string& out);

// Appends the UTF-16 form of one part of a longer input to `out`. Unless `final`, a sequence
// cut off at the end of the part is left undecoded; returns the bytes consumed, and the caller
// puts the rest in front of the next part.
size_t AppendUtf8(std::string_view in, bool final, std::u16string& out);

}  // namespace installer
