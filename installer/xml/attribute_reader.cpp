// attribute_reader.cpp - reading attribute values from a start tag in place.
#include "installer/xml/xml_document.h"

namespace installer {

namespace {

// Value is quoted text, or any token right after "="; TagEnd is a lone ">", "/" or "?"; Name is
// any other run, including the element's own name.
enum class TagToken { Value, Equals, TagEnd, Name, EndOfText };

bool EndsAttributeToken(char16_t c) {
  return c == '=' || IsXmlWhitespace(c) || c == '>' || c == '/' || c == '?';
}

// Reads the next token of a start tag from token.next. After "=" any token is a value, and
// an unquoted value runs to whitespace or ">" (so "/" and "?" belong to it).
TagToken NextTagToken(ScanToken& token, bool afterEquals) {
  const std::u16string_view text = token.text;
  const auto size = static_cast<int32_t>(text.size());
  int32_t p = token.next;
  if (!SkipWhitespace(text, p)) {
    token.next = p;
    return TagToken::EndOfText;
  }
  const char16_t c = text[p];
  // For a quoted value, start and end leave out the quotes, so "" gives end = start - 1 and length
  // 0. Without a closing quote the value runs to the end of the text. A quoted token is a Value
  // even when no "=" came before it.
  if (c == '"' || c == '\'') {
    int32_t q = p + 1;
    while (q < size && text[q] != c) ++q;
    token.start = p + 1;
    token.end = q - 1;
    token.next = q < size ? q + 1 : size;
    token.flags |= QuotedFlag;
    return TagToken::Value;
  }
  token.flags &= ~QuotedFlag;
  int32_t q = p;
  if (afterEquals) {
    while (q < size && !IsXmlWhitespace(text[q]) && text[q] != '>') ++q;
  } else {
    while (q < size && !EndsAttributeToken(text[q])) ++q;
  }
  if (q == p) ++q;  // an empty token is the delimiter itself
  token.start = p;
  token.end = q - 1;
  token.next = q;
  if (afterEquals) return TagToken::Value;
  // A one-character run of "=", ">", "/" or "?" is a delimiter. Any other single character, such
  // as "a", is a Name.
  if (q - p == 1) {
    if (c == '=') return TagToken::Equals;
    if (c == '>' || c == '/' || c == '?') return TagToken::TagEnd;
  }
  return TagToken::Name;
}

void PointAt(ScanToken& token, int32_t start, int32_t end) {
  token.start = start;
  token.end = end;
}

// strtol-like reading of a numeric reference's digits in `base`: leading whitespace, a sign,
// for base 16 an optional 0x, then digits up to the first other character.
int64_t ReadReferenceValue(const char16_t* chars, int32_t count, int base) {
  int32_t i = 0;
  while (i < count && (chars[i] == ' ' || (chars[i] >= '\t' && chars[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < count && (chars[i] == '+' || chars[i] == '-')) negative = chars[i++] == '-';
  auto digit = [base](char16_t c) -> int {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'z' ? c - 'a' + 10
            : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                                   : 99;
    return d < base ? d : -1;
  };
  // The "0x" is skipped only when a digit follows it, so "0x" alone reads as 0 and stops at the x.
  if (base == 16 && i + 2 < count && chars[i] == '0' && (chars[i + 1] | 0x20) == 'x' &&
      digit(chars[i + 2]) >= 0) {
    i += 2;
  }
  int64_t value = 0;
  // Reading stops at the first non-digit without an error. DecodeText hands over at most 7
  // characters, so the value stays far inside int64_t.
  for (; i < count && digit(chars[i]) >= 0; ++i) value = value * base + digit(chars[i]);
  return negative ? -value : value;
}

}  // namespace

// On success, token.start and token.end bracket the value that GetAttribute decodes. The first
// Name is the element's own and is never matched. In <a x="1" y>, a lookup of x points at 1 and a
// lookup of y points at "y" itself, because a name with no value reads as its own name.
bool XmlDocument::FindAttribute(ScanToken& token, std::u16string_view name) const {
  bool matched = false;
  bool elementName = true;
  bool afterEquals = false;
  int32_t nameStart = 0, nameEnd = -1;
  int32_t equalsAt = -1;  // offset of the last token when it was "="
  for (;;) {
    const TagToken kind = NextTagToken(token, afterEquals);
    afterEquals = false;
    switch (kind) {
      case TagToken::EndOfText:
        if (!matched) return false;
        // A name followed by "=" with nothing after it points at the "=" itself, so x= at the end
        // of the text reads as "=".
        if (equalsAt >= 0) {
          PointAt(token, equalsAt, equalsAt);
        } else {
          PointAt(token, nameStart, nameEnd);
        }
        return true;
      case TagToken::Value:
        equalsAt = -1;
        // token already brackets the value. A value met before the match belongs to another
        // attribute and is passed over.
        if (matched) return true;
        break;
      case TagToken::Equals:
        afterEquals = true;
        equalsAt = token.start;
        break;
      case TagToken::TagEnd:
        if (!matched) return false;
        PointAt(token, nameStart, nameEnd);
        return true;
      case TagToken::Name:
        equalsAt = -1;
        // The match was a bare name and the next attribute has begun, so the value is the name.
        if (matched) {
          PointAt(token, nameStart, nameEnd);
          return true;
        }
        if (elementName) {
          elementName = false;
        } else if (NameMatches(token, name)) {
          matched = true;
          nameStart = token.start;
          nameEnd = token.end;
        }
        break;
    }
  }
}

std::u16string XmlDocument::GetAttribute(std::u16string_view name) const {
  // Position 0 is the document record, which has no start tag. An absent attribute and an empty
  // value both give an empty string.
  if (currentPos_ == 0 || name.empty()) return {};
  ScanToken token;
  token.text = content_->text;
  token.next = content_->table[currentPos_].start + 1;
  if (!FindAttribute(token, name)) return {};
  return DecodeText(content_->text.data() + token.start, token.Length());
}

std::vector<XmlAttribute> XmlDocument::Attributes(ElementPos pos) const {
  std::vector<XmlAttribute> attributes;
  if (pos <= 0 || pos >= content_->nextFree) return attributes;
  ScanToken token;
  token.text = content_->text;
  token.next = content_->table[pos].start + 1;
  // The same walk as FindAttribute, pairing every name with what a lookup of it would read.
  bool elementName = true, afterEquals = false, pending = false;
  int32_t nameStart = 0, nameEnd = -1, equalsAt = -1;
  auto emit = [&](int32_t valueStart, int32_t valueEnd) {
    attributes.push_back(
        {std::u16string(content_->text.data() + nameStart, nameEnd - nameStart + 1),
         DecodeText(content_->text.data() + valueStart, valueEnd - valueStart + 1)});
    pending = false;
  };
  for (;;) {
    const TagToken kind = NextTagToken(token, afterEquals);
    afterEquals = false;
    if (kind == TagToken::EndOfText || kind == TagToken::TagEnd) {
      if (pending) {
        // This ends the same way as FindAttribute: a trailing "=" reads as "=", and a name with no
        // value reads as itself.
        if (kind == TagToken::EndOfText && equalsAt >= 0) {
          emit(equalsAt, equalsAt);
        } else {
          emit(nameStart, nameEnd);
        }
      }
      return attributes;
    }
    if (kind == TagToken::Equals) {
      afterEquals = true;
      equalsAt = token.start;
      continue;
    }
    equalsAt = -1;
    if (kind == TagToken::Value) {
      // A Value with no pending name, such as the second of two quoted values, is dropped.
      if (pending) emit(token.start, token.end);
    } else if (elementName) {
      elementName = false;
    } else {
      // The previous name had no value, so it is paired with itself, as a lookup would read it.
      if (pending) emit(nameStart, nameEnd);
      pending = true;
      nameStart = token.start;
      nameEnd = token.end;
    }
  }
}

std::u16string DecodeText(const char16_t* chars, int32_t count) {
  static constexpr std::u16string_view Entities[] = {u"lt;", u"amp;", u"gt;", u"apos;", u"quot;"};
  static constexpr char16_t Characters[] = u"<&>'\"";
  std::u16string out;
  if (count <= 0) return out;
  out.reserve(static_cast<size_t>(count));
  int32_t i = 0;
  while (i < count) {
    const char16_t c = chars[i];
    if (c != '&') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 < count && chars[i + 1] == '#') {
      int32_t digits = i + 2;
      int base = 10;
      // Only a lower-case x selects hexadecimal. &#X41; is read in base 10, gives 0 and is left as
      // it stands.
      if (digits < count && chars[digits] == 'x') {
        ++digits;
        base = 16;
      }
      int32_t semicolon = -1;
      // The ";" must come within 8 characters of the digits' start, which allows at most 7 digits:
      // &#1234567; decodes, &#12345678; does not.
      for (int32_t j = digits; j < digits + 8 && j < count; ++j) {
        if (chars[j] == ';') {
          semicolon = j;
          break;
        }
      }
      if (semicolon >= 0) {
        const int64_t value = ReadReferenceValue(chars + digits, semicolon - digits, base);
        // A value of 0, which is also what text without digits reads as, leaves the "&" in place
        // as a literal character.
        if (value != 0) {
          // Only the low 16 bits are kept, with no surrogate pair: &#x1F600; gives U+F600, and
          // &#65; gives "A".
          out.push_back(static_cast<char16_t>(static_cast<uint64_t>(value) & 0xFFFF));
          i = semicolon + 1;
          continue;
        }
      }
      out.push_back('&');
      ++i;
      continue;
    }
    bool replaced = false;
    const std::u16string_view rest(chars + i + 1, static_cast<size_t>(count - i - 1));
    // The five predefined entities are matched against what follows "&", so &lt; gives "<". Any
    // other "&", such as the one in &nbsp;, is copied as it stands and scanning goes on after it.
    for (size_t k = 0; k < std::size(Entities); ++k) {
      if (rest.substr(0, Entities[k].size()) == Entities[k]) {
        out.push_back(Characters[k]);
        i += 1 + static_cast<int32_t>(Entities[k].size());
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      out.push_back('&');
      ++i;
    }
  }
  return out;
}

}  // namespace installer
