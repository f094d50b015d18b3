// page_warmer.h - faulting in the pages of a large buffer on a helper thread while its owner
// fills it from the front.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

namespace platform {

// Filling a fresh buffer of hundreds of megabytes costs a page fault every 4 KiB, about as
// much time as the work that fills it. A warmer has the kernel fault in the pages ahead of the
// filler on a second thread (madvise MADV_POPULATE_WRITE), so the two overlap; it never reads
// or writes the buffer itself, and the kernel leaves pages already in place as they are. Where
// the kernel lacks the call, or no thread can start, nothing happens and the filler faults the
// pages in as before. The destructor stops the thread and waits for it.
class PageWarmer {
 public:
  // Buffers below `kMinimumBytes` are left alone: the thread would cost more than it saves.
  static constexpr size_t kMinimumBytes = size_t{16} << 20;

  PageWarmer(void* data, size_t bytes);
  ~PageWarmer();
  PageWarmer(const PageWarmer&) = delete;
  PageWarmer& operator=(const PageWarmer&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace platform
