// reference_scanner.cpp - see reference_scanner.h.
#include "fuzz/xml/reference_scanner.h"

#include <string>

namespace fuzzing {

using namespace installer;

namespace {

// Only space, tab, LF and CR count as whitespace.
bool Space(char16_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Widens each byte to one code unit, which is only meant for the ASCII messages built here.
std::u16string Ascii(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

}  // namespace

// Reads one node starting at token.next, one code unit per step, through a set of state flags. It
// sets the node's start, length and kind, and moves token.next past the node's last unit. For an
// end tag it also sets token.start and token.end to the name's inclusive range.
NodeKind ReferenceScanNode(ScanToken& token, MarkupNode& node) {
  const std::u16string_view text = token.text;
  const auto size = static_cast<int32_t>(text.size());
  node.flags = 0;
  node.start = token.next;
  // Past the end of the text it returns a zero-length end-of-text node and leaves token.next where
  // it is.
  if (token.next >= size) {
    node.length = 0;
    node.kind = NodeEndOfText;
    return NodeEndOfText;
  }
  NodeKind kind = NodeError;
  bool afterOpen = false, afterBang = false, afterBangDash = false, afterBangBracket = false;
  bool inSpace = false, inDoctype = false, inSingle = false, inDouble = false;
  std::u16string delimiter;
  // A name can never begin at offset 0, because it always follows a '<'.
  int32_t nameBegin = 0;  // 0 = no name being read
  // Holds the last two code units seen in a start tag, so that "/>" can be detected.
  char16_t memory[2] = {0, 0};
  int memoryCount = 0;
  const int32_t errorStart = token.next;
  int32_t errorOffset = errorStart;
  int32_t end = -1;
  // The error node keeps going up to the next '>', so it swallows the rest of the bad tag.
  auto error = [&](const std::string& word) {
    node.text = Ascii("Incorrect " + word + " at offset " + std::to_string(errorOffset));
    kind = NodeError;
    delimiter = u">";
  };

  for (int32_t p = token.next; p < size && end < 0; ++p) {
    const char16_t c = text[p];
    // A name ends at whitespace, '/' or '>'. The unit that ends it is then handled by the code
    // below.
    if (nameBegin != 0) {
      if (!(Space(c) || c == '/' || c == '>')) continue;
      if (kind == NodeEndTag) {
        token.start = nameBegin;
        token.end = p - 1;
      } else {
        node.text = std::u16string(text.substr(nameBegin, p - nameBegin));
      }
      nameBegin = 0;
      memoryCount = 0;
    }
    if (!delimiter.empty()) {
      const auto length = static_cast<int32_t>(delimiter.size());
      // Quotes hide a '>' inside start tags and doctypes.
      if (c == '>' && !inSingle && !inDouble) {
        bool complete = true;
        if (length == 1) {
          // The tag counts as empty only if the '/' comes right after the name or after whitespace
          // or a quote. For example, "<a/>" gives memoryCount 1 and is empty, while in "<a x=1/>"
          // the unit before the '/' is '1', so it is not.
          if (kind == NodeStartTag && memoryCount >= 1 && memory[1] == '/') {
            const char16_t before = memory[0];
            if (memoryCount == 1 || Space(before) || before == '\'' || before == '"') {
              node.flags |= EmptyElementFlag;
            }
          }
        } else {
          // With a multi-unit delimiter, the units just before the '>' must match the rest of it;
          // "-->" needs "--" at p-2 and p-1.
          complete = p > length && text.substr(p - (length - 1), length - 1) ==
                                       std::u16string_view(delimiter).substr(0, length - 1);
        }
        if (complete) {
          // Inside a DOCTYPE, the '>' of an inner declaration returns to doctype state instead of
          // ending the node.
          if (!inDoctype) {
            end = p;
          } else {
            delimiter.clear();
            errorOffset = p;
          }
        }
      } else if (c == '<' && (kind == NodeText || kind == NodeError)) {
        end = p - 1;
      } else if (kind == NodeStartTag || kind == NodeDocumentType) {
        if (c == '"' && !inSingle) {
          inDouble = !inDouble;
        } else if (c == '\'' && !inDouble) {
          inSingle = !inSingle;
        }
        if (kind == NodeStartTag) {
          memory[0] = memory[1];
          memory[1] = c;
          if (memoryCount < 2) ++memoryCount;
        }
      }
      continue;
    }
    if (afterOpen) {
      afterOpen = false;
      // A start-tag name may begin with an uppercase letter, '_', ':' or any code unit above 0x60.
      if ((c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c > 0x60) {
        kind = NodeStartTag;
        delimiter = u">";
        nameBegin = p;
      } else if (c == '/') {
        kind = NodeEndTag;
        delimiter = u">";
        nameBegin = p + 1;
      } else if (c == '!') {
        afterBang = true;
      } else if (c == '?') {
        kind = NodeProcessingInstruction;
        delimiter = u"?>";
        nameBegin = p + 1;
      } else {
        error("tag name character");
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
        delimiter = u">";
      } else {
        error("! tag");
      }
    } else if (afterBangDash) {
      afterBangDash = false;
      if (c == '-') {
        kind = NodeComment;
        delimiter = u"-->";
      } else {
        error("comment tag");
      }
    } else if (afterBangBracket) {
      afterBangBracket = false;
      if (c == 'C') {
        kind = NodeCData;
        delimiter = u"]]>";
      } else {
        error("tag");
      }
    } else if (inSpace) {
      // A whitespace run ends before a '<' and becomes text at the first non-space unit.
      if (c == '<') {
        end = p - 1;
      } else if (!Space(c)) {
        inSpace = false;
        kind = NodeText;
        delimiter = u"<";
      }
    } else if (inDoctype) {
      if (c == '<') {
        afterOpen = true;
      } else if (c == '>') {
        kind = NodeDocumentType;
        end = p;
      }
    } else if (c == '<') {
      afterOpen = true;
    } else if (Space(c)) {
      inSpace = true;
      kind = NodeWhitespace;
    } else {
      kind = NodeText;
      delimiter = u"<";
    }
  }
  // A node that reaches the end of the text unended stays as it is if it is text or whitespace.
  // Any other kind becomes an "unterminated" error.
  if (end < 0) {
    end = size - 1;
    if (kind != NodeText && kind != NodeWhitespace) {
      std::string word = "tag";
      if (inDoctype || kind == NodeDocumentType) {
        word = "Doctype";
      } else if (kind == NodeStartTag) {
        word = "Element tag";
      } else if (kind == NodeEndTag) {
        word = "Element end tag";
      } else if (kind == NodeCData) {
        word = "CDATA Section";
      } else if (kind == NodeProcessingInstruction) {
        word = "Processing instruction";
      } else if (kind == NodeComment) {
        word = "Comment";
      }
      node.text = Ascii(word + " at offset " + std::to_string(node.start) + " unterminated");
      kind = NodeError;
    }
  }
  token.next = end + 1;
  node.kind = kind;
  node.length = end + 1 - node.start;
  return kind;
}

}  // namespace fuzzing
