// package_file.cpp - the package's header, manifest and data area, through the installer's reader.
#include "tools/zkpack/package_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "platform/core/host_file.h"
#include "platform/core/text.h"
#include "platform/fs/fs_error.h"
#include "tools/zkpack/zkpack.h"

namespace zkpack {

// Runs stat before opening so that a folder or other non-regular path gets its own message. Each
// failure fills *problem and returns an exit code. On success, size, header and manifest are all
// set, which ReadEntryContent relies on.
int OpenPackage(const std::string& path, PackageFile* package, std::string* problem) {
  auto& file = package->file;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    *problem = "cannot open package " + platform::HostPathProblem(path, errno);
    return kExitCannotRead;
  }
  if (!S_ISREG(info.st_mode)) {
    *problem = "cannot open package " + path +
               (S_ISDIR(info.st_mode) ? ": a folder, not a file" : ": not a regular file");
    return kExitCannotRead;
  }
  if (platform::FsError opened = file.OpenHostFile(path, platform::FileOpen::kRead);
      opened != platform::FsError::kOk) {
    *problem = "cannot open package " + path + ": " + platform::FsErrorText(opened);
    return kExitCannotRead;
  }
  package->size = file.Size().value;
  switch (installer::ReadPackageHeader(file, &package->header)) {
    case installer::HeaderStatus::kOk:
      break;
    case installer::HeaderStatus::kCutShort:
      *problem = "package shorter than its header: " + path;
      return kExitBadManifest;
    case installer::HeaderStatus::kTooLong:
      *problem =
          "manifest length " + std::to_string(package->header.manifestLength) + " above 1000000";
      return kExitBadManifest;
  }
  std::string text;
  // A short manifest read and a parse failure both give kExitBadManifest. The text is moved into
  // the document, and the reason shown is the document's UTF-16 result text converted to UTF-8.
  if (!installer::ReadManifestText(file, package->header, &text) ||
      !package->manifest.LoadBytes(std::move(text), false)) {
    *problem = "manifest not well formed: " + platform::Utf16ToUtf8(package->manifest.ResultText());
    return kExitBadManifest;
  }
  return kExitOk;
}

bool ReadEntryContent(PackageFile& package, int32_t offset, int32_t length,
                      const std::function<bool(const unsigned char*, size_t)>& piece) {
  // The end is summed in unsigned 64-bit so a large length cannot wrap. For example, start 100 and
  // length 50 need a package of at least 150 bytes.
  const int64_t start = installer::EntryStart(package.header.baseoffset, offset);
  if (length < 0 || start < 0 ||
      static_cast<uint64_t>(start) + static_cast<uint64_t>(length) > package.size)
    return false;
  std::vector<unsigned char> buffer(64 * 1024);
  for (int64_t done = 0; done < length;) {
    // Each read takes a full buffer or whatever remains: length 70000 reads 65536, then 4464.
    size_t want = static_cast<size_t>(std::min<int64_t>(buffer.size(), length - done));
    auto got = package.file.ReadAt(static_cast<uint64_t>(start + done), buffer.data(), want);
    // A short read counts as failure, the same as an error.
    if (!got.ok() || got.value != want) return false;
    // Bytes are restored in place before the callback sees them. The buffer is reused on the next
    // pass, so piece must copy anything it keeps.
    installer::RestoreBytes(buffer.data(), want);
    // A callback returning false stops streaming, and the whole call returns false.
    if (!piece(buffer.data(), want)) return false;
    done += static_cast<int64_t>(want);
  }
  return true;
}

}  // namespace zkpack
