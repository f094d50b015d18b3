// markup_node.cpp - ScanNode: one node of markup, character by character.
//
// The scanner is a small state machine. Runs of characters that the machine only passes over
// (inside a name, a tag, character data, whitespace, a comment) are skipped by tight loops
// that stop at the next character the machine would act on.
#include <type_traits>

#include "installer/xml/markup_node.h"
#include "installer/xml/message_text.h"

namespace installer {

namespace {

bool EndsScannedName(char16_t c) {
  return IsXmlWhitespace(c) || c == '/' || c == '>';
}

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

}  // namespace

NodeKind ScanNode(ScanToken& token, MarkupNode& node) {
  const std::u16string_view text = token.text;
  const auto size = static_cast<int32_t>(text.size());
  const char16_t* const chars = text.data();
  node.flags = 0;
  node.start = token.next;
  if (token.next < 0 || token.next >= size) {
    node.length = 0;
    node.kind = NodeEndOfText;
    return NodeEndOfText;
  }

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
      while (p < size && !EndsScannedName(chars[p])) ++p;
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
      if (kind == NodeStartTag || kind == NodeDocumentType) {
        while (c != '>' && c != '"' && c != '\'' && ++p < size) c = chars[p];
      } else if (kind == NodeText || kind == NodeError) {
        while (c != '>' && c != '<' && ++p < size) c = chars[p];
      } else {
        while (c != '>' && ++p < size) c = chars[p];
      }
      if (p == size) break;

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
      while (IsXmlWhitespace(c) && ++p < size) c = chars[p];
      if (p == size) break;
      if (c == '<') {
        end = p - 1;
        break;
      }
      inSpace = false;
      kind = NodeText;
      expect(u"<", 1);
    } else if (inDoctype) {
      while (c != '<' && c != '>' && ++p < size) c = chars[p];
      if (p == size) break;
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
