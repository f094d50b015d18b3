// word_sum.cpp - ComputeWordSum.
#include "installer/word_sum.h"

#include <cstring>

namespace installer {

uint32_t ComputeWordSum(const unsigned char* bytes, size_t length) {
  uint32_t sum = 0;
  const size_t words = length / 4;
  for (size_t i = 0; i < words; ++i) {
    const unsigned char* w = bytes + 4 * i;
    sum += uint32_t{w[0]} | uint32_t{w[1]} << 8 | uint32_t{w[2]} << 16 | uint32_t{w[3]} << 24;
  }
  uint32_t tail = 0;
  for (size_t k = 4 * words; k < length; ++k) tail |= uint32_t{bytes[k]} << (8 * (k - 4 * words));
  return sum + tail;
}

}  // namespace installer
