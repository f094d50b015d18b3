// xml_document.cpp - placeholder bodies while the reader is being written.
#include "installer/xml/xml_document.h"

namespace installer {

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
      table_(other.table_, other.nextFree_, other.nextFree_) {}
XmlDocument& XmlDocument::operator=(const XmlDocument& other) {
  if (this != &other) *this = XmlDocument(other);
  return *this;
}
bool XmlDocument::LoadFile(const std::string&, int32_t, int32_t) {
  return false;
}
bool XmlDocument::LoadBytes(std::string, bool) {
  return false;
}
bool XmlDocument::SetDocument(std::u16string_view text) {
  text_.assign(text);
  result_ = u"Empty document";
  table_.Grow(8);
  table_[0] = ElementRecord{};
  return false;
}
bool XmlDocument::FindElement(std::u16string_view) {
  return false;
}
bool XmlDocument::FindChildElement(std::u16string_view) {
  return false;
}
bool XmlDocument::EnterElement() {
  return false;
}
bool XmlDocument::LeaveElement() {
  return false;
}
std::u16string XmlDocument::GetAttribute(std::u16string_view) const {
  return {};
}
bool XmlDocument::IsWellFormed() const {
  return false;
}
std::u16string_view XmlDocument::ElementName(ElementPos) const {
  return {};
}
std::vector<XmlAttribute> XmlDocument::Attributes(ElementPos) const {
  return {};
}
std::u16string DecodeText(const char16_t*, int32_t) {
  return {};
}

}  // namespace installer
