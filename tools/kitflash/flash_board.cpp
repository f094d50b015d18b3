// flash_board.cpp - the ports' shared status and event list.
#include "tools/kitflash/flash_board.h"

namespace kitflash {

const char* StateName(PortState state) {
  switch (state) {
    case PortState::kRunning:
      return "running";
    case PortState::kFlashed:
      return "flashed";
    case PortState::kFailed:
      return "failed";
    case PortState::kInterrupted:
      return "interrupted";
  }
  // Reached only for a value outside the four named states.
  return "?";
}

FlashBoard::FlashBoard(const std::vector<std::string>& ports, uint32_t blocks) {
  for (const std::string& port : ports) {
    PortStatus status;
    status.port = port;
    status.blocks = blocks;
    ports_.push_back(std::move(status));
  }
  // Every status starts in kRunning, so all ports count as running.
  running_ = ports_.size();
}

void FlashBoard::Post(size_t index, const char* event,
                      const std::function<void(PortStatus&)>& change) {
  // The time is read before the lock is taken, so events from different threads can sit in events_
  // slightly out of tMs order.
  int64_t tMs = ElapsedMs();
  std::lock_guard<std::mutex> hold(mutex_);
  PortStatus& status = ports_[index];
  // running_ drops only when a port leaves kRunning, so an end posted again for a port already
  // ended is not counted twice.
  bool wasRunning = status.state == PortState::kRunning;
  change(status);
  events_.push_back({tMs, event, status});
  if (wasRunning && status.state != PortState::kRunning) {
    --running_;
    portEnded_.notify_all();
  }
}

void FlashBoard::WaitForEnd(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> hold(mutex_);
  // Wakes when the number of ended ports differs from the number seen at the last return, so ends
  // between two calls are not missed. With no ports it always waits the full bound.
  portEnded_.wait_for(hold, bound, [&] { return ports_.size() - running_ != endedSeen_; });
  // Recorded on a timeout too, so ends already present do not wake the next call at once.
  endedSeen_ = ports_.size() - running_;
}

bool FlashBoard::AllEnded() {
  std::lock_guard<std::mutex> hold(mutex_);
  return running_ == 0;
}

std::vector<PortEvent> FlashBoard::TakeEvents() {
  std::vector<PortEvent> taken;
  std::lock_guard<std::mutex> hold(mutex_);
  // Swapping leaves events_ empty, so each event is handed out once.
  taken.swap(events_);
  return taken;
}

std::vector<PortStatus> FlashBoard::Snapshot() {
  std::lock_guard<std::mutex> hold(mutex_);
  return ports_;
}

int64_t FlashBoard::ElapsedMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
}

}  // namespace kitflash
