// word_sum.cpp - ComputeWordSum.
#include "installer/word_sum.h"

#include <bit>
#include <cstring>

namespace installer {
namespace {

uint32_t LittleEndianWord(const unsigned char* w) {
  return uint32_t{w[0]} | uint32_t{w[1]} << 8 | uint32_t{w[2]} << 16 | uint32_t{w[3]} << 24;
}

}  // namespace

uint32_t ComputeWordSum(const unsigned char* bytes, size_t length) {
  uint32_t sum = 0;
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Every installed file is summed twice: four words a step in four lanes (vector adds on
    // any processor that has them) add up to the same sum modulo 2^32, some 3 times faster.
    typedef uint32_t Lanes __attribute__((vector_size(16)));
    Lanes lanes = {0, 0, 0, 0};
    for (; i + sizeof(Lanes) <= length; i += sizeof(Lanes)) {
      Lanes words;
      std::memcpy(&words, bytes + i, sizeof words);
      lanes += words;
    }
    sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
  }
  for (; i + 4 <= length; i += 4) sum += LittleEndianWord(bytes + i);
  uint32_t tail = 0;
  for (size_t k = i; k < length; ++k) tail |= uint32_t{bytes[k]} << (8 * (k - i));
  return sum + tail;
}

}  // namespace installer
