// unique_dir.h - an owned directory stream, closed when the owner goes.
#pragma once

#include <dirent.h>
#include <errno.h>

#include <utility>

#include "platform/core/unique_fd.h"

namespace platform {

class UniqueDir {
 public:
  UniqueDir() = default;
  explicit UniqueDir(DIR* dir) : dir_(dir) {}
  UniqueDir(UniqueDir&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}
  UniqueDir& operator=(UniqueDir&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.dir_, nullptr));
    return *this;
  }
  UniqueDir(const UniqueDir&) = delete;
  UniqueDir& operator=(const UniqueDir&) = delete;
  ~UniqueDir() { Reset(); }

  // A stream over the open folder `fd`, which it then owns; on failure `fd` is closed and errno
  // tells why.
  static UniqueDir FromFd(UniqueFd fd) {
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr) {
      int err = errno;
      fd.Reset();
      errno = err;
      return {};
    }
    (void)fd.Release();  // the stream closes it now
    return UniqueDir(dir);
  }

  DIR* get() const { return dir_; }
  bool valid() const { return dir_ != nullptr; }
  void Reset(DIR* dir = nullptr) {
    if (dir_ != nullptr) ::closedir(dir_);
    dir_ = dir;
  }

 private:
  DIR* dir_ = nullptr;
};

}  // namespace platform
