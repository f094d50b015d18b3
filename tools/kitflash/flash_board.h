// flash_board.h - what every port is doing, shared between the port threads and the main thread.
//
// A port's thread posts each change of its status as an event; the main thread takes the events
// and a copy of every status to show them. The lock is held only to copy a few fields, so no
// port waits on another's transfer or on the output.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kitflash {

enum class PortState { kRunning, kFlashed, kFailed, kInterrupted };

// "running", "flashed", "failed", "interrupted".
const char* StateName(PortState state);

struct PortStatus {
  std::string port;
  std::string phase = "open";  // open, 0x88, 0x99, blocks, closing, done
  uint32_t blocksDone = 0;     // confirmed blocks
  uint32_t blocks = 0;
  uint64_t bytesPerSecond = 0;  // confirmed image bytes over the time since the port opened
  PortState state = PortState::kRunning;
  std::string message;  // why it failed
};

struct PortEvent {
  int64_t tMs = 0;    // since the board was made
  std::string event;  // opened, phase, block, flashed, failed, interrupted
  PortStatus status;  // after the change
};

class FlashBoard {
 public:
  FlashBoard(const std::vector<std::string>& ports, uint32_t blocks);

  // A port's thread: applies `change` to port `index` and records `event`. The events
  // "flashed", "failed" and "interrupted" end the port.
  void Post(size_t index, const char* event, const std::function<void(PortStatus&)>& change);

  // Main thread: waits until a port ends or `bound` has passed.
  void WaitForEnd(std::chrono::milliseconds bound);
  bool AllEnded();
  std::vector<PortEvent> TakeEvents();
  std::vector<PortStatus> Snapshot();
  int64_t ElapsedMs() const;

 private:
  using Clock = std::chrono::steady_clock;

  const Clock::time_point start_ = Clock::now();
  std::mutex mutex_;
  std::condition_variable portEnded_;
  std::vector<PortStatus> ports_;  // guarded by mutex_
  std::vector<PortEvent> events_;  // guarded by mutex_
  size_t running_ = 0;             // guarded by mutex_
  size_t endedSeen_ = 0;           // guarded by mutex_: ends WaitForEnd has returned for
};

}  // namespace kitflash
