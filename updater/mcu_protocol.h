// mcu_protocol.h - request and reply frames to the microcontroller, and the reply slot.
//
// A frame is A5 5A L kind data... sum: L counts the kind byte, the data bytes and the sum byte;
// the sum adds the kind and data bytes modulo 256. The dialog's thread sends one request and
// waits for its reply in SendRequest; the serial reader thread scans each chunk it reads
// (FeedReceivedBytes) and hands the value of an accepted reply over through the reply slot.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/core/critical_section.h"
#include "platform/core/manual_reset_event.h"

namespace updater {

class SerialLink;

inline constexpr uint8_t kFrameStart0 = 0xA5;
inline constexpr uint8_t kFrameStart1 = 0x5A;
inline constexpr size_t kRequestBufferSize = 256;
inline constexpr size_t kMaxRequestData = kRequestBufferSize - 5;  // 251
inline constexpr uint8_t kReplyKindPlain = 0x88;  // 0xCC reads as 0xFFFF under this kind
inline constexpr uint8_t kReplyKindRaw = 0x8A;
inline constexpr size_t kCarryOverSize = 1024;
inline constexpr size_t kMaxChunk = 1024;
inline constexpr char kReplyEventName[] = "MCUEvent";

// Builds the request frame for `command` and `count` data bytes into `frame`; returns its length
// (count + 5), or 0 when count exceeds kMaxRequestData.
size_t BuildRequestFrame(uint8_t command, const uint8_t* data, size_t count,
                         uint8_t (&frame)[kRequestBufferSize]);

// True for a frame of `length` bytes that HandleReplyFrame takes: 6 or 7 bytes, a right sum
// and kind 0x88 or 0x8A.
bool IsAcceptedReply(const uint8_t* frame, size_t length);

// The one hand-over point between the reader thread and the sending thread: the value of the
// last accepted reply (0..0xFFFF, or -1 after a wait that timed out), its lock, the reply
// event, and the incomplete frame carried over from one chunk to the next.
class McuReplySlot {
 public:
  // Creates the named reply event "MCUEvent" (or `eventName`; "" gives a slot its own event,
  // as each of several links needs); false when it cannot be created. Until then, and after
  // Release(), no request is sent.
  bool Create(std::string_view eventName = kReplyEventName);
  void Release();
  bool IsReady() const { return event_ != nullptr; }

  int32_t ReplyValue();

  // Scans one chunk read from the port, joined behind the bytes carried over from the last
  // one; a complete reply is found behind any junk, also behind a stray frame header that is
  // held from earlier chunks. Reader thread only.
  void FeedReceivedBytes(const uint8_t* bytes, size_t count);

  // Validates one complete frame of `length` bytes and, when accepted, stores its value and
  // sets the reply event.
  void HandleReplyFrame(const uint8_t* frame, size_t length);

  // Sends one request through `link` and waits up to `timeoutMs` for a reply. Returns the
  // reply value, or -1 when none came in time, the write failed or the slot is not ready.
  int32_t SendRequest(SerialLink& link, uint8_t command, const uint8_t* data, size_t count,
                      uint32_t timeoutMs);

  // Any thread: a pending SendRequest returns -1 at once, and every later one does so without
  // writing. For a sender that is told to stop; the device's updater never does this.
  void Interrupt();

  size_t CarryOverCount() const { return carryCount_; }

 private:
  void ScanJoined(const uint8_t* bytes, size_t count);

  platform::CriticalSection lock_;
  std::shared_ptr<platform::ManualResetEvent> event_;
  int32_t replyValue_ = 0;  // guarded by lock_
  std::atomic<bool> interrupted_{false};
  uint8_t carry_[kCarryOverSize] = {};
  size_t carryCount_ = 0;
};

// The process-wide slot the updater's functions below work on.
McuReplySlot& TheReplySlot();

int32_t SendRequest(SerialLink& link, uint8_t command, const uint8_t* data, size_t count,
                    uint32_t timeoutMs);
void FeedReceivedBytes(const uint8_t* bytes, size_t count);

}  // namespace updater
