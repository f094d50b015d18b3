// staged_file.cpp - StagedFile: O_TMPFILE and linkat, or a temporary name where unsupported.
#include "platform/fs/staged_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/fs/device_fs.h"
#include "platform/fs/device_path.h"
#include "platform/fs/fs_fault.h"

namespace platform {
namespace {

// Errors by which a file system says it cannot make unnamed files.
bool UnnamedFilesUnsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

}  // namespace

FsError StagedFile::Create(const DeviceFolder& folder) {
  Discard();
  folder_ = &folder;
  tempName_ = TempFileName();
  if (!folder.fd_ || !folder.fd_->valid()) return FsError::kInvalidParameter;
  if (!CurrentFsFallbacks().withoutUnnamedFiles) {
    const std::string path = folder.path() + "\\" + tempName_;
    if (FsError fault = InjectedFsFault(FsOp::kOpen, path); fault != FsError::kOk) return fault;
    const int fd = ::openat(folder.fd_->get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) {
      file_.fd_.Reset(fd);
      file_.path_ = path;
      file_.hostPath_ = folder.self_.hostPath + "/" + tempName_;
      return FsError::kOk;
    }
    if (!UnnamedFilesUnsupported(errno)) return FsErrorFromErrno(errno);
  }
  FsError error = folder.OpenFile(tempName_, FileOpen::kCreateNewReadWrite, &file_);
  named_ = error == FsError::kOk;
  return error;
}

FsError StagedFile::LinkAs(ResolvedPath& where, const std::string& name) {
  // Linking the descriptor itself spares the kernel a walk of its /proc link; it needs a
  // capability on older kernels, which then get the /proc link for the rest of the process.
  static std::atomic<bool> linkThroughProc{false};
  if (!linkThroughProc.load(std::memory_order_relaxed)) {
    if (::linkat(file_.fd_.get(), "", where.ParentFd(), name.c_str(), AT_EMPTY_PATH) == 0) {
      NoteFolderChange(where, {}, name);
      return FsError::kOk;
    }
    if (errno == EEXIST) return FsError::kAlreadyExists;
    if (errno != ENOENT && errno != EPERM) return FsErrorFromErrno(errno);
  }
  const std::string self = "/proc/self/fd/" + std::to_string(file_.fd_.get());
  if (::linkat(AT_FDCWD, self.c_str(), where.ParentFd(), name.c_str(), AT_SYMLINK_FOLLOW) != 0)
    return errno == EEXIST ? FsError::kAlreadyExists : FsErrorFromErrno(errno);
  linkThroughProc.store(true, std::memory_order_relaxed);
  NoteFolderChange(where, {}, name);
  return FsError::kOk;
}

FsError StagedFile::GiveTemporaryName() {
  ResolvedPath where;
  if (FsError error = folder_->Child(tempName_, &where); error != FsError::kOk) return error;
  CaptureFolderTime(where);
  if (FsError error = LinkAs(where, tempName_); error != FsError::kOk) return error;
  named_ = true;
  return FsError::kOk;
}

FsError StagedFile::LinkAsNewTarget(std::string_view name, ResolvedPath* earlier, bool* linked) {
  *linked = false;
  ResolvedPath fresh;
  ResolvedPath* found = &fresh;
  // A resolution taken before the file was written stands while its folder is unchanged: the
  // name is not looked up again (nor copied: `name` may view it).
  if (earlier != nullptr && earlier->givenName == name && AbsenceStillHolds(*earlier)) {
    found = earlier;
  } else {
    // Anything unusual about the name is left to the rename, which reports it.
    if (folder_->Child(name, &fresh) != FsError::kOk || fresh.exists || fresh.isRoot)
      return FsError::kOk;
    CaptureFolderTime(fresh);
  }
  ResolvedPath& target = *found;
  FsError error = LinkAs(target, target.givenName);
  if (error == FsError::kAlreadyExists) return FsError::kOk;  // it appeared meanwhile
  if (error != FsError::kOk) return error;
  *linked = true;
  error = file_.Close();
  if (error != FsError::kOk) {
    // The name is ours alone (there was no file before), so taking it back loses nothing.
    if (::unlinkat(target.ParentFd(), target.givenName.c_str(), 0) == 0)
      NoteFolderChange(target, target.givenName, {});
  }
  return error;
}

FsError StagedFile::Commit(std::string_view name, struct stat* replaced) {
  return Commit(name, nullptr, replaced, false);
}

FsError StagedFile::Commit(ResolvedPath& target, struct stat* replaced) {
  return Commit(target.givenName, &target, replaced, false);
}

FsError StagedFile::CommitOverReadOnly(ResolvedPath& target, struct stat* replaced) {
  return Commit(target.givenName, &target, replaced, true);
}

FsError StagedFile::Commit(std::string_view name, ResolvedPath* earlier, struct stat* replaced,
                           bool replaceReadOnly) {
  if (replaced != nullptr) *replaced = {};
  if (folder_ == nullptr || !file_.IsOpen()) return FsError::kInvalidParameter;
  FsError error = InjectedFsFault(FsOp::kMove, file_.path());
  if (error == FsError::kOk && !named_) {
    // A target that does not exist yet takes the unnamed file under its own name at once: one
    // link, where a replace needs a link to a temporary name and a rename.
    bool linked = false;
    error = LinkAsNewTarget(name, earlier, &linked);
    if (linked || error != FsError::kOk) {
      if (error != FsError::kOk) Discard();
      folder_ = nullptr;
      return error;
    }
    error = GiveTemporaryName();
  }
  if (error == FsError::kOk) error = file_.Close();
  if (error == FsError::kOk)
    error = folder_->Rename(tempName_, name, true, replaced, replaceReadOnly);
  if (error != FsError::kOk) {
    Discard();
    return error;
  }
  named_ = false;
  folder_ = nullptr;
  return FsError::kOk;
}

void StagedFile::Discard() {
  (void)file_.Close();  // nothing to keep from a file that is thrown away
  if (named_ && folder_ != nullptr) (void)folder_->RemoveFile(tempName_);
  named_ = false;
}

}  // namespace platform
