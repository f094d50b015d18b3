// page_warmer.cpp - MADV_POPULATE_WRITE over a buffer, a few megabytes at a time, on a thread.
#include "platform/core/page_warmer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it with EINVAL
#endif

namespace platform {

namespace {

constexpr uintptr_t kPage = 4096;
constexpr uintptr_t kStep = uintptr_t{4} << 20;  // small enough to stop soon when asked
constexpr uintptr_t kLead = uintptr_t{1} << 20;  // the filler's own first stretch

}  // namespace

PageWarmer::PageWarmer(void* data, size_t bytes) {
  if (data == nullptr || bytes < kMinimumBytes) return;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  // Whole pages inside the buffer only, starting a little ahead of the filler.
  const uintptr_t first = (begin + kLead + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (begin + bytes) & ~(kPage - 1);
  try {
    thread_ = std::thread([this, first, end] {
      for (uintptr_t at = first; at < end && !stop_.load(std::memory_order_relaxed); at += kStep) {
        if (madvise(reinterpret_cast<void*>(at), std::min(kStep, end - at), MADV_POPULATE_WRITE) !=
            0) {
          return;  // not supported, or out of memory: the filler faults the rest in itself
        }
      }
    });
  } catch (const std::system_error&) {
    // no thread: the filler faults its pages in itself
  }
}

PageWarmer::~PageWarmer() {
  stop_.store(true, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
}

}  // namespace platform
