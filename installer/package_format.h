// package_format.h - the layout of the install package "ZK".
//
//   0     1989 bytes   not read by the installer
//   1989  4            manifest length L, little-endian
//   1993  20           not read by the installer
//   2013  L            the manifest, XML in UTF-8
//   2013+L 4           not read by the installer
//   2017+L ...         data area: an entry's content at 2017 + L + OFFSET, LEN bytes
//
// Every byte is stored lowered by 688: a stored byte s stands for (s + 688) mod 256.
#pragma once

#include <cstddef>
#include <cstdint>

namespace installer {

inline constexpr int64_t kLengthFieldOffset = 1989;
inline constexpr int64_t kManifestOffset = 2013;
inline constexpr int64_t kDataAreaGap = 2017;  // baseoffset = manifest length + 2017
inline constexpr uint32_t kMaxManifestLength = 1000000;

inline void RestoreBytes(unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(bytes[i] + 176);
}
inline void LowerBytes(unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(bytes[i] + 80);
}

}  // namespace installer
