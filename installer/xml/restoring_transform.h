// restoring_transform.h - the byte transform of everything stored in an install package.
//
// A stored byte s stands for (s + 688) mod 256. The manifest loader and the package reader both
// restore through here; the package builder lowers through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace installer {

inline constexpr unsigned char kRestoreAdd = 688 % 256;

// Adds `add` to every byte, eight bytes at a time with no carry from one byte into the next:
// the compiler leaves the plain byte loop unvectorised at -O2, and every byte of a package's
// data goes through here.
inline void AddToEveryByte(unsigned char* bytes, size_t count, unsigned char add) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  const uint64_t k = 0x0101010101010101ULL * add;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t x;
    std::memcpy(&x, bytes + i, 8);
    x = ((x & kLow7) + (k & kLow7)) ^ ((x ^ k) & kHigh);
    std::memcpy(bytes + i, &x, 8);
  }
  for (; i < count; ++i) bytes[i] = static_cast<unsigned char>(bytes[i] + add);
}

inline void RestoreBytes(unsigned char* bytes, size_t count) {
  AddToEveryByte(bytes, count, kRestoreAdd);
}
inline void RestoreBytes(char* bytes, size_t count) {
  RestoreBytes(reinterpret_cast<unsigned char*>(bytes), count);
}

// The inverse, for tools and tests that build packages.
inline void LowerBytes(unsigned char* bytes, size_t count) {
  AddToEveryByte(bytes, count, static_cast<unsigned char>(256 - kRestoreAdd));
}
inline void LowerBytes(char* bytes, size_t count) {
  LowerBytes(reinterpret_cast<unsigned char*>(bytes), count);
}

}  // namespace installer
