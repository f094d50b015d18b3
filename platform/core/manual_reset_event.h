// manual_reset_event.h - a named manual-reset event shared by the threads of one process.
//
// An event stays signalled from Set() until Reset(); every waiter sees it. Creating an event
// with a name that is already in use yields the same event, so two parts of a program that
// agree on a name meet at one event. Names are local to the process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {

enum class WaitResult { kSignalled, kTimedOut };

class ManualResetEvent {
 public:
  // The event named `name` (created non-signalled when new), or null when it cannot be
  // created. An empty name gives a fresh unnamed event. Holders share ownership.
  static std::shared_ptr<ManualResetEvent> Create(std::string_view name);

  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;

  void Set();
  void Reset();

  // Waits until the event is signalled or `timeout` has passed.
  WaitResult Wait(std::chrono::milliseconds timeout);

  bool IsSet();

 private:
  ManualResetEvent() = default;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

}  // namespace platform
