// trace.cpp - KIT_TRACE file, a default file, or stderr; opened once per process.
#include "platform/core/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace platform {
namespace {

int OpenForAppending(const char* path) {
  return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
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
    return opened >= 0 ? opened : STDERR_FILENO;
  }();
  return fd;
}

}  // namespace

void TraceWrite(std::string_view text) {
  const int fd = TraceFdSlot().load();
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) return;  // nowhere else to report a failing debug channel
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void Trace(const char* format, ...) {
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
  if (fd < 0) return {};
  // The stderr descriptor it replaces is not ours to close; a line being written there ends
  // there.
  TraceFdSlot().store(fd);
  current = path;
  return current;
}

}  // namespace platform
