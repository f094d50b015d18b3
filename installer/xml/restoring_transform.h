// restoring_transform.h - the byte transform of everything stored in an install package.
//
// A stored byte s stands for (s + 688) mod 256. The manifest loader and the package reader both
// restore through here; the package builder lowers through here.
#pragma once

#include <cstddef>

namespace installer {

inline constexpr unsigned char kRestoreAdd = 688 % 256;

inline void RestoreBytes(unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(bytes[i] + kRestoreAdd);
}
inline void RestoreBytes(char* bytes, size_t count) {
  RestoreBytes(reinterpret_cast<unsigned char*>(bytes), count);
}

// The inverse, for tools and tests that build packages.
inline void LowerBytes(unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(bytes[i] - kRestoreAdd);
}
inline void LowerBytes(char* bytes, size_t count) {
  LowerBytes(reinterpret_cast<unsigned char*>(bytes), count);
}

}  // namespace installer
