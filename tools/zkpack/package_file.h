// package_file.h - reading an install package on the host, as the installer reads it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "installer/xml/xml_document.h"
#include "platform/core/unique_fd.h"

namespace zkpack {

struct PackageFile {
  platform::UniqueFd fd;
  uint64_t size = 0;
  uint32_t manifestLength = 0;
  int32_t baseoffset = 0;
  installer::XmlDocument manifest;
};

// Opens a package by host path and loads its manifest. Returns an exit code: kExitOk,
// kExitCannotRead, or kExitBadManifest (with the reason in *problem).
int OpenPackage(const std::string& path, PackageFile* package, std::string* problem);

// Streams an entry's restored content in pieces of at most 64 KiB (multiples of 4 bytes but
// the last). False when the content lies beyond the package's end or a read fails.
bool ReadEntryContent(const PackageFile& package, int32_t offset, int32_t length,
                      const std::function<bool(const unsigned char*, size_t)>& piece);

}  // namespace zkpack
