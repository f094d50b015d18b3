// manifest_editor.cpp - a small start-tag walker: name, then name=value pairs up to ">".
#include "tools/zkpack/manifest_editor.h"

namespace zkpack {
namespace {

bool IsSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}
bool EndsName(char16_t c) {
  // A name ends at a space, "=", "/" or ">", so "a=b" splits into name and value.
  return IsSpace(c) || c == u'=' || c == u'/' || c == u'>';
}

}  // namespace

bool SetTagAttribute(std::u16string& text, size_t tagStart, std::u16string_view name,
                     std::u16string_view value) {
  // Only a "<" exactly at tagStart counts as the start of a tag.
  if (tagStart >= text.size() || text[tagStart] != u'<') return false;
  size_t i = tagStart + 1;
  while (i < text.size() && !EndsName(text[i])) ++i;  // the element's own name
  for (;;) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i >= text.size()) return false;
    // Reaching ">" or "/>" means the attribute is not there, so ` name="value"` is inserted before
    // it: <E A="1"/> becomes <E A="1" LEN="7"/>.
    if (text[i] == u'>' || (text[i] == u'/' && i + 1 < text.size() && text[i + 1] == u'>')) {
      std::u16string added = u" ";
      added.append(name).append(u"=\"").append(value).append(u"\"");
      text.insert(i, added);
      return true;
    }
    const size_t nameStart = i;
    while (i < text.size() && !EndsName(text[i])) ++i;
    if (i == nameStart) {  // a stray "/" or "=": step over it
      ++i;
      continue;
    }
    const std::u16string_view found(text.data() + nameStart, i - nameStart);
    size_t j = i;
    while (j < text.size() && IsSpace(text[j])) ++j;
    // A name with no "=" after it is passed over; i already stands past that name.
    if (j >= text.size() || text[j] != u'=') continue;  // an attribute without a value
    ++j;
    while (j < text.size() && IsSpace(text[j])) ++j;
    size_t valueStart = j, valueEnd = j;
    bool quoted = j < text.size() && (text[j] == u'"' || text[j] == u'\'');
    if (quoted) {
      const char16_t quote = text[j];
      valueStart = j + 1;
      valueEnd = text.find(quote, valueStart);
      // An unclosed quote ends the search with no change to text.
      if (valueEnd == std::u16string::npos) return false;
      i = valueEnd + 1;
    } else {
      // An unquoted value runs to the next space or ">".
      while (valueEnd < text.size() && !IsSpace(text[valueEnd]) && text[valueEnd] != u'>')
        ++valueEnd;
      i = valueEnd;
    }
    if (found == name) {
      std::u16string replacement(value);
      // Unquoted values gain double quotes, so LEN=3 set to 7 becomes LEN="7", while LEN='3' keeps
      // its single quotes.
      if (!quoted) replacement = u"\"" + replacement + u"\"";
      text.replace(valueStart, valueEnd - valueStart, replacement);
      return true;
    }
  }
}

}  // namespace zkpack
