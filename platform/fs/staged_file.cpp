// staged_file.cpp - StagedFile: O_TMPFILE and linkat, or a temporary name where unsupported.
#include "platform/fs/staged_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

FsError StagedFile::GiveTemporaryName() {
  ResolvedPath where;
  if (FsError error = folder_->Child(tempName_, &where); error != FsError::kOk) return error;
  CaptureFolderTime(where);
  // linkat(AT_EMPTY_PATH) needs a capability; the descriptor's /proc link does not.
  const std::string self = "/proc/self/fd/" + std::to_string(file_.fd_.get());
  if (::linkat(AT_FDCWD, self.c_str(), where.ParentFd(), tempName_.c_str(), AT_SYMLINK_FOLLOW) !=
          0 &&
      ::linkat(file_.fd_.get(), "", where.ParentFd(), tempName_.c_str(), AT_EMPTY_PATH) != 0)
    return FsErrorFromErrno(errno);
  named_ = true;
  NoteFolderChange(where, {}, tempName_);
  return FsError::kOk;
}

FsError StagedFile::Commit(std::string_view name, struct stat* replaced) {
  if (replaced != nullptr) *replaced = {};
  if (folder_ == nullptr || !file_.IsOpen()) return FsError::kInvalidParameter;
  FsError error = InjectedFsFault(FsOp::kMove, file_.path());
  if (error == FsError::kOk && !named_) error = GiveTemporaryName();
  if (error == FsError::kOk) error = file_.Close();
  if (error == FsError::kOk) error = folder_->Rename(tempName_, name, true, replaced);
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
