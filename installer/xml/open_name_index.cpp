// open_name_index.cpp - the character tree of open element names.
#include "installer/xml/open_name_index.h"

namespace installer {

namespace {

bool EndsMatchedPart(char16_t c) {
  return c == ' ' || c == '=' || c == '/' || c == '[' || c == ']';
}

// The node goes in the high bits and the character in the low 16. Node 3 with 'a' (0x61) gives
// 0x30061, so each pair with a non-negative node has its own key.
uint64_t Key(int32_t node, char16_t c) {
  return static_cast<uint64_t>(node) << 16 | c;
}

}  // namespace

int32_t OpenNameIndex::Child(int32_t node, char16_t c) const {
  const auto found = children_.find(Key(node, c));
  return found == children_.end() ? -1 : found->second;
}

// A node is added only for a new edge. Its number is latest_.size(), and a -1 entry is pushed so
// latest_ keeps one slot per node.
int32_t OpenNameIndex::AddChild(int32_t node, char16_t c) {
  const auto [at, added] =
      children_.try_emplace(Key(node, c), static_cast<int32_t>(latest_.size()));
  if (added) latest_.push_back(-1);
  return at->second;
}

void OpenNameIndex::Open(int32_t depth, std::u16string_view name) {
  if (firstFiling_.size() <= static_cast<size_t>(depth)) {
    firstFiling_.resize(static_cast<size_t>(depth) + 1);
  }
  // Close pops filings back to this mark.
  firstFiling_[static_cast<size_t>(depth)] = filings_.size();
  int32_t node = 0;
  for (size_t i = 0;; ++i) {
    // A filing is made at every delimiter and at the end. "x=1" is filed under "x" and "x=1", and
    // a leading delimiter or an empty name files under node 0.
    if (i == name.size() || EndsMatchedPart(name[i])) {
      int32_t& latest = latest_[static_cast<size_t>(node)];
      filings_.push_back({node, depth, latest});
      latest = static_cast<int32_t>(filings_.size() - 1);
    }
    if (i == name.size()) break;
    node = AddChild(node, name[i]);
  }
}

void OpenNameIndex::Close(int32_t depth) {
  const size_t first = firstFiling_[static_cast<size_t>(depth)];
  while (filings_.size() > first) {
    const Filing& filing = filings_.back();
    // Popping in reverse order restores each node's earlier latest filing.
    latest_[static_cast<size_t>(filing.node)] = filing.earlier;
    filings_.pop_back();
  }
}

int32_t OpenNameIndex::Find(std::u16string_view endTagName) const {
  int32_t node = 0;
  for (const char16_t c : endTagName) {
    node = Child(node, c);
    if (node < 0) return -1;
  }
  // The node's latest filing is the innermost element filed under exactly this name. An empty end
  // tag name looks at node 0.
  const int32_t latest = latest_[static_cast<size_t>(node)];
  return latest < 0 ? -1 : filings_[static_cast<size_t>(latest)].depth;
}

}  // namespace installer
