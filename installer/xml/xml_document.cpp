// xml_document.cpp - construction, copying, the parse driver and the table growth.
#include "installer/xml/xml_document.h"

#include <algorithm>
#include <limits>

namespace installer {

namespace {

// Offsets are 32-bit: a longer text is parsed as far as they reach.
constexpr size_t MaxParsedText = std::numeric_limits<int32_t>::max() - 1;

}  // namespace

// A new document parses empty text, so content_ is never null after construction and its result
// text and table already exist.
XmlDocument::XmlDocument() {
  SetDocument();
}

// Copies the shared_ptr, not the text or the table, so both documents share one Content and only
// the three cursor positions are separate.
XmlDocument::XmlDocument(const XmlDocument& other)
    : content_(other.content_),
      parentPos_(other.parentPos_),
      currentPos_(other.currentPos_),
      childPos_(other.childPos_) {}

XmlDocument& XmlDocument::operator=(const XmlDocument& other) {
  content_ = other.content_;
  parentPos_ = other.parentPos_;
  currentPos_ = other.currentPos_;
  childPos_ = other.childPos_;
  return *this;
}

// A moved-from shared_ptr is left empty, so the SetDocument call below gets a fresh Content from
// Writable and the source is usable again.
XmlDocument::XmlDocument(XmlDocument&& other)
    : content_(std::move(other.content_)),
      parentPos_(other.parentPos_),
      currentPos_(other.currentPos_),
      childPos_(other.childPos_) {
  other.SetDocument();
}

XmlDocument& XmlDocument::operator=(XmlDocument&& other) {
  // Without this check, the SetDocument call on `other` would empty this very document after the
  // move.
  if (this != &other) {
    content_ = std::move(other.content_);
    parentPos_ = other.parentPos_;
    currentPos_ = other.currentPos_;
    childPos_ = other.childPos_;
    other.SetDocument();
  }
  return *this;
}

XmlDocument::Content& XmlDocument::Writable() {
  // use_count() is 1 only when no copy anywhere holds the content, and none can appear while
  // this document is being written.
  if (!content_ || content_.use_count() > 1) content_ = std::make_shared<Content>();
  return *content_;
}

bool XmlDocument::SetDocument(std::u16string_view text) {
  Content& content = Writable();
  content.text.assign(text);
  content.result.clear();
  return ParseDocument();
}

bool XmlDocument::GrowElementTable(int32_t minimum) {
  // With no minimum given, the table grows to one and a half times the records in use: nextFree
  // 100 gives 150.
  if (minimum == 0) minimum = content_->nextFree + content_->nextFree / 2;
  content_->table.Grow(minimum);
  return true;
}

bool XmlDocument::ParseDocument() {
  // Text already in the result, such as a load message, is set aside here and put in front of the
  // parse's own message, as in "120 bytes to 118 wide chars, No root element".
  std::u16string loadMessage = std::move(content_->result);
  content_->result.clear();
  parentPos_ = currentPos_ = childPos_ = 0;
  // Record 0 is the document itself, so element records start at 1.
  content_->nextFree = 1;
  const std::u16string_view text =
      std::u16string_view(content_->text).substr(0, std::min(content_->text.size(), MaxParsedText));
  const auto size = static_cast<int32_t>(text.size());
  // A first guess of one record per 64 characters plus 8: 6400 characters give 108 records.
  GrowElementTable(size / 64 + 8);
  content_->table[0] = ElementRecord{};

  if (size == 0) {
    content_->result = u"Empty document";
  } else {
    ScanToken token;
    token.text = text;
    const ElementPos first = ParseElements(0, token);
    content_->table[0].length = size;
    if (first == 0) {
      content_->result = u"No root element";
    } else {
      content_->table[0].firstChild = first;
      if (content_->table[first].nextSibling != 0) content_->result = u"Root element has sibling";
    }
  }

  parentPos_ = currentPos_ = childPos_ = 0;
  if (!loadMessage.empty()) {
    if (content_->result.empty()) {
      content_->result = std::move(loadMessage);
    } else {
      content_->result = loadMessage + u", " + content_->result;
    }
  }
  return IsWellFormed();
}

bool XmlDocument::IsWellFormed() const {
  const ElementRecord& document = content_->table[0];
  return !document.Has(IllFormedFlag) && document.firstChild != 0 &&
         content_->table[document.firstChild].nextSibling == 0;
}

}  // namespace installer
