// scan_token.h - the scan position shared by the node scanner and the lookups, and the small
// token readers built on it.
#pragma once

#include <cstdint>
#include <string_view>

namespace installer {

inline constexpr uint32_t QuotedFlag = 0x8000;  // the last token was a quoted value

struct ScanToken {
  std::u16string_view text;  // the document text
  int32_t start = 0;         // first character of the last token read
  int32_t end = -1;          // its last character; an empty token has end = start - 1
  int32_t next = 0;          // where the next scan begins
  uint32_t flags = 0;

  int32_t Length() const { return end - start + 1; }
  std::u16string_view Chars() const {
    return Length() > 0 ? text.substr(static_cast<size_t>(start), static_cast<size_t>(Length()))
                        : std::u16string_view();
  }
};

inline bool IsXmlWhitespace(char16_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Moves offset past space, tab, line feed and carriage return; false when the text ends there.
bool SkipWhitespace(std::u16string_view text, int32_t& offset);

// Reads a name from token.next (after whitespace); false when the text ends first.
bool ReadNameToken(ScanToken& token);

// True when the token's characters begin `wanted` and `wanted` ends there or goes on with
// a space, "=", "/", "[" or "]".
bool NameMatches(const ScanToken& token, std::u16string_view wanted);

}  // namespace installer
