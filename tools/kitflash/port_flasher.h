// port_flasher.h - one port's transfer on its own thread: open, send, close, report.
//
// Each port has its own link (with its reader thread) and its own reply slot, so a port that
// waits for a reply keeps no other port waiting. The image is shared, read-only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tools/kitflash/flash_board.h"
#include "updater/firmware_sender.h"
#include "updater/mcu_protocol.h"
#include "updater/serial_link.h"

namespace kitflash {

struct PortSettings {
  bool fast = false;
  int retries = updater::kBlockResends;
};

class PortFlasher : private updater::SendObserver {
 public:
  PortFlasher(size_t index, std::string device, const std::vector<uint8_t>& image,
              const PortSettings& settings, FlashBoard& board);
  ~PortFlasher() override;
  PortFlasher(const PortFlasher&) = delete;
  PortFlasher& operator=(const PortFlasher&) = delete;

  // Starts the port's thread; false when it cannot be started (the port is reported failed).
  bool Start();
  // Any thread: the transfer stops at its pending request or pause; the port is closed and
  // reported interrupted.
  void Interrupt();
  void Join();

 private:
  void Run();
  void Fail(const std::string& message);
  std::string Reason() const;
  void OnPhase(int32_t phase) override;
  void OnBlockConfirmed(uint16_t block) override;

  const size_t index_;
  const std::string device_;
  const std::vector<uint8_t>& image_;
  FlashBoard& board_;
  updater::McuReplySlot slot_;
  updater::SerialLink link_;  // after slot_: its reader feeds slot_ until it is closed
  updater::FirmwareSender sender_;
  std::atomic<bool> interrupted_{false};
  std::chrono::steady_clock::time_point opened_{};
  uint64_t bytesDone_ = 0;
  std::thread thread_;
};

}  // namespace kitflash
