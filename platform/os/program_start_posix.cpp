// program_start_posix.cpp - a double fork, so the started program is nobody's child that must
// be reaped, with a close-on-exec pipe that tells the caller whether the exec succeeded. A
// program is started from the descriptor opened beneath the root; a "#!" script by its path.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/core/unique_fd.h"
#include "platform/fs/device_path.h"
#include "platform/os/program_start.h"

extern char** environ;

namespace platform {
namespace {

struct ChildReport {
  int32_t pid = -1;
  int32_t error = 0;  // errno of the failed exec, 0 when the exec went through
};

// A "#!" script is started by its path: the kernel hands a script started from a descriptor to
// its interpreter as "/dev/fd/N", which a close-on-exec descriptor no longer is once the
// interpreter runs (and which would leave the script no folder of its own in $0).
bool IsScript(int fd) {
  char magic[2] = {};
  return ::pread(fd, magic, sizeof magic, 0) == 2 && magic[0] == '#' && magic[1] == '!';
}

// Only async-signal-safe calls between fork and exec: the caller may run threads.
[[noreturn]] void RunIntermediate(int programFd, bool byPath, const char* path, int reportFd) {
  ::setsid();
  pid_t grandchild = ::fork();
  if (grandchild < 0) {
    ChildReport report{-1, errno};
    (void)!::write(reportFd, &report, sizeof report);
    ::_exit(1);
  }
  if (grandchild == 0) {
    char* argv[] = {const_cast<char*>(path), nullptr};
    if (byPath) {
      ::execve(path, argv, environ);
    } else {
      ::fexecve(programFd, argv, environ);
    }
    ChildReport report{-1, errno};
    (void)!::write(reportFd, &report, sizeof report);
    ::_exit(127);
  }
  ChildReport report{static_cast<int32_t>(grandchild), 0};
  (void)!::write(reportFd, &report, sizeof report);
  ::_exit(0);
}

StartResult Failed(StartFailure failure, int error, std::string hostPath) {
  return {.failure = failure, .hostError = error, .hostPath = std::move(hostPath)};
}

}  // namespace

StartResult StartProgram(std::string_view devicePath) {
  ResolvedPath where;
  FsError resolved = ResolvePath(devicePath, &where);
  if (resolved == FsError::kInvalidName) return Failed(StartFailure::kInvalidName, 0, {});
  if (resolved != FsError::kOk || !where.exists)
    return Failed(StartFailure::kNotFound, ENOENT, where.hostPath);
  // Opened beneath the root and started from that descriptor, so a link cannot lead the start
  // outside the device.
  UniqueFd file(OpenResolved(where, O_RDONLY | O_CLOEXEC, 0));
  struct stat st {};
  if (!file.valid() || ::fstat(file.get(), &st) != 0)
    return Failed(StartFailure::kNotFound, errno, where.hostPath);
  if (!S_ISREG(st.st_mode)) return Failed(StartFailure::kNotAFile, 0, where.hostPath);
  if (::access(where.hostPath.c_str(), X_OK) != 0)
    return Failed(StartFailure::kNotExecutable, errno, where.hostPath);

  // A script runs by its path; that path must still be the file checked beneath the root.
  const bool script = IsScript(file.get());
  if (script) {
    struct stat byPath {};
    if (::stat(where.hostPath.c_str(), &byPath) != 0 || byPath.st_dev != st.st_dev ||
        byPath.st_ino != st.st_ino)
      return Failed(StartFailure::kNotFound, ENOENT, where.hostPath);
  }

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return Failed(StartFailure::kHostError, errno, {});
  UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
  const char* path = where.hostPath.c_str();

  pid_t intermediate = ::fork();
  if (intermediate < 0) return Failed(StartFailure::kHostError, errno, where.hostPath);
  if (intermediate == 0) RunIntermediate(file.get(), script, path, writeEnd.get());
  writeEnd = UniqueFd();
  int status = 0;
  while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
  }

  // First report: the grandchild's pid (or the fork's failure); a second one only when its exec
  // failed. End of file after the first means the program runs.
  ChildReport reports[2];
  size_t got = 0;
  auto* bytes = reinterpret_cast<uint8_t*>(reports);
  while (got < sizeof reports) {
    ssize_t n = ::read(readEnd.get(), bytes + got, sizeof reports - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < sizeof(ChildReport) || reports[0].pid < 0)
    return Failed(StartFailure::kHostError, got >= sizeof(ChildReport) ? reports[0].error : 0,
                  where.hostPath);
  if (got >= sizeof reports) {
    int error = reports[1].error;
    bool denied = error == EACCES || error == ENOEXEC || error == EPERM;
    return Failed(denied ? StartFailure::kNotExecutable : StartFailure::kHostError, error,
                  where.hostPath);
  }
  return {.failure = StartFailure::kNone, .pid = reports[0].pid, .hostPath = where.hostPath};
}

const char* DescribeStartFailure(StartFailure failure) {
  switch (failure) {
    case StartFailure::kNone:
      return "started";
    case StartFailure::kNotFound:
      return "no such program";
    case StartFailure::kInvalidName:
      return "invalid path";
    case StartFailure::kNotAFile:
      return "not a file";
    case StartFailure::kNotExecutable:
      return "not executable";
    case StartFailure::kHostError:
      return "the host could not start it";
  }
  return "?";
}

}  // namespace platform
