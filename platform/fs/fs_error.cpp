// fs_error.cpp - errno to device error code, for every call whose errno means what it says.
#include "platform/fs/fs_error.h"

#include <cerrno>
#include <cstdio>

namespace platform {

// Each errno maps to exactly one code, and several errnos share one: EACCES, EPERM, EISDIR, EROFS,
// EBUSY and ETXTBSY all give kAccessDenied (5). An errno with no case here falls to
// kGeneralFailure (31), so giving a new errno its own code needs a case added.
FsError FsErrorFromErrno(int error) {
  switch (error) {
    // Passing errno after a call that did not fail, with errno still 0, yields kOk rather than a
    // failure code.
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
    // A quota or file-size limit is reported as a full disk (112), since the device has no
    // separate code for either.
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

// Returns string literals, so the pointer stays valid for the whole program and the caller never
// frees it.
const char* DescribeFsError(FsError error) {
  switch (error) {
    case FsError::kOk:
      return "no error";
    case FsError::kFileNotFound:
      return "no such file";
    case FsError::kPathNotFound:
      return "a folder on the way is missing";
    case FsError::kTooManyOpenFiles:
      return "too many open files";
    case FsError::kAccessDenied:
      return "access denied (read-only, in use or no permission)";
    case FsError::kNotEnoughMemory:
      return "not enough memory";
    case FsError::kNotSameDevice:
      return "source and target lie on different host file systems";
    case FsError::kNotReady:
      return "the device (root folder) is not there";
    case FsError::kWriteFault:
      return "write fault";
    case FsError::kReadFault:
      return "read fault";
    case FsError::kGeneralFailure:
      return "the host reported a failure";
    case FsError::kHandleEof:
      return "unexpected end of file";
    case FsError::kNetworkPathNotFound:
      return "network path not found";
    case FsError::kFileExists:
      return "the file exists already";
    case FsError::kInvalidParameter:
      return "invalid parameter";
    case FsError::kDiskFull:
      return "no space left";
    case FsError::kDirNotEmpty:
      return "the folder is not empty";
    case FsError::kAlreadyExists:
      return "the name is taken";
    case FsError::kDirectoryName:
      return "not a folder";
    case FsError::kInvalidName:
      return "invalid name, or a path that leads out of the device root";
  }
  // Reached only for a value that matches no enumerator, for example static_cast<FsError>(7).
  return "unknown error";
}

// kAccessDenied gives "access denied (read-only, in use or no permission) (error 5)". Every
// description here fits the 160-byte buffer, and snprintf would cut a longer text rather than
// overrun it.
std::string FsErrorText(FsError error) {
  char text[160];
  std::snprintf(text, sizeof text, "%s (error %u)", DescribeFsError(error), ToCode(error));
  return text;
}

}  // namespace platform
