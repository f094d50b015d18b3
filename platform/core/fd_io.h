// fd_io.h - whole reads and writes on a blocking descriptor, resumed after signals.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace platform {

// How far a transfer got; `error` is the errno of the call that stopped it, 0 when it ran to
// the end (a read also stops without error at the end of the file).
struct IoResult {
  size_t done = 0;
  int error = 0;

  bool ok() const { return error == 0; }
};

// Writes all `size` bytes unless a write fails; a write that takes nothing counts as EIO.
[[nodiscard]] IoResult WriteAll(int fd, const void* data, size_t size);

// Reads until `size` bytes, the end of the file or an error.
[[nodiscard]] IoResult ReadAll(int fd, void* data, size_t size);

// The same at a file offset, leaving the file position alone.
[[nodiscard]] IoResult ReadAllAt(int fd, std::uint64_t offset, void* data, size_t size);

}  // namespace platform
