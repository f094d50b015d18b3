// trace.cpp - KIT_TRACE file or stderr, opened once per process.
#include "platform/core/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/core/fd_io.h"

namespace platform {
namespace {

// Opened once; never closed so traces written during static destruction still land.
int TraceFd() {
  static const int kFd = [] {
    const char* path = std::getenv("KIT_TRACE");
    if (path == nullptr || *path == '\0') return STDERR_FILENO;
    int opened = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return opened >= 0 ? opened : STDERR_FILENO;
  }();
  return kFd;
}

}  // namespace

void TraceWrite(std::string_view text) {
  // Nowhere else to report a failing debug channel.
  (void)WriteAll(TraceFd(), text.data(), text.size());
}

void Trace(const char* format, ...) {
  char buffer[4096];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  size_t length =
      static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1;
  TraceWrite(std::string_view(buffer, length));
}

}  // namespace platform
