// markup_node.h - the character-level scanner that cuts the document text into markup nodes.
#pragma once

#include <cstdint>
#include <string>

#include "installer/xml/scan_token.h"

namespace installer {

enum NodeKind : int32_t {
  NodeEndOfText = -2,
  NodeError = -1,
  NodeEndTag = 0,
  NodeStartTag = 1,
  NodeText = 2,
  NodeWhitespace = 4,
  NodeCData = 8,
  NodeProcessingInstruction = 16,
  NodeComment = 32,
  NodeDocumentType = 64,
};

inline constexpr uint32_t EmptyElementFlag = 0x10000;  // a start tag closed by "/>"

struct MarkupNode {
  NodeKind kind = NodeEndOfText;
  int32_t start = 0;
  int32_t length = 0;
  uint32_t flags = 0;
  // Start tag: the element name; processing instruction: its target; error: the message.
  std::u16string text;
};

// Scans one node from token.next into `node` and moves token.next past it. For an end tag the
// token is left on the end tag's name.
NodeKind ScanNode(ScanToken& token, MarkupNode& node);

}  // namespace installer
