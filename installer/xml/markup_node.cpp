// markup_node.cpp - ScanNode: one node of markup, character by character.
//
// The scanner is a small state machine. Runs of characters that the machine only passes over
// (inside a name, a tag, character data, whitespace, a comment) are skipped by tight loops
// that stop at the next character the machine would act on.
#include <type_traits>

#include "installer/xml/markup_node.h"

#include "installer/xml/char_search.h"
#include "installer/xml/message_text.h"

namespace installer {

namespace {

bool BeginsName(char16_t c) {
  return (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c > 0x60;
}

const char* UnterminatedWord(NodeKind kind, bool inDoctype) {
  if (inDoctype || kind == NodeDocumentType) return "Doctype";
  switch (kind) {
    case NodeStartTag:
      return "Element tag";
    case NodeEndTag:
      return "Element end tag";
    case NodeCData:
      return "CDATA Section";
    case NodeProcessingInstruction:
      return "Processing instruction";
    case NodeComment:
      return "Comment";
    default:
      return "tag";
  }
}

// The nodes that make up most documents (a complete start tag, end tag or whitespace run)
// scanned without the general state machine, with the same outcome. Returns false, having
// changed nothing the general scan relies on, when the node is anything else or is cut off.
bool ScanCommonNode(ScanToken& token, MarkupNode& node) {
  const char16_t* const chars = token.text.data();
  const char16_t* const last = chars + token.text.size();
  const char16_t* const first = chars + token.next;
  const char16_t* at;
  if (*first == '<' && first + 1 < last && BeginsName(first[1])) {
    at = FindFirstOf<' ', '\t', '\n', '\r', '/', '>'>(first + 2, last);
    if (at == last) return false;
    const char16_t* const afterName = at;
    at = FindTagEnd(at, last);
    if (at == last) return false;
    node.text.assign(first + 1, static_cast<size_t>(afterName - first - 1));
    // "/>" after the name, whitespace or a closing quote makes an empty element
    if (at - 1 >= afterName && at[-1] == '/') {
      const bool slashAfterName = at - 2 < afterName;
      if (slashAfterName || IsXmlWhitespace(at[-2]) || at[-2] == '\'' || at[-2] == '"') {
        node.flags |= EmptyElementFlag;
      }
    }
    node.kind = NodeStartTag;
  } else if (*first == '<' && first + 1 < last && first[1] == '/') {
    const char16_t* const name = first + 2;
    const char16_t* const afterName = FindFirstOf<' ', '\t', '\n', '\r', '/', '>'>(name, last);
    at = FindFirstOf<'>'>(afterName, last);
    if (at == last) return false;
    token.start = static_cast<int32_t>(name - chars);
    token.end = static_cast<int32_t>(afterName - chars) - 1;
    node.kind = NodeEndTag;
  } else if (IsXmlWhitespace(*first)) {
    at = FindFirstNotOf<' ', '\t', '\n', '\r'>(first + 1, last);
    if (at != last && *at != '<') return false;
    --at;  // the run ends before the "<" or at the end of the text
    node.kind = NodeWhitespace;
  } else {
    return false;
  }
  token.next = static_cast<int32_t>(at - chars) + 1;
  node.length = token.next - node.start;
  return true;
}

}  // namespace

NodeKind ScanNode(ScanToken& token, MarkupNode& node) {
  const std::u16string_view text = token.text;
  const auto size = static_cast<int32_t>(text.size());
  const char16_t* const chars = text.data();
  const char16_t* const last = chars + size;
  node.flags = 0;
  node.start = token.next;
  if (token.next < 0 || token.next >= size) {
    node.length = 0;
    node.kind = NodeEndOfText;
    return NodeEndOfText;
  }

  if (ScanCommonNode(token, node)) return node.kind;

  NodeKind kind = NodeError;
  bool afterOpen = false, afterBang = false, afterBangDash = false, afterBangBracket = false;
  bool inSpace = false, inDoctype = false, inSingle = false, inDouble = false;
  const char16_t* delimiter = nullptr;  // expected end delimiter, none when null
  int32_t delimiterLength = 0;
  int32_t nameBegin = -1;
  int32_t memoryStart = 0;  // characters from here on are the start tag's "last seen" memory
  int32_t errorOffset = token.next;
  int32_t end = -1;

  auto expect = [&](const char16_t* d, int32_t length) {
    delimiter = d;
    delimiterLength = length;
  };
  auto fail = [&](const char* word) {
    node.text = Message("Incorrect ", word, " at offset ", errorOffset);
    kind = NodeError;
    expect(u">", 1);
  };

  int32_t p = token.next;
  for (; p < size; ++p) {
    if (nameBegin >= 0) {
      p = static_cast<int32_t>(FindFirstOf<' ', '\t', '\n', '\r', '/', '>'>(chars + p, last) -
                               chars);
      if (p == size) break;
      if (kind == NodeEndTag) {
        token.start = nameBegin;
        token.end = p - 1;
      } else {
        node.text.assign(chars + nameBegin, static_cast<size_t>(p - nameBegin));
      }
      nameBegin = -1;
      memoryStart = p;
    }
    char16_t c = chars[p];

    if (delimiterLength > 0) {
      // Pass over what only the end of the node can interrupt.
      const char16_t* at = chars + p;
      if (kind == NodeStartTag || kind == NodeDocumentType) {
        // inside quotes only the closing quote counts
        at = inDouble   ? FindFirstOf<'"'>(at, last)
             : inSingle ? FindFirstOf<'\''>(at, last)
                        : FindFirstOf<'>', '"', '\''>(at, last);
      } else if (kind == NodeText || kind == NodeError) {
        at = FindFirstOf<'>', '<'>(at, last);
      } else {
        at = FindFirstOf<'>'>(at, last);
      }
      p = static_cast<int32_t>(at - chars);
      if (p == size) break;
      c = *at;

      if (c == '>' && !inSingle && !inDouble) {
        bool complete = true;
        if (delimiterLength == 1) {
          if (kind == NodeStartTag && p - 1 >= memoryStart && chars[p - 1] == '/') {
            const bool slashAfterName = p - 2 < memoryStart;
            const char16_t before = slashAfterName ? 0 : chars[p - 2];
            if (slashAfterName || IsXmlWhitespace(before) || before == '\'' || before == '"') {
              node.flags |= EmptyElementFlag;
            }
          }
        } else {
          const int32_t head = delimiterLength - 1;
          complete = p > delimiterLength &&
                     text.substr(static_cast<size_t>(p - head), static_cast<size_t>(head)) ==
                         std::u16string_view(delimiter, head);
        }
        if (complete) {
          if (!inDoctype) {
            end = p;
            break;
          }
          expect(nullptr, 0);
          errorOffset = p;
        }
      } else if (c == '<' && (kind == NodeText || kind == NodeError)) {
        end = p - 1;
        break;
      } else if (kind == NodeStartTag || kind == NodeDocumentType) {
        if (c == '"' && !inSingle) {
          inDouble = !inDouble;
        } else if (c == '\'' && !inDouble) {
          inSingle = !inSingle;
        }
      }
      continue;
    }

    if (afterOpen) {
      afterOpen = false;
      if (BeginsName(c)) {
        kind = NodeStartTag;
        expect(u">", 1);
        nameBegin = p;
      } else if (c == '/') {
        kind = NodeEndTag;
        expect(u">", 1);
        nameBegin = p + 1;
      } else if (c == '!') {
        afterBang = true;
      } else if (c == '?') {
        kind = NodeProcessingInstruction;
        expect(u"?>", 2);
        nameBegin = p + 1;
      } else {
        fail("tag name character");
      }
    } else if (afterBang) {
      afterBang = false;
      if (c == '-') {
        afterBangDash = true;
      } else if (!inDoctype && c == '[') {
        afterBangBracket = true;
      } else if (!inDoctype && c == 'D') {
        inDoctype = true;
      } else if (c == 'E' || c == 'A' || c == 'N') {
        kind = NodeDocumentType;
        expect(u">", 1);
      } else {
        fail("! tag");
      }
    } else if (afterBangDash) {
      afterBangDash = false;
      if (c == '-') {
        kind = NodeComment;
        expect(u"-->", 3);
      } else {
        fail("comment tag");
      }
    } else if (afterBangBracket) {
      afterBangBracket = false;
      if (c == 'C') {
        kind = NodeCData;
        expect(u"]]>", 3);
      } else {
        fail("tag");
      }
    } else if (inSpace) {
      p = static_cast<int32_t>(FindFirstNotOf<' ', '\t', '\n', '\r'>(chars + p, last) - chars);
      if (p == size) break;
      c = chars[p];
      if (c == '<') {
        end = p - 1;
        break;
      }
      inSpace = false;
      kind = NodeText;
      expect(u"<", 1);
    } else if (inDoctype) {
      p = static_cast<int32_t>(FindFirstOf<'<', '>'>(chars + p, last) - chars);
      if (p == size) break;
      c = chars[p];
      if (c == '<') {
        afterOpen = true;
      } else {
        kind = NodeDocumentType;
        end = p;
        break;
      }
    } else if (c == '<') {
      afterOpen = true;
    } else if (IsXmlWhitespace(c)) {
      inSpace = true;
      kind = NodeWhitespace;
    } else {
      kind = NodeText;
      expect(u"<", 1);
    }
  }

  if (end < 0) {  // the text ended inside the node
    end = size - 1;
    if (kind != NodeText && kind != NodeWhitespace) {
      node.text =
          Message(UnterminatedWord(kind, inDoctype), " at offset ", node.start, " unterminated");
      kind = NodeError;
    }
  }
  token.next = end + 1;
  node.kind = kind;
  node.length = end + 1 - node.start;
  return kind;
}

}  // namespace installer
