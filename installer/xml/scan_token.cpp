// scan_token.cpp - whitespace skipping, name tokens and name comparison.
#include "installer/xml/scan_token.h"

namespace installer {

bool SkipWhitespace(std::u16string_view text, int32_t& offset) {
  const auto size = static_cast<int32_t>(text.size());
  while (offset < size && IsXmlWhitespace(text[offset])) ++offset;
  // True only when a character remains at offset.
  return offset < size;
}

namespace {

bool EndsName(char16_t c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '<':
    case '>':
    case '=':
    case '\\':
    case '/':
    case '?':
    case '!':
      return true;
    default:
      return false;
  }
}

}  // namespace

bool ReadNameToken(ScanToken& token) {
  int32_t offset = token.next;
  const bool more = SkipWhitespace(token.text, offset);
  token.start = offset;
  if (!more) {
    // At the end of the text the token is empty, with end = start - 1.
    token.end = offset - 1;
    token.next = offset;
    return false;
  }
  const auto size = static_cast<int32_t>(token.text.size());
  int32_t p = offset;
  while (p < size && !EndsName(token.text[p])) ++p;
  // When the first character itself ends a name, such as "=" or "<", the token is that one
  // character, so next always advances.
  if (p == offset) ++p;  // an empty name is the delimiter itself
  token.end = p - 1;
  token.next = p;
  return true;
}

bool NameMatches(const ScanToken& token, std::u16string_view wanted) {
  const int32_t length = token.Length();
  // An empty token, or one longer than wanted, never matches.
  if (length < 0 || static_cast<size_t>(length) > wanted.size()) return false;
  if (wanted.compare(0, static_cast<size_t>(length), token.Chars()) != 0) return false;
  if (static_cast<size_t>(length) == wanted.size()) return true;
  const char16_t c = wanted[static_cast<size_t>(length)];
  // The token "item" matches "item" and "item x" but not "items".
  return c == ' ' || c == '=' || c == '/' || c == '[' || c == ']';
}

}  // namespace installer
