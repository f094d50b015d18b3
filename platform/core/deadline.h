// deadline.h - turning a deadline into the time-out that poll(2) takes.
#pragma once

#include <algorithm>
#include <chrono>

namespace platform {

using SteadyClock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, rounded up so that a wait never ends early; 0 once it has
// passed; -1 (wait without limit) for time_point::max().
inline int PollTimeoutUntil(SteadyClock::time_point deadline) {
  if (deadline == SteadyClock::time_point::max()) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, 1 << 30));
}

}  // namespace platform
