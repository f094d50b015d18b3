// element_record.h - one element of a parsed document: offsets into the text and links to
// relatives.
#pragma once

#include <cstdint>

namespace installer {

// Position of an element record. Handed out from 1 in document order; 0 is the document
// record and also "none" in every link.
using ElementPos = int32_t;

// Flags in the high half of ElementRecord::levelAndFlags.
inline constexpr uint32_t FirstChildFlag = 0x80000;    // first child created under its parent
inline constexpr uint32_t NotEndedFlag = 0x100000;     // closed without its own end tag
inline constexpr uint32_t ErrorInsideFlag = 0x200000;  // an error was met directly inside
inline constexpr uint32_t IllFormedFlag = 0x800000;    // on the document record: ill-formed

inline constexpr uint32_t LevelMask = 0xFFFF;
inline constexpr uint32_t StartTagLengthMask = 0x3FFFFF;  // low 22 bits of tagLengths
inline constexpr uint32_t EndTagLengthShift = 22;
inline constexpr uint32_t MaxEndTagLength = 1023;  // longer end tags are stored as 1023

struct ElementRecord {
  int32_t start;           // offset of the element's "<"
  int32_t length;          // "<" to the end of its end tag (or "/>", or its start tag if not ended)
  uint32_t tagLengths;     // start-tag length (low 22 bits), end-tag length (high 10 bits)
  uint32_t levelAndFlags;  // nesting level (low 16 bits) and the flags above
  ElementPos parent;
  ElementPos firstChild;
  ElementPos nextSibling;
  ElementPos prevSibling;  // for the first child: the last child of the same parent

  uint32_t Level() const { return levelAndFlags & LevelMask; }
  bool Has(uint32_t flag) const { return (levelAndFlags & flag) != 0; }
  uint32_t StartTagLength() const { return tagLengths & StartTagLengthMask; }
  uint32_t EndTagLength() const { return tagLengths >> EndTagLengthShift; }
};
static_assert(sizeof(ElementRecord) == 32, "records are 32 bytes");

}  // namespace installer
