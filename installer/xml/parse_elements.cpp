// parse_elements.cpp - ParseElements: builds the element records from the scanned nodes and
// repairs elements left open.
#include <algorithm>
#include <vector>

#include "installer/xml/message_text.h"
#include "installer/xml/xml_document.h"

namespace installer {

namespace {

uint32_t TagLengths(int32_t startTag, int32_t endTag) {
  const auto start = std::min(static_cast<uint32_t>(startTag), StartTagLengthMask);
  const auto end = std::min(static_cast<uint32_t>(endTag), MaxEndTagLength);
  return start | (end << EndTagLengthShift);
}

// Closes the `count` innermost open elements as not ended, innermost first: each keeps only
// its start tag and hands its children to its parent, where they follow it in order.
// `open` holds the open start tags, `current` the innermost open element; returns the new
// innermost open element.
ElementPos CloseNotEnded(ElementTable& table, const std::vector<MarkupNode>& open, int32_t depth,
                         int32_t count, ElementPos current) {
  ElementPos closed = current;
  for (int32_t k = depth - 1; k >= depth - count; --k) {
    closed = current;
    ElementRecord& element = table[closed];
    const ElementPos parent = element.parent;
    element.length = open[static_cast<size_t>(k)].length;
    element.tagLengths = TagLengths(open[static_cast<size_t>(k)].length, 0);
    element.levelAndFlags |= NotEndedFlag;
    if (element.Has(ErrorInsideFlag)) {
      element.levelAndFlags &= ~ErrorInsideFlag;
      table[parent].levelAndFlags |= ErrorInsideFlag;
    }
    if (element.firstChild != 0) {
      // The element is its parent's last child: its children are spliced in after it.
      const ElementPos firstMoved = element.firstChild;
      const ElementPos lastMoved = table[firstMoved].prevSibling;
      element.nextSibling = firstMoved;
      table[firstMoved].prevSibling = closed;
      element.firstChild = 0;
      table[table[parent].firstChild].prevSibling = lastMoved;
    }
    current = parent;
  }
  // Everything after the outermost closed element now belongs to its parent; setting the
  // parent links once here keeps a long run of closings linear.
  for (ElementPos moved = table[closed].nextSibling; moved != 0; moved = table[moved].nextSibling) {
    table[moved].parent = current;
  }
  return current;
}

}  // namespace

void XmlDocument::Report(std::u16string_view message) {
  if (result_.empty()) result_.assign(message);
}

ElementPos XmlDocument::ParseElements(ElementPos parentPos, ScanToken& token) {
  token.next = 0;
  result_.clear();
  std::vector<MarkupNode> open(6);  // the open start tags, outermost first
  int32_t depth = 0;
  ElementPos current = parentPos;
  ElementPos first = 0;
  const uint32_t baseLevel = table_[parentPos].Level();
  auto markIllFormed = [&] { table_[parentPos].levelAndFlags |= IllFormedFlag; };

  for (;;) {
    MarkupNode& node = open[static_cast<size_t>(depth)];
    switch (ScanNode(token, node)) {
      case NodeStartTag: {
        if (nextFree_ == table_.Capacity()) GrowElementTable(0);
        const ElementPos e = nextFree_++;
        if (first == 0) first = e;
        ElementRecord& element = table_[e];
        element.start = node.start;
        element.length = node.length;
        element.tagLengths = TagLengths(node.length, 0);
        element.levelAndFlags = std::min(baseLevel + static_cast<uint32_t>(depth), LevelMask);
        element.parent = current;
        element.firstChild = 0;
        element.nextSibling = 0;
        ElementRecord& parent = table_[current];
        if (parent.firstChild == 0) {
          parent.firstChild = e;
          element.prevSibling = e;
          element.levelAndFlags |= FirstChildFlag;
        } else {
          ElementRecord& firstChild = table_[parent.firstChild];
          const ElementPos last = firstChild.prevSibling;
          table_[last].nextSibling = e;
          element.prevSibling = last;
          firstChild.prevSibling = e;
        }
        if ((node.flags & EmptyElementFlag) == 0) {
          current = e;
          ++depth;
          if (static_cast<size_t>(depth) == open.size()) open.resize((open.size() + 3) * 2);
        }
        break;
      }

      case NodeEndTag: {
        ElementPos match = current;
        int32_t k = depth - 1;
        while (k >= 0 && !NameMatches(token, open[static_cast<size_t>(k)].text)) {
          match = table_[match].parent;
          --k;
        }
        if (k < 0) {
          markIllFormed();
          table_[current].levelAndFlags |= ErrorInsideFlag;
          if (result_.empty()) {
            Report(
                Message("No start tag for end tag '", token.Chars(), "' at offset ", node.start));
          }
          break;
        }
        ElementRecord& element = table_[match];
        element.length = node.start + node.length - element.start;
        element.tagLengths = TagLengths(open[static_cast<size_t>(k)].length, node.length);
        if (k < depth - 1) {
          markIllFormed();
          if (result_.empty()) {
            Report(Message("End tag '", token.Chars(), "' at offset ", node.start + 1,
                           " does not match start tag '", open[static_cast<size_t>(depth - 1)].text,
                           "' at offset ", table_[current].start));
          }
          current = CloseNotEnded(table_, open, depth, depth - 1 - k, current);
          depth = k + 1;
        }
        current = element.parent;
        --depth;
        break;
      }

      case NodeError:
        markIllFormed();
        table_[current].levelAndFlags |= ErrorInsideFlag;
        Report(node.text);
        break;

      case NodeEndOfText:
        if (depth > 0) {
          markIllFormed();
          if (result_.empty()) {
            Report(Message("Element '", open[static_cast<size_t>(depth - 1)].text, "' at offset ",
                           table_[current].start, " not ended"));
          }
          CloseNotEnded(table_, open, depth, depth, current);
        }
        return first;

      default:  // character data, whitespace, comments, declarations: stepped over
        break;
    }
  }
}

}  // namespace installer
