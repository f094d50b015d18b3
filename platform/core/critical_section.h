// critical_section.h - a lock that one thread holds at a time, not re-entrant.
//
// Meets the standard Lockable requirements, so std::lock_guard and std::unique_lock work with it.
#pragma once

#include <mutex>

namespace platform {

class CriticalSection {
 public:
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }

  void lock() { Enter(); }
  void unlock() { Leave(); }

 private:
  std::mutex mutex_;
};

}  // namespace platform
