// reply_scanner.cpp - finding reply frames in the chunks the reader thread delivers.
//
// The bytes of an incomplete frame at a chunk's end are kept and put ahead of the next chunk,
// so a reply that the port delivers in two reads is still recognised. Held bytes are where
// noise does harm: a stray "A5 5A FF" would claim the next 258 bytes as one frame. So while an
// unfinished frame is held, a complete valid reply later in the bytes wins over it, and a held
// frame that completes but is invalid gives up only its first byte. Frames that lie wholly
// inside one chunk are scanned as the device scans them: their bytes are not searched again.
// Nothing here allocates: the joined bytes live in a work area on the reader's stack.
#include <cstring>
#include <mutex>

#include "updater/mcu_protocol.h"

namespace updater {
namespace {

constexpr size_t kFrameOverhead = 3;  // the two start bytes and the length byte

bool FrameStartsAt(const uint8_t* bytes, size_t total, size_t at) {
  return at + 1 < total && bytes[at] == kFrameStart0 && bytes[at + 1] == kFrameStart1;
}

// The frame's full length when its length byte has arrived, else 0.
size_t FrameLength(const uint8_t* bytes, size_t total, size_t at) {
  return at + 2 < total ? bytes[at + 2] + kFrameOverhead : 0;
}

}  // namespace

bool IsAcceptedReply(const uint8_t* frame, size_t length) {
  if (length != 6 && length != 7) return false;
  uint8_t sum = 0;
  for (size_t k = 3; k + 1 < length; ++k) sum = static_cast<uint8_t>(sum + frame[k]);
  if (sum != frame[length - 1]) return false;
  return frame[3] == kReplyKindPlain || frame[3] == kReplyKindRaw;
}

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
  const size_t held = carryCount_;
  size_t total = held;
  std::memcpy(work, carry_, held);
  std::memcpy(work + total, bytes, count);
  total += count;
  carryCount_ = 0;

  // The first complete, accepted reply that starts after `from`, or `total` when none does.
  auto laterReply = [&](size_t from) {
    for (size_t j = from + 1; j < total; ++j) {
      if (!FrameStartsAt(work, total, j)) continue;
      size_t length = FrameLength(work, total, j);
      if (length != 0 && j + length <= total && IsAcceptedReply(work + j, length)) return j;
    }
    return total;
  };

  size_t i = 0;
  while (i < total) {
    if (work[i] != kFrameStart0) {
      ++i;
      continue;
    }
    if (i + 1 == total) {
      // A lone 0xA5 may start the next chunk's frame. A frame is at most 258 bytes, so what
      // is carried always fits.
      carryCount_ = 1;
      carry_[0] = work[i];
      return;
    }
    if (work[i + 1] != kFrameStart1) {
      ++i;
      continue;
    }
    size_t length = FrameLength(work, total, i);
    if (length == 0 || i + length > total) {
      size_t later = laterReply(i);
      if (later == total) {
        carryCount_ = total - i;
        std::memcpy(carry_, work + i, carryCount_);
        return;
      }
      i = later;  // the unfinished header before it was noise
      continue;
    }
    if (i < held && !IsAcceptedReply(work + i, length)) {
      ++i;  // a held header that made no reply: its bytes may still hold one
      continue;
    }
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
