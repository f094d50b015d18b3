// fs_error.cpp - errno to device error code, for every call whose errno means what it says.
#include "platform/fs/fs_error.h"

#include <cerrno>

namespace platform {

FsError FsErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return FsError::kOk;
    case ENOENT:
      return FsError::kFileNotFound;
    case ENOTDIR:
      return FsError::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EBUSY:
    case ETXTBSY:
      return FsError::kAccessDenied;
    case EMFILE:
    case ENFILE:
      return FsError::kTooManyOpenFiles;
    case ENOMEM:
      return FsError::kNotEnoughMemory;
    case EEXIST:
      return FsError::kFileExists;
    case ENOTEMPTY:
      return FsError::kDirNotEmpty;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FsError::kDiskFull;
    case EXDEV:  // a link that leads out of the device root
    case ELOOP:
    case ENAMETOOLONG:
    case EILSEQ:
      return FsError::kInvalidName;
    case EINVAL:
      return FsError::kInvalidParameter;
    case ENODEV:
    case ENXIO:
      return FsError::kNotReady;
    default:
      return FsError::kGeneralFailure;
  }
}

}  // namespace platform
