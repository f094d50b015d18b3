// xml_document.cpp - construction, copying, the parse driver and the table growth.
#include "installer/xml/xml_document.h"

#include <algorithm>
#include <limits>

namespace installer {

namespace {

// Offsets are 32-bit: a longer text is parsed as far as they reach.
constexpr size_t MaxParsedText = std::numeric_limits<int32_t>::max() - 1;

}  // namespace

XmlDocument::XmlDocument() {
  SetDocument();
}

XmlDocument::XmlDocument(const XmlDocument& other)
    : text_(other.text_),
      result_(other.result_),
      parentPos_(other.parentPos_),
      currentPos_(other.currentPos_),
      childPos_(other.childPos_),
      nextFree_(other.nextFree_),
      table_(other.table_, other.nextFree_, std::max(other.nextFree_, 8)) {}

XmlDocument& XmlDocument::operator=(const XmlDocument& other) {
  if (this != &other) *this = XmlDocument(other);
  return *this;
}

XmlDocument::XmlDocument(XmlDocument&& other)
    : text_(std::move(other.text_)),
      result_(std::move(other.result_)),
      parentPos_(other.parentPos_),
      currentPos_(other.currentPos_),
      childPos_(other.childPos_),
      nextFree_(other.nextFree_),
      table_(std::move(other.table_)) {
  other.SetDocument();
}

XmlDocument& XmlDocument::operator=(XmlDocument&& other) {
  if (this != &other) {
    text_ = std::move(other.text_);
    result_ = std::move(other.result_);
    parentPos_ = other.parentPos_;
    currentPos_ = other.currentPos_;
    childPos_ = other.childPos_;
    nextFree_ = other.nextFree_;
    table_ = std::move(other.table_);
    other.SetDocument();
  }
  return *this;
}

bool XmlDocument::SetDocument(std::u16string_view text) {
  text_.assign(text);
  result_.clear();
  return ParseDocument();
}

bool XmlDocument::GrowElementTable(int32_t minimum) {
  if (minimum == 0) minimum = nextFree_ + nextFree_ / 2;
  table_.Grow(minimum);
  return true;
}

bool XmlDocument::ParseDocument() {
  std::u16string loadMessage = std::move(result_);
  result_.clear();
  parentPos_ = currentPos_ = childPos_ = 0;
  nextFree_ = 1;
  const std::u16string_view text =
      std::u16string_view(text_).substr(0, std::min(text_.size(), MaxParsedText));
  const auto size = static_cast<int32_t>(text.size());
  GrowElementTable(size / 64 + 8);
  table_[0] = ElementRecord{};

  if (size == 0) {
    result_ = u"Empty document";
  } else {
    ScanToken token;
    token.text = text;
    const ElementPos first = ParseElements(0, token);
    table_[0].length = size;
    if (first == 0) {
      result_ = u"No root element";
    } else {
      table_[0].firstChild = first;
      if (table_[first].nextSibling != 0) result_ = u"Root element has sibling";
    }
  }

  parentPos_ = currentPos_ = childPos_ = 0;
  if (!loadMessage.empty()) {
    if (result_.empty()) {
      result_ = std::move(loadMessage);
    } else {
      result_ = loadMessage + u", " + result_;
    }
  }
  return IsWellFormed();
}

bool XmlDocument::IsWellFormed() const {
  const ElementRecord& document = table_[0];
  return !document.Has(IllFormedFlag) && document.firstChild != 0 &&
         table_[document.firstChild].nextSibling == 0;
}

}  // namespace installer
