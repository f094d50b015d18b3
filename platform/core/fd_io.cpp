// fd_io.cpp - the EINTR loops, in one place.
#include "platform/core/fd_io.h"

#include <errno.h>
#include <unistd.h>

namespace platform {
namespace {

// `transferOnce(done)` is one read(2)-like call for the bytes after the first `done`.
template <typename TransferOnce>
IoResult Loop(size_t size, TransferOnce transferOnce, bool endIsError) {
  // The result starts at zero bytes and no error, so a `size` of 0 returns at once without a
  // single call.
  IoResult result;
  while (result.done < size) {
    ssize_t n = transferOnce(result.done);
    if (n < 0) {
      // A signal that arrives before any byte moves makes the call fail with EINTR; the same call
      // is made again for the same remaining bytes.
      if (errno == EINTR) continue;
      result.error = errno;
      break;
    }
    // Zero bytes means end of file for a read, which returns short with error 0, so the caller
    // must compare `done` with `size`. For a write it would repeat forever, hence EIO.
    if (n == 0) {
      if (endIsError) result.error = EIO;
      break;
    }
    result.done += static_cast<size_t>(n);
  }
  return result;
}

}  // namespace

IoResult WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  return Loop(
      size, [&](size_t done) { return ::write(fd, bytes + done, size - done); },
      /*endIsError=*/true);
}

IoResult ReadAll(int fd, void* data, size_t size) {
  auto* bytes = static_cast<unsigned char*>(data);
  return Loop(
      size, [&](size_t done) { return ::read(fd, bytes + done, size - done); },
      /*endIsError=*/false);
}

IoResult ReadAllAt(int fd, std::uint64_t offset, void* data, size_t size) {
  auto* bytes = static_cast<unsigned char*>(data);
  return Loop(
      size,
      [&](size_t done) {
        // The offset advances with `done`, so a resumed pread continues where the last one stopped
        // and the file position never moves.
        return ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
      },
      /*endIsError=*/false);
}

}  // namespace platform
