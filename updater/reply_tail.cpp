// reply_tail.cpp - following reply frames byte by byte for the reader's waits.
#include "updater/reply_tail.h"

#include "updater/mcu_protocol.h"

namespace updater {
namespace {

constexpr size_t kFrameOverhead = 3;  // the two start bytes and the length byte
constexpr size_t kShortestReply = 6;

}  // namespace

size_t ReplyTail::Follow(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    if (have_ >= kFrameOverhead) {
      if (++have_ == length_) have_ = 0;
      continue;
    }
    if (have_ == 1 && byte == kFrameStart1) {
      have_ = 2;
      continue;
    }
    if (have_ == 2) {
      length_ = byte + kFrameOverhead;
      if (length_ >= kShortestReply && length_ <= kLongestReply) {
        have_ = 3;
        continue;
      }
    }
    // Not (or no longer) in a reply: this byte may start the next one.
    have_ = byte == kFrameStart0 ? 1 : 0;
  }
  if (have_ == 0) return 0;
  return (have_ < kFrameOverhead ? kLongestReply : length_) - have_;
}

}  // namespace updater
