// device_folder.cpp - DeviceFolder: ResolveChild under one folder descriptor.
#include "platform/fs/device_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/fs/device_fs.h"
#include "platform/fs/fs_fault.h"

namespace platform {

// Resolves the folder once and keeps a descriptor to it in a shared pointer. For the root, the
// resolver's own parent descriptor is shared instead of opening a new one.
FsError DeviceFolder::Open(std::string_view path) {
  fd_.reset();
  if (FsError error = ResolvePath(path, &self_); error != FsError::kOk) return error;
  if (!self_.exists) return FsError::kPathNotFound;
  if (self_.isRoot) {
    fd_ = self_.parent;
    return FsError::kOk;
  }
  // O_PATH opens the folder only as a place to resolve names from. O_DIRECTORY makes a file at the
  // name fail with ENOTDIR, which becomes kPathNotFound.
  int fd = OpenResolved(self_, O_PATH | O_DIRECTORY, 0);
  if (fd < 0) return errno == ENOTDIR ? FsError::kPathNotFound : FsErrorFromErrno(errno);
  fd_ = std::make_shared<UniqueFd>(fd);
  return FsError::kOk;
}

// Every by-name operation passes through here. A folder that was never opened, or failed to open,
// gives kInvalidParameter.
FsError DeviceFolder::Child(std::string_view name, ResolvedPath* out) const {
  if (!fd_ || !fd_->valid()) return FsError::kInvalidParameter;
  return ResolveChild(self_, fd_, name, out);
}

// Works like DeviceFile::ResolveAndOpen. The file is reset and its path is set to the folder's
// path, a backslash and the name before the fault check, so a failure leaves path() naming the
// attempt.
FsError DeviceFolder::OpenFile(std::string_view name, FileOpen how, DeviceFile* file) const {
  file->fd_.Reset();
  file->path_ = self_.given + "\\" + std::string(name);
  file->hostPath_.clear();
  if (FsError fault = InjectedFsFault(FsOp::kOpen, file->path_); fault != FsError::kOk)
    return fault;
  ResolvedPath where;
  if (FsError error = Child(name, &where); error != FsError::kOk) return error;
  return file->OpenEntry(where, how);
}

FsError DeviceFolder::Rename(std::string_view from, std::string_view to, bool replace,
                             struct stat* replaced, bool replaceReadOnly) const {
  // Cleared first, so st_mode reads 0 on every early return as well as when the target is missing.
  if (replaced != nullptr) *replaced = {};
  ResolvedPath source, target;
  if (FsError error = Child(from, &source); error != FsError::kOk) return error;
  // The fault is checked only after the source resolves, so a bad source name reports its own
  // error.
  if (FsError fault = InjectedFsFault(FsOp::kMove, source.given); fault != FsError::kOk)
    return fault;
  if (FsError error = Child(to, &target); error != FsError::kOk) return error;
  // The lstat comes from the resolution taken before the move.
  if (replaced != nullptr && target.exists) *replaced = target.st;
  return MoveResolved(source, target, replace, replaceReadOnly);
}

FsError DeviceFolder::RemoveFile(std::string_view name) const {
  ResolvedPath where;
  if (FsError error = Child(name, &where); error != FsError::kOk) return error;
  if (FsError fault = InjectedFsFault(FsOp::kRemoveFile, where.given); fault != FsError::kOk)
    return fault;
  return RemoveResolvedFile(where);
}

FsError DeviceFolder::CheckReplaceable(std::string_view name, ResolvedPath* resolved,
                                       bool readOnlyToo) const {
  ResolvedPath where;
  if (FsError error = Child(name, &where); error != FsError::kOk) return error;
  // A missing name passes, since a file can be created there.
  if (where.IsFolder() || (where.IsReadOnlyFile() && !readOnlyToo)) return FsError::kAccessDenied;
  if (resolved != nullptr) *resolved = std::move(where);
  return FsError::kOk;
}

void DeviceFolder::RemoveStaleStagedFiles() const {
  if (!fd_ || !fd_->valid()) return;
  // A listing just taken for case-insensitive lookups tells already: no second one.
  if (IndexShowsNoStaleStagedFiles(fd_->get())) return;
  int listfd = ::openat(fd_->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listfd < 0) return;
  std::vector<std::string> stale;
  // If fdopendir fails the descriptor is still unowned, so the else branch closes it.
  if (DIR* dir = ::fdopendir(listfd)) {
    while (dirent* entry = ::readdir(dir)) {
      // TempFileOwner gives 0 for names outside the staged pattern, and the test skips those. This
      // process's own staged files are never swept.
      const int owner = TempFileOwner(entry->d_name);
      // kill(pid, 0) fails with ESRCH only when no such process exists; EPERM means it runs.
      if (owner > 0 && owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH)
        stale.emplace_back(entry->d_name);
    }
    ::closedir(dir);
  } else {
    ::close(listfd);
  }
  // Removal waits until the listing is closed, so the readdir loop never runs over its own
  // deletions.
  for (const auto& name : stale) {
    // Another install may have removed it first; either way it is gone.
    (void)RemoveFile(name);
  }
}

}  // namespace platform
