// reply_tail.h - how many bytes of a reply that has begun are still on their way.
//
// A microcontroller sends its reply one byte after the other at line rate. Fast reads hand over
// whatever has arrived, so a reader that woke for every byte would wake six or seven times a
// reply. Following the frames through the bytes it read, the reader knows how much of a begun
// reply is still to come and can sleep while it crosses the wire, then take it in one read.
// Only replies are followed (6 or 7 bytes): a header announcing another length is noise or a
// frame the scanner drops anyway, nothing to wait for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace updater {

class ReplyTail {
 public:
  // A reply is 6 or 7 bytes; before its length byte has come, the longer is assumed.
  static constexpr size_t kLongestReply = 7;

  // Follows `count` more bytes of the line; returns how many bytes the reply begun in them (or
  // before them) still lacks, 0 when none is pending.
  size_t Follow(const uint8_t* bytes, size_t count);

 private:
  size_t have_ = 0;    // bytes of the pending frame seen so far; 0: none pending
  size_t length_ = 0;  // its whole length, once its length byte has come
};

}  // namespace updater
