// named_mutex.h - a mutex that every process of the state folder sees under one name.
//
// The mutex is a lock file "<state>/mutex/<name>.lock" held with flock by the process that
// created it. The kernel lets it go when that process ends, however it ends, so a crashed
// installer never blocks the next one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/unique_fd.h"

namespace platform {

class NamedMutex {
 public:
  enum class Outcome {
    kCreated,        // this process now holds the mutex
    kAlreadyExists,  // another holder has it (this or another process)
    kFailed,         // the state folder or the lock file could not be made
  };

  // Creates the mutex owned by the caller; nothing unless the outcome is kCreated.
  [[nodiscard]] static std::optional<NamedMutex> Create(std::string_view name, Outcome* outcome);

  NamedMutex(NamedMutex&&) noexcept = default;
  NamedMutex& operator=(NamedMutex&&) noexcept = default;

 private:
  explicit NamedMutex(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;  // holds the lock while open
};

}  // namespace platform
