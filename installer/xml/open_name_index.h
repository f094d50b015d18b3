// open_name_index.h - finds the innermost open element that an end tag closes without walking
// every open element, so a deep nest followed by many stray end tags parses in linear time.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace installer {

// An end tag's name closes an open element when it equals the element's name or a part of it
// that ends before a space, "=", "/", "[" or "]". Each open element is filed under all those
// names in a character tree. The filings form one stack, pushed on open and popped on close;
// each tree node points at its latest filing, which points at the one before it there.
class OpenNameIndex {
 public:
  // Files the element opened at `depth`, which is one below every element filed so far.
  void Open(int32_t depth, std::u16string_view name);
  // Forgets the element at `depth`, which must be the innermost filed.
  void Close(int32_t depth);
  // The depth of the innermost filed element that `endTagName` closes, or -1.
  int32_t Find(std::u16string_view endTagName) const;

 private:
  int32_t Child(int32_t node, char16_t c) const;
  int32_t AddChild(int32_t node, char16_t c);

  struct Filing {
    int32_t node;
    int32_t depth;
    int32_t earlier;  // the node's filing before this one, -1 when none
  };

  std::unordered_map<uint64_t, int32_t> children_;  // (node, character) -> node
  std::vector<int32_t> latest_{-1};                 // per node (0 is the empty name): a filing
  std::vector<Filing> filings_;
  std::vector<size_t> firstFiling_;  // per open depth: its first filing
};

}  // namespace installer
