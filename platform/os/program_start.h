// program_start.h - the shell's start of another program by its device path.
//
// The device path is mapped to the host executable under the device root (the kit holds the
// host programs under their device names) and started as a detached process: same environment,
// no arguments, its own session, never waited for by the caller.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class StartFailure {
  kNone,
  kNotFound,       // no file by that path (or a folder on the way is missing)
  kInvalidName,    // the path is not a valid device path
  kNotAFile,       // a folder or anything else that is not a regular file
  kNotExecutable,  // no execute permission, or the host refused to run it
  kHostError,      // the host could not make a process
};

struct StartResult {
  StartFailure failure = StartFailure::kNone;
  int hostError = 0;          // errno behind the failure, 0 when none
  int pid = -1;               // the started program, when it started
  std::string hostPath = {};  // what the device path led to
  bool Ok() const { return failure == StartFailure::kNone; }
};

// Starts the program and returns once it runs (its exec succeeded) or could not be started.
[[nodiscard]] StartResult StartProgram(std::string_view devicePath);

const char* DescribeStartFailure(StartFailure failure);

}  // namespace platform
