// parse_elements.cpp - ParseElements: builds the element records from the scanned nodes and
// repairs elements left open.
#include <algorithm>
#include <vector>

#include "installer/xml/char_search.h"
#include "installer/xml/message_text.h"
#include "installer/xml/open_name_index.h"
#include "installer/xml/xml_document.h"

namespace installer {

namespace {

// Up to this many open elements an end tag is matched by looking at each of them, innermost
// first, which is quickest for real documents; deeper nests switch to the name index.
constexpr int32_t kDirectSearchDepth = 8;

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
  if (content_->result.empty()) content_->result.assign(message);
}

ElementPos XmlDocument::ParseElements(ElementPos parentPos, ScanToken& token) {
  Content& c = *content_;
  token.next = 0;
  c.result.clear();
  std::vector<MarkupNode> open(6);  // the open start tags, outermost first
  int32_t depth = 0;
  ElementPos current = parentPos;
  ElementPos first = 0;
  OpenNameIndex index;
  bool indexed = false;  // whether `index` holds every open element
  const uint32_t baseLevel = c.table[parentPos].Level();
  auto markIllFormed = [&] { c.table[parentPos].levelAndFlags |= IllFormedFlag; };

  const char16_t* const chars = token.text.data();
  const char16_t* const last = chars + token.text.size();
  for (;;) {
    // A whitespace run that ends before a "<" or at the end of the text is a node of its own
    // that nothing below acts on: stepped over here, without a scan.
    if (token.next >= 0 && chars + token.next < last && IsXmlWhitespace(chars[token.next])) {
      const char16_t* after = FindFirstNotOf<' ', '\t', '\n', '\r'>(chars + token.next, last);
      if (after == last || *after == '<') token.next = static_cast<int32_t>(after - chars);
    }
    MarkupNode& node = open[static_cast<size_t>(depth)];
    switch (ScanNode(token, node)) {
      case NodeStartTag: {
        if (c.nextFree == c.table.Capacity()) GrowElementTable(0);
        const ElementPos e = c.nextFree++;
        if (first == 0) first = e;
        ElementRecord& element = c.table[e];
        element.start = node.start;
        element.length = node.length;
        element.tagLengths = TagLengths(node.length, 0);
        element.levelAndFlags = std::min(baseLevel + static_cast<uint32_t>(depth), LevelMask);
        element.parent = current;
        element.firstChild = 0;
        element.nextSibling = 0;
        ElementRecord& parent = c.table[current];
        if (parent.firstChild == 0) {
          parent.firstChild = e;
          element.prevSibling = e;
          element.levelAndFlags |= FirstChildFlag;
        } else {
          ElementRecord& firstChild = c.table[parent.firstChild];
          const ElementPos last = firstChild.prevSibling;
          c.table[last].nextSibling = e;
          element.prevSibling = last;
          firstChild.prevSibling = e;
        }
        if ((node.flags & EmptyElementFlag) == 0) {
          if (indexed) index.Open(depth, node.text);
          current = e;
          ++depth;
          if (static_cast<size_t>(depth) == open.size()) open.resize((open.size() + 3) * 2);
        }
        break;
      }

      case NodeEndTag: {
        if (!indexed && depth > kDirectSearchDepth) {
          for (int32_t d = 0; d < depth; ++d) index.Open(d, open[static_cast<size_t>(d)].text);
          indexed = true;
        }
        int32_t k = depth - 1;
        if (indexed) {
          k = token.Length() >= 0 ? index.Find(token.Chars()) : -1;
        } else {
          while (k >= 0 && !NameMatches(token, open[static_cast<size_t>(k)].text)) --k;
        }
        if (k < 0) {
          markIllFormed();
          c.table[current].levelAndFlags |= ErrorInsideFlag;
          if (c.result.empty()) {
            Report(
                Message("No start tag for end tag '", token.Chars(), "' at offset ", node.start));
          }
          break;
        }
        // The elements inside the match are closed below, so this walk is paid for once.
        ElementPos match = current;
        for (int32_t d = depth - 1; d > k; --d) match = c.table[match].parent;
        if (indexed) {
          for (int32_t d = depth - 1; d >= k; --d) index.Close(d);
        }
        ElementRecord& element = c.table[match];
        element.length = node.start + node.length - element.start;
        element.tagLengths = TagLengths(open[static_cast<size_t>(k)].length, node.length);
        if (k < depth - 1) {
          markIllFormed();
          if (c.result.empty()) {
            Report(Message("End tag '", token.Chars(), "' at offset ", node.start + 1,
                           " does not match start tag '", open[static_cast<size_t>(depth - 1)].text,
                           "' at offset ", c.table[current].start));
          }
          current = CloseNotEnded(c.table, open, depth, depth - 1 - k, current);
          depth = k + 1;
        }
        current = element.parent;
        --depth;
        break;
      }

      case NodeError:
        markIllFormed();
        c.table[current].levelAndFlags |= ErrorInsideFlag;
        Report(node.text);
        break;

      case NodeEndOfText:
        if (depth > 0) {
          markIllFormed();
          if (c.result.empty()) {
            Report(Message("Element '", open[static_cast<size_t>(depth - 1)].text, "' at offset ",
                           c.table[current].start, " not ended"));
          }
          CloseNotEnded(c.table, open, depth, depth, current);
        }
        return first;

      default:  // character data, whitespace, comments, declarations: stepped over
        break;
    }
  }
}

}  // namespace installer
