// xml_document.h - the installer's own small XML reader.
//
// A document keeps its text as one UTF-16 string and, for every element, a 32-byte record of
// offsets and links in a segmented table; names and values are read from the text on demand.
// Parsing never stops at an error: the first problem goes to the result text, the document is
// marked ill-formed, the tree is repaired and the parse goes on to the end of the text.
//
// Navigation is a three-position cursor (parent, current element, current child):
//
//   XmlDocument doc;
//   doc.LoadFile(path, 2013, length);        // a stretch stored lowered by 688
//   while (doc.FindChildElement(u"")) {       // every child of the root, in order
//     doc.EnterElement();
//     std::u16string name = doc.GetAttribute(u"NAME");
//     doc.LeaveElement();
//   }
//
// One document is used by one thread at a time. A copy has its own cursor and shares the parsed
// text and element table with its source: nothing changes them once parsed, and a later load
// or SetDocument on either side parses into a table of its own. So a copy costs the same for
// any size of document. A copy may be read on another thread when it is destroyed on its
// source's thread once that reading has ended (the reading thread joined), so that the last
// copy of a content is never dropped on a thread the source's next load does not wait for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installer/xml/element_record.h"
#include "installer/xml/element_table.h"
#include "installer/xml/markup_node.h"
#include "installer/xml/scan_token.h"

namespace installer {

struct XmlAttribute {
  std::u16string name;
  std::u16string value;  // decoded as GetAttribute decodes it
};

class XmlDocument {
 public:
  // An empty document: result text "Empty document", not well formed.
  XmlDocument();
  // The copy starts from the source's cursor and moves independently of it; the parsed
  // document itself is shared, not copied.
  XmlDocument(const XmlDocument& other);
  XmlDocument& operator=(const XmlDocument& other);
  // A moved-from document is left empty, as if newly constructed.
  XmlDocument(XmlDocument&& other);
  XmlDocument& operator=(XmlDocument&& other);
  ~XmlDocument() = default;

  // Reads a file and parses it. `path` is a host path (UTF-8); the installer maps device paths
  // to host paths before it calls this. With offset > 0, `length` bytes are read from `offset`
  // and each is restored by adding 688 (mod 256); otherwise the whole file is read. The bytes
  // are decoded as UTF-8 (invalid sequences become U+FFFD). Returns false when the file cannot
  // be opened (and then changes nothing), else whether the document is well formed. The result
  // text begins "<bytes> bytes to <chars> wide chars". While a large file is read, a helper
  // thread faults the text's pages in ahead of the decoding (platform::PageWarmer); it has
  // ended when LoadFile returns.
  bool LoadFile(const std::string& path, int32_t offset, int32_t length);

  // The in-memory twin of LoadFile: decodes `bytes` (restoring each first when `restore`) and
  // parses them; the load message counts bytes.size().
  bool LoadBytes(std::string bytes, bool restore);

  // Replaces the text (empty when none is given) and parses it; returns IsWellFormed().
  bool SetDocument(std::u16string_view text = {});

  // Cursor moves; an empty name stands for any element. A move that fails changes nothing.
  bool FindElement(std::u16string_view name = {});
  bool FindChildElement(std::u16string_view name = {});
  bool EnterElement();
  bool LeaveElement();

  // The decoded value of the current element's attribute; empty when there is none. An
  // attribute written without a value reads as its own name.
  std::u16string GetAttribute(std::u16string_view name) const;

  bool IsWellFormed() const;
  const std::u16string& ResultText() const { return content_->result; }
  const std::u16string& DocumentText() const { return content_->text; }

  // Read-only inspection for tools and tests.
  ElementPos ParentPos() const { return parentPos_; }
  ElementPos CurrentPos() const { return currentPos_; }
  ElementPos ChildPos() const { return childPos_; }
  ElementPos NextFree() const { return content_->nextFree; }
  const ElementTable& Table() const { return content_->table; }
  // pos must be below NextFree(); 0 is the document record.
  const ElementRecord& Record(ElementPos pos) const { return content_->table[pos]; }
  // The element's name as the lookups read it.
  std::u16string_view ElementName(ElementPos pos) const;
  // Every attribute of the element's start tag in source order.
  std::vector<XmlAttribute> Attributes(ElementPos pos) const;

 private:
  // What a parse produces; shared by copies and never changed while shared.
  struct Content {
    std::u16string text;
    std::u16string result;
    ElementPos nextFree = 1;
    ElementTable table;
  };

  // The content to parse into: this document's own when no copy shares it (so its table is
  // reused), else a new one.
  Content& Writable();
  bool ParseDocument();
  ElementPos ParseElements(ElementPos parent, ScanToken& token);
  bool GrowElementTable(int32_t minimum);
  ElementPos FindNamedElement(ElementPos parent, ElementPos after, std::u16string_view name) const;
  bool FindAttribute(ScanToken& token, std::u16string_view name) const;
  void Report(std::u16string_view message);

  std::shared_ptr<Content> content_;
  ElementPos parentPos_ = 0;
  ElementPos currentPos_ = 0;
  ElementPos childPos_ = 0;
};

// Character and entity references of an attribute value, decoded; at most `count` characters.
std::u16string DecodeText(const char16_t* chars, int32_t count);

}  // namespace installer
