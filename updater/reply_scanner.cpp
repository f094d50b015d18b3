// reply_scanner.cpp - finding reply frames in the chunks the reader thread delivers.
//
// The bytes of an incomplete frame at a chunk's end are kept and put ahead of the next chunk,
// so a reply that the port delivers in two reads is still recognised. Nothing here allocates:
// the joined bytes live in a work area on the reader's stack.
#include <cstring>
#include <mutex>

#include "updater/mcu_protocol.h"

namespace updater {

void McuReplySlot::FeedReceivedBytes(const uint8_t* bytes, size_t count) {
  while (count > 0) {
    size_t piece = count < kMaxChunk ? count : kMaxChunk;
    ScanJoined(bytes, piece);
    bytes += piece;
    count -= piece;
  }
}

void McuReplySlot::ScanJoined(const uint8_t* bytes, size_t count) {
  uint8_t work[kCarryOverSize + kMaxChunk];
  size_t total = carryCount_;
  std::memcpy(work, carry_, carryCount_);
  std::memcpy(work + total, bytes, count);
  total += count;
  carryCount_ = 0;

  auto carryFrom = [&](size_t from) {
    // A frame is at most 258 bytes, so what is carried always fits.
    carryCount_ = total - from;
    std::memcpy(carry_, work + from, carryCount_);
  };

  size_t i = 0;
  while (i < total) {
    if (work[i] != kFrameStart0) {
      ++i;
      continue;
    }
    if (i + 1 == total) {
      carryFrom(i);  // a lone 0xA5 may start the next chunk's frame
      return;
    }
    if (work[i + 1] != kFrameStart1) {
      ++i;
      continue;
    }
    if (i + 2 >= total || i + work[i + 2] + 3 > total) {
      carryFrom(i);
      return;
    }
    size_t length = work[i + 2] + 3u;
    HandleReplyFrame(work + i, length);
    i += length;  // a frame's bytes are not searched again, whatever its check found
  }
}

void McuReplySlot::HandleReplyFrame(const uint8_t* frame, size_t length) {
  std::lock_guard<platform::CriticalSection> hold(lock_);
  if (length != 6 && length != 7) return;
  uint8_t sum = 0;
  for (size_t k = 3; k + 1 < length; ++k) sum = static_cast<uint8_t>(sum + frame[k]);
  if (sum != frame[length - 1]) return;
  int32_t value = length == 6 ? frame[4] : frame[4] * 256 + frame[5];
  switch (frame[3]) {
    case kReplyKindPlain:
      replyValue_ = value == 0xCC ? 0xFFFF : value;
      break;
    case kReplyKindRaw:
      replyValue_ = value;
      break;
    default:
      return;
  }
  if (event_ != nullptr) event_->Set();
}

}  // namespace updater
