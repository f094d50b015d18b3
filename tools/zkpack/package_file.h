// package_file.h - reading an install package on the host, as the installer reads it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "installer/package_format.h"
#include "installer/xml/xml_document.h"
#include "platform/fs/device_file.h"

namespace zkpack {

struct PackageFile {
  platform::DeviceFile file;
  uint64_t size = 0;
  installer::PackageHeader header;
  installer::XmlDocument manifest;
};

// Opens a package by host path and loads its manifest. Returns an exit code: kExitOk,
// kExitCannotRead, or kExitBadManifest (with the reason in *problem).
int OpenPackage(const std::string& path, PackageFile* package, std::string* problem);

// Streams an entry's restored content in pieces of at most 64 KiB (multiples of 4 bytes but
// the last). False when the content lies beyond the package's end or a read fails.
bool ReadEntryContent(PackageFile& package, int32_t offset, int32_t length,
                      const std::function<bool(const unsigned char*, size_t)>& piece);

}  // namespace zkpack
