// progress_kill.h - ends a child (SIGKILL) at a point of its own progress, as seen from outside
// (files replaced in the device tree, lines in the UI log), never at a time: a kill test then
// means the same on an idle machine and on a loaded one.
//
//   kit_test::ChildProcess install(...);
//   const bool killed = kit_test::KillAtProgress(install, [&] { return Done() >= point; },
//                                                std::chrono::seconds(60));
//   tally.Add(killed ? LandingFromTheDevice() : kit_test::KillLanding::kAfter);
//   std::printf("%s\n", tally.Summary().c_str());
#pragma once

#include <signal.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/child_process.h"

namespace kit_test {

// Waits until `reached()` holds, the child ends by itself, or `bound` passes, and then kills the
// child with SIGKILL (and reaps it). True when it was killed while running; false when it had
// ended first (its exit status is in child.Status()). `reached` is polled every `pollEvery`, or
// as often as the processor allows when zero (for kill points that must follow a change closely).
inline bool KillAtProgress(ChildProcess& child, const std::function<bool()>& reached,
                           std::chrono::milliseconds bound,
                           std::chrono::microseconds pollEvery = std::chrono::microseconds(0)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!reached()) {
    if (!child.Running()) return false;
    if (std::chrono::steady_clock::now() >= deadline) break;  // killed where it is
    if (pollEvery.count() == 0) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(pollEvery);
    }
  }
  if (!child.Running()) return false;
  child.Kill(SIGKILL);
  (void)child.AwaitEnd(bound);
  return true;
}

// Where a kill landed relative to the work it was aimed at.
enum class KillLanding {
  kBefore,  // nothing of the work was done yet
  kInside,  // some of it was done, some not
  kAfter,   // all of it was done (or the child ended by itself)
};

// Counts the landings of a test's kills and says where they went.
struct KillTally {
  int before = 0, inside = 0, after = 0;

  void Add(KillLanding landing) {
    switch (landing) {
      case KillLanding::kBefore:
        ++before;
        break;
      case KillLanding::kInside:
        ++inside;
        break;
      case KillLanding::kAfter:
        ++after;
        break;
    }
  }
  int Total() const { return before + inside + after; }
  std::string Summary(const std::string& work) const {
    return std::to_string(Total()) + " kills: " + std::to_string(before) + " before " + work +
           ", " + std::to_string(inside) + " inside, " + std::to_string(after) + " after";
  }
};

}  // namespace kit_test
