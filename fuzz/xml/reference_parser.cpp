// reference_parser.cpp - the literal parse: a straight loop over the scanned nodes.
#include "fuzz/xml/reference_parser.h"

#include <algorithm>

#include "installer/xml/markup_node.h"
#include "installer/xml/message_text.h"

namespace fuzzing {

namespace {

using installer::ElementPos;
using installer::ElementRecord;
using installer::MarkupNode;

// Packs both tag lengths into one word. The start-tag length is capped at StartTagLengthMask and
// kept in the low bits; the end-tag length is capped at MaxEndTagLength and shifted up by
// EndTagLengthShift. For example, TagLengths(5, 0) is 5 whenever 5 is under the mask.
uint32_t TagLengths(int32_t startTag, int32_t endTag) {
  const auto start = std::min(static_cast<uint32_t>(startTag), installer::StartTagLengthMask);
  const auto end = std::min(static_cast<uint32_t>(endTag), installer::MaxEndTagLength);
  return start | (end << installer::EndTagLengthShift);
}

// The table is indexed by ElementPos. Position 0 is the document record, which
// ReferenceParseDocument pushes before Parse runs. result holds a single message.
struct Parser {
  std::vector<ElementRecord> table;
  std::u16string result;

  // Only the first message is kept, so the result names the earliest problem Parse met.
  void Report(std::u16string_view message) {
    if (result.empty()) result.assign(message);
  }

  // Closes the innermost open element as not ended, moving its children up one level one by
  // one; returns its parent.
  ElementPos CloseOne(const MarkupNode& startTag, ElementPos closed) {
    // The table does not grow inside CloseOne, so this reference stays valid through the loop.
    ElementRecord& element = table[static_cast<size_t>(closed)];
    const ElementPos parent = element.parent;
    // A not-ended element spans only its start tag, and its end-tag length is zero.
    element.length = startTag.length;
    element.tagLengths = TagLengths(startTag.length, 0);
    element.levelAndFlags |= installer::NotEndedFlag;
    // The error flag moves to the parent along with the children that may carry the error.
    if (element.Has(installer::ErrorInsideFlag)) {
      element.levelAndFlags &= ~installer::ErrorInsideFlag;
      table[static_cast<size_t>(parent)].levelAndFlags |= installer::ErrorInsideFlag;
    }
    // The closed element is always the last child of its parent, so its children are spliced onto
    // the parent's chain right after it. For example, a parent P with children A and C, where C
    // holds x and y, ends up as A, C, x, y, with x and y now children of P.
    ElementPos last = closed;
    for (ElementPos child = element.firstChild; child != 0;) {
      const ElementPos next = table[static_cast<size_t>(child)].nextSibling;
      table[static_cast<size_t>(child)].parent = parent;
      table[static_cast<size_t>(last)].nextSibling = child;
      table[static_cast<size_t>(child)].prevSibling = last;
      last = child;
      child = next;
    }
    // The parent's first child keeps its prevSibling pointing at the chain's last element. This is
    // only needed when children were moved.
    if (last != closed) {
      table[static_cast<size_t>(table[static_cast<size_t>(parent)].firstChild)].prevSibling = last;
    }
    table[static_cast<size_t>(closed)].firstChild = 0;
    return parent;
  }

  // Each start tag is scanned into open[depth], so the start tag at every open depth stays there
  // for end-tag matching and for CloseOne. openPos holds the matching element positions. The
  // method returns the first element's position, or 0 if there is none.
  ElementPos Parse(std::u16string_view text) {
    installer::ScanToken token;
    token.text = text;
    std::vector<MarkupNode> open(1);
    std::vector<ElementPos> openPos;
    ElementPos current = 0;
    ElementPos first = 0;
    for (;;) {
      const size_t depth = openPos.size();
      // open only grows, so the slots at deeper levels are reused and overwritten.
      if (open.size() <= depth) open.resize(depth + 1);
      MarkupNode& node = open[depth];
      switch (installer::ScanNode(token, node)) {
        case installer::NodeStartTag: {
          // The new element's position is the table size before push_back.
          const auto e = static_cast<ElementPos>(table.size());
          if (first == 0) first = e;
          ElementRecord element{};
          element.start = node.start;
          element.length = node.length;
          element.tagLengths = TagLengths(node.length, 0);
          element.levelAndFlags = std::min(static_cast<uint32_t>(depth), installer::LevelMask);
          element.parent = current;
          // Every write through this reference happens before push_back, because push_back may
          // reallocate the table.
          ElementRecord& parent = table[static_cast<size_t>(current)];
          // The first child's prevSibling is the link to the last child. The new element is
          // appended after that last child, and the link is then moved to it.
          if (parent.firstChild == 0) {
            parent.firstChild = e;
            element.prevSibling = e;
            element.levelAndFlags |= installer::FirstChildFlag;
          } else {
            ElementRecord& firstChild = table[static_cast<size_t>(parent.firstChild)];
            element.prevSibling = firstChild.prevSibling;
            table[static_cast<size_t>(firstChild.prevSibling)].nextSibling = e;
            firstChild.prevSibling = e;
          }
          table.push_back(element);
          // An empty-element tag stays a leaf and is never opened.
          if ((node.flags & installer::EmptyElementFlag) == 0) {
            openPos.push_back(e);
            current = e;
          }
          break;
        }
        case installer::NodeEndTag: {
          // Searches from the innermost open element outward for a start tag with the same name.
          int32_t k = static_cast<int32_t>(depth) - 1;
          while (k >= 0 && !installer::NameMatches(token, open[static_cast<size_t>(k)].text)) --k;
          // If no open element matches, the document is flagged ill-formed, the current element
          // gets ErrorInside, and nothing is closed.
          if (k < 0) {
            table[0].levelAndFlags |= installer::IllFormedFlag;
            table[static_cast<size_t>(current)].levelAndFlags |= installer::ErrorInsideFlag;
            Report(installer::Message("No start tag for end tag '", token.Chars(), "' at offset ",
                                      node.start));
            break;
          }
          const ElementPos match = openPos[static_cast<size_t>(k)];
          // When the match is not the innermost element, every element above it is closed as not
          // ended. Afterwards current is the match itself.
          if (static_cast<size_t>(k) < depth - 1) {
            table[0].levelAndFlags |= installer::IllFormedFlag;
            Report(installer::Message("End tag '", token.Chars(), "' at offset ", node.start + 1,
                                      " does not match start tag '", open[depth - 1].text,
                                      "' at offset ", table[static_cast<size_t>(current)].start));
            while (openPos.size() > static_cast<size_t>(k) + 1) {
              current = CloseOne(open[openPos.size() - 1], openPos.back());
              openPos.pop_back();
            }
          }
          ElementRecord& element = table[static_cast<size_t>(match)];
          // The length runs from the start of the start tag through the end of the end tag.
          element.length = node.start + node.length - element.start;
          element.tagLengths = TagLengths(open[static_cast<size_t>(k)].length, node.length);
          current = element.parent;
          openPos.pop_back();
          break;
        }
        // Scanner errors flag the current element and parsing continues.
        case installer::NodeError:
          table[0].levelAndFlags |= installer::IllFormedFlag;
          table[static_cast<size_t>(current)].levelAndFlags |= installer::ErrorInsideFlag;
          Report(node.text);
          break;
        case installer::NodeEndOfText:
          // Every element still open at the end is closed as not ended. The message names the
          // innermost one.
          if (depth > 0) {
            table[0].levelAndFlags |= installer::IllFormedFlag;
            Report(installer::Message("Element '", open[depth - 1].text, "' at offset ",
                                      table[static_cast<size_t>(current)].start, " not ended"));
            while (!openPos.empty()) {
              current = CloseOne(open[openPos.size() - 1], openPos.back());
              openPos.pop_back();
            }
          }
          return first;
        // Text, whitespace, comments and the other node kinds add no record.
        default:
          break;
      }
    }
  }
};

}  // namespace

ReferenceParse ReferenceParseDocument(std::u16string_view text) {
  Parser parser;
  parser.table.push_back(ElementRecord{});
  if (text.empty()) {
    parser.result = u"Empty document";
  } else {
    const ElementPos first = parser.Parse(text);
    // The document record spans the whole text.
    parser.table[0].length = static_cast<int32_t>(text.size());
    // These assignments replace any message Parse reported.
    if (first == 0) {
      parser.result = u"No root element";
    } else {
      parser.table[0].firstChild = first;
      if (parser.table[static_cast<size_t>(first)].nextSibling != 0) {
        parser.result = u"Root element has sibling";
      }
    }
  }
  return {std::move(parser.table), std::move(parser.result)};
}

}  // namespace fuzzing
