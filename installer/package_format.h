// package_format.h - the layout of the install package "ZK", read and written in one place.
//
//   0       1989 bytes  not read by the installer
//   1989    4           manifest length L, little-endian
//   1993    20          not read by the installer
//   2013    L           the manifest, XML in UTF-8
//   2013+L  4           not read by the installer
//   2017+L  ...         data area: an entry's content at 2017 + L + OFFSET, LEN bytes
//
// Every byte is stored lowered by 688 (restoring_transform.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "installer/xml/restoring_transform.h"
#include "platform/fs/device_file.h"

namespace installer {

inline constexpr int64_t kLengthFieldOffset = 1989;
inline constexpr size_t kLengthFieldSize = 4;
inline constexpr size_t kGapAfterLengthField = 20;
inline constexpr size_t kGapAfterManifest = 4;
inline constexpr int64_t kManifestOffset =
    kLengthFieldOffset + kLengthFieldSize + kGapAfterLengthField;
inline constexpr int64_t kDataAreaGap = kManifestOffset + kGapAfterManifest;  // baseoffset - L
inline constexpr uint32_t kMaxManifestLength = 1000000;
static_assert(kManifestOffset == 2013 && kDataAreaGap == 2017);

struct PackageHeader {
  uint32_t manifestLength = 0;  // restored length field
  int32_t baseoffset = 0;       // start of the data area
};

enum class HeaderStatus {
  kOk,
  kCutShort,  // the package ends inside the length field (or cannot be read there)
  kTooLong,   // the restored length is above kMaxManifestLength; manifestLength holds it
};

// Reads and restores the length field of an open package.
[[nodiscard]] HeaderStatus ReadPackageHeader(platform::DeviceFile& package, PackageHeader* header);

// The manifest's text, restored: up to manifestLength bytes (fewer when the package ends first).
[[nodiscard]] bool ReadManifestText(platform::DeviceFile& package, const PackageHeader& header,
                                    std::string* text);

// Where an entry's content starts: baseoffset + OFFSET formed as a signed 32-bit sum, as the
// device forms it, so a start past 2 GiB comes out negative.
int64_t EntryStart(int32_t baseoffset, int32_t offset);

// The plain bytes before the manifest (the length field among `fill` bytes) and after it, for
// tools and tests that build packages; lowered with LowerBytes before they are stored.
std::string PlainHeaderBytes(uint32_t manifestLength, char fill);
std::string PlainGapAfterManifest(char fill);

}  // namespace installer
