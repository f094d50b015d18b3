// word_sum.h - the 32-bit word sum that checks every installed file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace installer {

// The sum, wrapping at 2^32, of the little-endian 32-bit words of `bytes`; 1 to 3 trailing
// bytes count as a little-endian number of their own. 01 00 00 00 02 gives 3.
uint32_t ComputeWordSum(const unsigned char* bytes, size_t length);

// The same sum taken over a stream of chunks. Every chunk but the last must be a multiple of
// 4 bytes long, which keeps the words aligned.
class WordSum {
 public:
  void Add(const unsigned char* bytes, size_t length) { sum_ += ComputeWordSum(bytes, length); }
  // Adds the sum of a chunk taken elsewhere.
  void AddSum(uint32_t sum) { sum_ += sum; }
  uint32_t value() const { return sum_; }

 private:
  uint32_t sum_ = 0;
};

}  // namespace installer
