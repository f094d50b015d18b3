// device_file.cpp - DeviceFile on POSIX descriptors.
#include "platform/fs/device_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/fd_io.h"
#include "platform/fs/device_path.h"
#include "platform/fs/fs_fault.h"

namespace platform {
namespace {

// Only the creating modes carry O_CREAT. Only the two "New" modes add O_EXCL, so an existing name
// fails with EEXIST instead of being opened.
int FlagsFor(FileOpen how) {
  switch (how) {
    case FileOpen::kRead:
      return O_RDONLY;
    case FileOpen::kWrite:
      return O_WRONLY;
    case FileOpen::kReadWrite:
      return O_RDWR;
    case FileOpen::kCreateAlways:
      return O_WRONLY | O_CREAT | O_TRUNC;
    case FileOpen::kCreateNew:
      return O_WRONLY | O_CREAT | O_EXCL;
    case FileOpen::kOpenAlways:
      return O_RDWR | O_CREAT;
    case FileOpen::kCreateNewReadWrite:
      return O_RDWR | O_CREAT | O_EXCL;
  }
  // Reached only for a value outside the enumerators, which falls back to read only.
  return O_RDONLY;
}

}  // namespace

FsError DeviceFile::Open(std::string_view path, FileOpen how) {
  return ResolveAndOpen(path, how, PathKind::kDevice);
}

FsError DeviceFile::OpenHostFile(std::string_view hostPath, FileOpen how) {
  return ResolveAndOpen(hostPath, how, PathKind::kHost);
}

// The file is reset first, so after a failed open IsOpen is false and hostPath is empty while
// path() still names what was tried. An injected fault returns before the path is resolved.
FsError DeviceFile::ResolveAndOpen(std::string_view path, FileOpen how, PathKind kind) {
  fd_.Reset();
  path_ = std::string(path);
  hostPath_.clear();
  if (FsError fault = InjectedFsFault(FsOp::kOpen, path); fault != FsError::kOk) return fault;

  ResolvedPath where;
  FsError resolved =
      kind == PathKind::kHost ? ResolveHostPath(path, &where) : ResolvePath(path, &where);
  if (resolved != FsError::kOk) return resolved;
  return OpenEntry(where, how);
}

FsError DeviceFile::OpenEntry(ResolvedPath& where, FileOpen how) {
  // The root and folders never open as files, whatever the mode.
  if (where.isRoot || where.IsFolder()) return FsError::kAccessDenied;
  int flags = FlagsFor(how);
  // Without O_CREAT a missing entry fails here, before any host call.
  if (!where.exists && !(flags & O_CREAT)) return FsError::kFileNotFound;
  // Every mode that writes refuses a read-only file; kRead still opens it.
  if ((flags & O_ACCMODE) != O_RDONLY && where.IsReadOnlyFile()) return FsError::kAccessDenied;

  // A link at a name that is created afresh is replaced by the new file, as every other write
  // on the device replaces a link: truncating through it would overwrite whatever it leads to.
  if (how == FileOpen::kCreateAlways && !where.hostMode && where.exists &&
      S_ISLNK(where.st.st_mode)) {
    // As with every other change to a folder, its time is captured before the unlink and the
    // change is noted after it.
    CaptureFolderTime(where);
    if (::unlinkat(where.ParentFd(), where.name.c_str(), 0) != 0) return FsErrorFromErrno(errno);
    NoteFolderChange(where, where.name, {});
    where.exists = false;
    where.st = {};
    // After the link is removed, O_EXCL makes the create fail rather than follow a link placed at
    // the name in the meantime.
    flags |= O_EXCL;
  }
  // Only a create changes the folder, so its time is captured only when the entry is missing.
  if (!where.exists) CaptureFolderTime(where);
  // O_NONBLOCK so that a FIFO planted in the root cannot hang the open; only regular files are
  // kept, on which the flag has no effect.
  int fd = OpenResolved(where, flags | O_NONBLOCK, 0666);
  if (fd < 0) return FsErrorFromErrno(errno);
  // Owned from here, so every early return below closes the descriptor.
  UniqueFd owned(fd);
  // A file made by this open (O_CREAT | O_EXCL follows no link) is a regular file.
  const bool created = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
  struct stat st {};
  // An open that may have met an existing entry checks that entry's type through the descriptor
  // itself, so a FIFO, a device or anything else that is not a regular file gives kAccessDenied.
  if (!created && ::fstat(fd, &st) != 0) return FsErrorFromErrno(errno);
  if (!created && !S_ISREG(st.st_mode)) return FsError::kAccessDenied;
  // A new entry is noted in the folder only after the open has fully succeeded.
  if (!where.exists) NoteFolderChange(where, {}, where.name);
  fd_ = std::move(owned);
  hostPath_ = where.hostPath;
  return FsError::kOk;
}

FsResult<size_t> DeviceFile::Read(void* buffer, size_t size) {
  if (!fd_.valid()) return {FsError::kInvalidParameter, 0};
  if (FsError fault = InjectedFsFault(FsOp::kRead, path_); fault != FsError::kOk) return {fault, 0};
  IoResult read = ReadAll(fd_.get(), buffer, size);
  // The byte count is returned even with an error, so a caller still learns how much was read.
  return {read.ok() ? FsError::kOk : FsErrorFromErrno(read.error), read.done};
}

FsResult<size_t> DeviceFile::ReadAt(std::uint64_t offset, void* buffer, size_t size) {
  if (!fd_.valid()) return {FsError::kInvalidParameter, 0};
  if (FsError fault = InjectedFsFault(FsOp::kRead, path_); fault != FsError::kOk) return {fault, 0};
  IoResult read = ReadAllAt(fd_.get(), offset, buffer, size);
  return {read.ok() ? FsError::kOk : FsErrorFromErrno(read.error), read.done};
}

FsError DeviceFile::Write(const void* buffer, size_t size) {
  if (!fd_.valid()) return FsError::kInvalidParameter;
  // The injected fault is checked before any byte is written.
  if (FsError fault = InjectedFsFault(FsOp::kWrite, path_); fault != FsError::kOk) return fault;
  IoResult written = WriteAll(fd_.get(), buffer, size);
  return written.ok() ? FsError::kOk : FsErrorFromErrno(written.error);
}

FsError DeviceFile::Seek(std::uint64_t position) {
  if (!fd_.valid()) return FsError::kInvalidParameter;
  // Positions above INT64_MAX would turn negative as off_t, so they are refused.
  if (position > static_cast<std::uint64_t>(INT64_MAX)) return FsError::kInvalidParameter;
  if (::lseek(fd_.get(), static_cast<off_t>(position), SEEK_SET) < 0)
    return FsErrorFromErrno(errno);
  return FsError::kOk;
}

FsResult<std::uint64_t> DeviceFile::Size() const {
  if (!fd_.valid()) return {FsError::kInvalidParameter, 0};
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return {FsErrorFromErrno(errno), 0};
  return {FsError::kOk, static_cast<std::uint64_t>(st.st_size)};
}

FsError DeviceFile::Stat(struct stat* st) const {
  if (!fd_.valid()) return FsError::kInvalidParameter;
  if (::fstat(fd_.get(), st) != 0) return FsErrorFromErrno(errno);
  return FsError::kOk;
}

FsError DeviceFile::Truncate(std::uint64_t size) {
  if (!fd_.valid()) return FsError::kInvalidParameter;
  // ftruncate can also grow the file; the added bytes read as zeros.
  if (::ftruncate(fd_.get(), static_cast<off_t>(size)) != 0) return FsErrorFromErrno(errno);
  return FsError::kOk;
}

FsError DeviceFile::MakeReadOnly() {
  if (!fd_.valid()) return FsError::kInvalidParameter;
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return FsErrorFromErrno(errno);
  // The mask 07555 clears every write bit and keeps the rest: 0644 becomes 0444, and 0755 becomes
  // 0555.
  if (::fchmod(fd_.get(), st.st_mode & 07555) != 0) return FsErrorFromErrno(errno);
  return FsError::kOk;
}

FsError DeviceFile::Close() {
  if (!fd_.valid()) return FsError::kOk;
  // Releasing first leaves the file closed even when close reports an error, so the destructor
  // never closes the descriptor a second time.
  int fd = fd_.Release();
  return ::close(fd) == 0 ? FsError::kOk : FsErrorFromErrno(errno);
}

}  // namespace platform
