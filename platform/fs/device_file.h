// device_file.h - an open file of the device file system, closed when its owner goes.
//
// Paths go through the device path resolver (device_path.h): case-insensitive, contained in the
// device root. Reads and writes are whole: Read returns fewer bytes only at the end of the file,
// Write writes everything or fails.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/unique_fd.h"
#include "platform/fs/fs_error.h"

namespace platform {

enum class FileOpen {
  kRead,                // existing file, read only
  kWrite,               // existing file, write only, not created
  kReadWrite,           // existing file
  kCreateAlways,        // write only; created, or an existing file truncated (its name keeps its
                        // case); a link there is replaced by a new file, never written through
  kCreateNew,           // write only; kFileExists when the name is taken
  kOpenAlways,          // read and write; created when missing
  kCreateNewReadWrite,  // as kCreateNew, but also readable: a file read back where it was written
};

class DeviceFile {
 public:
  DeviceFile() = default;
  DeviceFile(DeviceFile&&) noexcept = default;
  DeviceFile& operator=(DeviceFile&&) noexcept = default;
  DeviceFile(const DeviceFile&) = delete;
  DeviceFile& operator=(const DeviceFile&) = delete;

  // Opens `path` (a device path, or a host path without a device root). Only regular files open:
  // a folder gives kAccessDenied. A missing file gives kFileNotFound, a missing folder on the
  // way kPathNotFound, an invalid or escaping path kInvalidName.
  FsError Open(std::string_view path, FileOpen how);
  // Opens a host path even when there is a device root: for host tools reading their inputs
  // (a package built outside the device), never for paths that come from a device's data.
  FsError OpenHostFile(std::string_view hostPath, FileOpen how);

  // Reads up to `size` bytes at the file position; fewer only at the end of the file.
  FsResult<size_t> Read(void* buffer, size_t size);
  // The same at `offset`, leaving the file position alone.
  FsResult<size_t> ReadAt(std::uint64_t offset, void* buffer, size_t size);
  // Writes all `size` bytes at the file position.
  FsError Write(const void* buffer, size_t size);
  FsError Seek(std::uint64_t position);
  FsResult<std::uint64_t> Size() const;
  // The open file's status (which file it is, to tell whether a name still leads to it).
  FsError Stat(struct stat* st) const;
  FsError Truncate(std::uint64_t size);
  // Gives the open file the read-only attribute (no write permission).
  FsError MakeReadOnly();
  // Closes now and reports what the host said; the destructor closes silently.
  FsError Close();

  bool IsOpen() const { return fd_.valid(); }
  // The path as given to Open, and the host file it resolved to.
  const std::string& path() const { return path_; }
  const std::string& hostPath() const { return hostPath_; }

 private:
  friend class DeviceFolder;
  friend class StagedFile;
  enum class PathKind { kDevice, kHost };
  FsError ResolveAndOpen(std::string_view path, FileOpen how, PathKind kind);
  FsError OpenEntry(struct ResolvedPath& where, FileOpen how);

  UniqueFd fd_;
  std::string path_;
  std::string hostPath_;
};

}  // namespace platform
