// firmware_sender.h - the requests of one firmware transfer over one link and its reply slot.
//
// Phase 0: 0x1A 0x88, answered 0x88. Phase 1: 0x1A 0x99, answered 0. Phase 2: the image in
// blocks of 128 bytes (0x1B, block number big-endian, the bytes), each answered with its number
// plus one. Phase 3: 0x1C 00 00, answer not examined. A run that fails leaves the phase counter
// where it stood, so that the next run resumes with the phase that failed. Velmora's dialog and
// kitflash both send through this class, so the two put the same frames on the wire.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/core/manual_reset_event.h"

namespace updater {

class McuReplySlot;
class SerialLink;

inline constexpr size_t kBlockSize = 128;
// Block numbers and the progress range are 16-bit, and the block numbered 65535 could never be
// confirmed (no reply value exceeds 0xFFFF).
inline constexpr uint64_t kMaxBlocks = 65535;
// An unconfirmed block is sent again at most this many times in a row: a microcontroller that
// stopped answering must not keep the sender busy for good.
inline constexpr int kBlockResends = 10;

inline uint64_t BlockCount(uint64_t imageSize) {
  return (imageSize + kBlockSize - 1) / kBlockSize;
}

enum class SendOutcome {
  kSucceeded,
  kControl88Failed,  // no 0x88 to the first control request after four attempts
  kControl99Failed,  // no 0 to the second one
  kBlockFailed,      // a block not confirmed after the resends allowed
  kInterrupted,      // Interrupt() ended the run
};

// What a sender tells its owner while it runs, on the sending thread.
class SendObserver {
 public:
  virtual ~SendObserver() = default;
  virtual void OnPhase(int32_t /*phase*/) {}
  // Before each block request, also a block sent again.
  virtual void OnBlockSending(uint16_t /*block*/) {}
  virtual void OnBlockConfirmed(uint16_t /*block*/) {}
};

class FirmwareSender {
 public:
  static constexpr uint32_t kReplyTimeoutMs = 5000;

  FirmwareSender(SerialLink& link, McuReplySlot& slot, SendObserver* observer = nullptr,
                 int blockResends = kBlockResends);
  FirmwareSender(const FirmwareSender&) = delete;
  FirmwareSender& operator=(const FirmwareSender&) = delete;

  // Sends `image` from the phase `*phase` on; advances `*phase` with each completed phase and
  // sets it back to 0 at the end. The image holds at most kMaxBlocks blocks.
  SendOutcome Send(const uint8_t* image, size_t size, int32_t* phase);

  // Any thread: the run ends at its pending request or pause, as kInterrupted.
  void Interrupt();

  // After kBlockFailed: the block, and the last reply value it got (-1: none in time).
  uint16_t failedBlock() const { return failedBlock_; }
  int32_t lastReply() const { return lastReply_; }
  // After a failure: the last request could not be written to the line at all.
  bool lineGone() const { return lineGone_; }

 private:
  bool SendControl(uint8_t dataByte, int32_t expected);
  bool SendBlocks(const uint8_t* image, size_t size);
  int32_t Request(uint8_t command, const uint8_t* data, size_t count);
  bool Interrupted() const { return interrupted_.load(); }

  SerialLink& link_;
  McuReplySlot& slot_;
  SendObserver* observer_;
  int blockResends_;
  std::atomic<bool> interrupted_{false};
  std::shared_ptr<platform::ManualResetEvent> pauseEnds_;  // set by Interrupt
  uint16_t failedBlock_ = 0;
  int32_t lastReply_ = 0;
  bool lineGone_ = false;
};

}  // namespace updater
