// manual_reset_event.cpp - events kept in a process-wide table of names.
#include "platform/core/manual_reset_event.h"

#include <map>
#include <new>

namespace platform {
namespace {

struct NameTable {
  std::mutex mutex;
  // Weak pointers keep the table from holding events alive. When the last holder lets go, the
  // entry expires and a later Create of that name makes a new event. Expired entries stay in the
  // map until their name is used again.
  std::map<std::string, std::weak_ptr<ManualResetEvent>, std::less<>> events;
};

NameTable& Names() {
  static NameTable* table = new NameTable;  // outlives static destruction of any holder
  return *table;
}

}  // namespace

std::shared_ptr<ManualResetEvent> ManualResetEvent::Create(std::string_view name) {
  try {
    // Unnamed events never enter the table, so two empty names give two separate events.
    if (name.empty()) return std::shared_ptr<ManualResetEvent>(new ManualResetEvent);
    NameTable& names = Names();
    std::lock_guard<std::mutex> hold(names.mutex);
    auto found = names.events.find(name);
    if (found != names.events.end()) {
      // The lookup and the insertion happen under one lock, so two threads creating the same name
      // receive the same event.
      if (auto existing = found->second.lock()) return existing;
    }
    std::shared_ptr<ManualResetEvent> event(new ManualResetEvent);
    // operator[] overwrites an expired entry for this name.
    names.events[std::string(name)] = event;
    return event;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void ManualResetEvent::Set() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // The flag is set under the lock and the notification is sent after it is released; the wait's
    // predicate means a waiter cannot miss it.
    signalled_ = true;
  }
  changed_.notify_all();
}

void ManualResetEvent::Reset() {
  std::lock_guard<std::mutex> hold(mutex_);
  // Reset wakes nobody; waiters simply keep waiting.
  signalled_ = false;
}

bool ManualResetEvent::IsSet() {
  std::lock_guard<std::mutex> hold(mutex_);
  return signalled_;
}

WaitResult ManualResetEvent::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(mutex_);
  // The predicate guards against spurious wake-ups and succeeds at once when the event is already
  // set, even with a zero timeout.
  if (changed_.wait_for(hold, timeout, [this] { return signalled_; })) {
    return WaitResult::kSignalled;
  }
  return WaitResult::kTimedOut;
}

}  // namespace platform
