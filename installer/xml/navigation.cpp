// navigation.cpp - the three-position cursor: parent, current element, current child.
#include "installer/xml/xml_document.h"

namespace installer {

ElementPos XmlDocument::FindNamedElement(ElementPos parent, ElementPos after,
                                         std::u16string_view name) const {
  // Position 0 means none. With a previous element the search resumes at its next sibling;
  // otherwise it starts at the parent's first child.
  ElementPos candidate =
      after != 0 ? content_->table[after].nextSibling : content_->table[parent].firstChild;
  // An empty name takes the first candidate without reading its name.
  if (name.empty()) return candidate;
  ScanToken token;
  token.text = content_->text;
  for (; candidate != 0; candidate = content_->table[candidate].nextSibling) {
    // An element's start is its "<". The name read there is the token given to NameMatches, with
    // the searched name as the wanted text.
    token.next = content_->table[candidate].start + 1;  // just past its "<"
    ReadNameToken(token);
    if (NameMatches(token, name)) return candidate;
  }
  return 0;
}

bool XmlDocument::FindElement(std::u16string_view name) {
  const ElementPos found = FindNamedElement(parentPos_, currentPos_, name);
  if (found == 0) return false;
  parentPos_ = content_->table[found].parent;
  currentPos_ = found;
  childPos_ = 0;
  return true;
}

bool XmlDocument::FindChildElement(std::u16string_view name) {
  // With no current element, the search first moves to the parent's first child and then looks
  // among that element's children.
  if (currentPos_ == 0) FindElement();
  const ElementPos found = FindNamedElement(currentPos_, childPos_, name);
  if (found == 0) return false;
  // All three positions are taken from the found element's links, so they stay consistent.
  currentPos_ = content_->table[found].parent;
  parentPos_ = content_->table[currentPos_].parent;
  childPos_ = found;
  return true;
}

bool XmlDocument::EnterElement() {
  if (currentPos_ == 0) return false;
  parentPos_ = currentPos_;
  // The child may be 0 when none was found, which leaves no current element.
  currentPos_ = childPos_;
  childPos_ = 0;
  return true;
}

bool XmlDocument::LeaveElement() {
  if (parentPos_ == 0) return false;
  childPos_ = currentPos_;
  currentPos_ = parentPos_;
  parentPos_ = content_->table[parentPos_].parent;
  return true;
}

std::u16string_view XmlDocument::ElementName(ElementPos pos) const {
  // Positions outside 1 to nextFree - 1 give an empty view.
  if (pos <= 0 || pos >= content_->nextFree) return {};
  ScanToken token;
  token.text = content_->text;
  token.next = content_->table[pos].start + 1;
  ReadNameToken(token);
  return token.Chars();
}

}  // namespace installer
