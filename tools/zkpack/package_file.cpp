// package_file.cpp - the package's header, manifest and data area, read with pread.
#include "tools/zkpack/package_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "installer/package_format.h"
#include "platform/core/fd_io.h"
#include "platform/core/text.h"
#include "tools/zkpack/zkpack.h"

namespace zkpack {
namespace {

bool ReadFully(int fd, uint64_t offset, unsigned char* bytes, size_t count) {
  platform::IoResult read = platform::ReadAllAt(fd, offset, bytes, count);
  return read.ok() && read.done == count;
}

}  // namespace

int OpenPackage(const std::string& path, PackageFile* package, std::string* problem) {
  package->fd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!package->fd.valid() || ::fstat(package->fd.get(), &st) != 0) {
    *problem = "cannot open package " + path;
    return kExitCannotRead;
  }
  package->size = static_cast<uint64_t>(st.st_size);
  unsigned char field[4];
  if (!ReadFully(package->fd.get(), installer::kLengthFieldOffset, field, sizeof field)) {
    *problem = "package shorter than its header: " + path;
    return kExitBadManifest;
  }
  installer::RestoreBytes(field, sizeof field);
  package->manifestLength = field[0] | field[1] << 8 | field[2] << 16 | uint32_t{field[3]} << 24;
  if (package->manifestLength > installer::kMaxManifestLength) {
    *problem = "manifest length " + std::to_string(package->manifestLength) + " above 1000000";
    return kExitBadManifest;
  }
  package->baseoffset = static_cast<int32_t>(package->manifestLength + installer::kDataAreaGap);
  std::string stored(package->manifestLength, '\0');
  ssize_t n = ::pread(package->fd.get(), stored.data(), stored.size(), installer::kManifestOffset);
  stored.resize(n > 0 ? static_cast<size_t>(n) : 0);
  if (!package->manifest.LoadBytes(std::move(stored), true)) {
    *problem = "manifest not well formed: " + platform::Utf16ToUtf8(package->manifest.ResultText());
    return kExitBadManifest;
  }
  return kExitOk;
}

bool ReadEntryContent(const PackageFile& package, int32_t offset, int32_t length,
                      const std::function<bool(const unsigned char*, size_t)>& piece) {
  const int64_t start = static_cast<int32_t>(static_cast<uint32_t>(package.baseoffset) +
                                             static_cast<uint32_t>(offset));
  if (length < 0 || start < 0 ||
      static_cast<uint64_t>(start) + static_cast<uint64_t>(length) > package.size)
    return false;
  std::vector<unsigned char> buffer(64 * 1024);
  for (int64_t done = 0; done < length;) {
    size_t want = static_cast<size_t>(std::min<int64_t>(buffer.size(), length - done));
    if (!ReadFully(package.fd.get(), static_cast<uint64_t>(start + done), buffer.data(), want))
      return false;
    installer::RestoreBytes(buffer.data(), want);
    if (!piece(buffer.data(), want)) return false;
    done += static_cast<int64_t>(want);
  }
  return true;
}

}  // namespace zkpack
