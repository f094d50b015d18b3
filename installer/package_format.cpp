// package_format.cpp - the package header, the manifest section and an entry's start.
#include "installer/package_format.h"

namespace installer {

// Reads the four bytes at 1989, restores them and joins them little-endian: restored bytes 10 27
// 00 00 give 10000. A failed or short read is kCutShort.
HeaderStatus ReadPackageHeader(platform::DeviceFile& package, PackageHeader* header) {
  unsigned char field[kLengthFieldSize] = {};
  auto got = package.ReadAt(kLengthFieldOffset, field, sizeof field);
  if (!got.ok() || got.value < sizeof field) return HeaderStatus::kCutShort;
  RestoreBytes(field, sizeof field);
  // Widening the top byte to uint32_t keeps its shift by 24 unsigned.
  header->manifestLength = field[0] | field[1] << 8 | field[2] << 16 | uint32_t{field[3]} << 24;
  if (header->manifestLength > kMaxManifestLength) return HeaderStatus::kTooLong;
  // L is at most 1000000 here, so L + 2017 fits in int32_t.
  header->baseoffset = static_cast<int32_t>(header->manifestLength + kDataAreaGap);
  return HeaderStatus::kOk;
}

bool ReadManifestText(platform::DeviceFile& package, const PackageHeader& header,
                      std::string* text) {
  text->assign(header.manifestLength, '\0');
  auto got = package.ReadAt(kManifestOffset, text->data(), text->size());
  if (!got.ok()) return false;
  // Shrinks to the bytes actually read when the package ends inside the manifest.
  text->resize(got.value);
  RestoreBytes(text->data(), text->size());
  return true;
}

int64_t EntryStart(int32_t baseoffset, int32_t offset) {
  // The sum wraps in 32 bits: 2017 + 2147483647 gives -2147481632, which ExtractEntry rejects as
  // too short.
  return static_cast<int32_t>(static_cast<uint32_t>(baseoffset) + static_cast<uint32_t>(offset));
}

// 1989 fill bytes, the length field, then 20 fill bytes: 2013 in all, ending where the manifest
// starts.
std::string PlainHeaderBytes(uint32_t manifestLength, char fill) {
  std::string bytes(kLengthFieldOffset, fill);
  for (size_t i = 0; i < kLengthFieldSize; ++i)
    bytes.push_back(static_cast<char>(manifestLength >> (8 * i)));
  bytes.append(kGapAfterLengthField, fill);
  return bytes;
}

std::string PlainGapAfterManifest(char fill) {
  return std::string(kGapAfterManifest, fill);
}

}  // namespace installer
