// trace.cpp - KIT_TRACE file, a default file, or stderr; opened once per process.
#include "platform/core/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/core/fd_io.h"

namespace platform {
namespace {

// The trace descriptor of a trace sent to the null device: lines are neither formatted nor
// written (a bench or a test that wants no trace pays nothing for it).
constexpr int kDiscarded = -2;

int OpenForAppending(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3)) {
    ::close(fd);
    return kDiscarded;
  }
  return fd;
}

const char* TraceEnv() {
  const char* path = std::getenv("KIT_TRACE");
  return path != nullptr && *path != '\0' ? path : nullptr;
}

// Opened once; never closed so traces written during static destruction still land.
std::atomic<int>& TraceFdSlot() {
  static std::atomic<int> fd = [] {
    const char* path = TraceEnv();
    if (path == nullptr) return STDERR_FILENO;
    int opened = OpenForAppending(path);
    return opened >= 0 || opened == kDiscarded ? opened : STDERR_FILENO;
  }();
  return fd;
}

}  // namespace

void TraceWrite(std::string_view text) {
  const int fd = TraceFdSlot().load();
  if (fd == kDiscarded) return;
  // Nowhere else to report a failing debug channel.
  (void)WriteAll(fd, text.data(), text.size());
}

void Trace(const char* format, ...) {
  if (TraceFdSlot().load() == kDiscarded) return;
  char buffer[4096];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n >= 0 && static_cast<size_t>(n) < sizeof buffer) {
    TraceWrite(std::string_view(buffer, static_cast<size_t>(n)));
  } else if (n >= 0) {
    // A longer line is written whole, so that its line end is not lost.
    std::string line(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(line.data(), line.size(), format, again);
    line.pop_back();
    TraceWrite(line);
  }
  va_end(again);
}

std::string SetDefaultTraceFile(const std::string& path) {
  if (const char* chosen = TraceEnv()) return chosen;
  static std::mutex mutex;
  static std::string current;
  std::lock_guard<std::mutex> hold(mutex);
  if (!current.empty()) return current;
  int fd = OpenForAppending(path.c_str());
  if (fd < 0 && fd != kDiscarded) return {};
  // The stderr descriptor it replaces is not ours to close; a line being written there ends
  // there.
  TraceFdSlot().store(fd);
  current = path;
  return current;
}

}  // namespace platform
