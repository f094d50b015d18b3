// fs_error.h - the numeric error codes the programs examine after a file-system call.
//
// The values are the device platform's own, because program code compares them as numbers
// (an installer treats 2, 3, 21, 53, 87 and 688 as "no such path"). Host errno values are
// mapped by FsErrorFromErrno; the few calls where an errno means something else for that
// operation (EEXIST from mkdir, ENOTEMPTY from rmdir, EXDEV from rename, ENOTDIR or ENOENT on
// the way to a folder) pick their code beside the call.
//
// A dropped code is a lost failure, so both types are [[nodiscard]]: a caller that has nothing
// to do with a failure casts the result to void and says why.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum class [[nodiscard]] FsError : std::uint32_t{
    kOk = 0,
    kFileNotFound = 2,
    kPathNotFound = 3,
    kTooManyOpenFiles = 4,
    kAccessDenied = 5,
    kNotEnoughMemory = 8,
    kNotSameDevice = 17,  // a move between two host file systems
    kNotReady = 21,       // also: the device root itself is missing
    kWriteFault = 29,
    kReadFault = 30,
    kGeneralFailure = 31,
    kHandleEof = 38,
    kNetworkPathNotFound = 53,
    kFileExists = 80,  // creating a file that must be new
    kInvalidParameter = 87,
    kDiskFull = 112,
    kDirNotEmpty = 145,
    kAlreadyExists = 183,  // creating a folder or moving onto a name that is taken
    kDirectoryName = 267,  // a folder operation on a file
    kInvalidName = 688,    // ".", "..", a drive part, a link out of the root, a name too long
};

// Maps a host errno once, for every file-system call. ENOENT maps to kFileNotFound; the path
// resolver reports kPathNotFound itself when a folder on the way is missing.
[[nodiscard]] FsError FsErrorFromErrno(int error);

inline std::uint32_t ToCode(FsError error) {
  return static_cast<std::uint32_t>(error);
}

// The code in plain words, for the host's own messages: "access denied". Every tool names a
// failure through this one table, beside the number the device would show.
const char* DescribeFsError(FsError error);

// "access denied (error 5)": the words and the device's number.
std::string FsErrorText(FsError error);

// A value or the code that explains its absence.
template <class T>
struct [[nodiscard]] FsResult {
  FsError error = FsError::kOk;
  T value{};
  bool ok() const { return error == FsError::kOk; }
};

}  // namespace platform
