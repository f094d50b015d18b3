// How much of a begun reply the reader still waits for, chunk by chunk.
#include "updater/reply_tail.h"

#include <gtest/gtest.h>

#include <vector>

namespace updater {
namespace {

using Bytes = std::vector<uint8_t>;

// Each case feeds its chunks in order to one ReplyTail and compares what Follow returns after each
// chunk. In the byte-by-byte case a lone 0xA5 leaves 6 of the 7 bytes to come, and the length byte
// 0x04 leaves 4. In the short case, after 0xA5 0x5A 0x03 only 3 remain.
TEST(ReplyTail, MissingBytesAfterEachChunk) {
  struct Case {
    const char* name;
    std::vector<Bytes> chunks;
    std::vector<size_t> missing;  // after each chunk
  } cases[] = {
      {"nothing begun", {{}, {0x01, 0x02, 0x03}}, {0, 0}},
      {"a reply byte by byte",
       {{0xA5}, {0x5A}, {0x04}, {0x8A}, {0x01}, {0x00}, {0x8B}},
       {6, 5, 4, 3, 2, 1, 0}},
      {"a short reply: its length byte settles it", {{0xA5, 0x5A, 0x03}, {0x88, 0x00}}, {3, 1}},
      {"whole replies, then the next one begins",
       {{0xA5, 0x5A, 0x03, 0x88, 0x00, 0x88}, {0xA5, 0x5A, 0x04, 0x8A, 0x01, 0x00, 0x8B, 0xA5}},
       {0, 6}},
      {"a header of no reply length is not waited for",
       {{0xA5, 0x5A, 0xFF}, {0xA5, 0x5A, 0x02}, {0xA5, 0x5A, 0x05}},
       {0, 0, 0}},
      {"noise ahead of a reply", {{0xA5, 0x00, 0x5A, 0xA5}, {0x5A, 0x03}}, {6, 3}},
      {"a start byte where the second or the length should be",
       {{0xA5, 0xA5}, {0x5A, 0xA5}},
       {6, 6}},
      {"the bytes of a reply are not searched for a start", {{0xA5, 0x5A, 0x04, 0xA5, 0x5A}}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tail for each case, so a reply begun in one case is not carried into the next.
    ReplyTail tail;
    std::vector<size_t> missing;
    // The empty first chunk of the first case passes a count of zero, which Follow must answer
    // with 0.
    for (const Bytes& chunk : c.chunks) missing.push_back(tail.Follow(chunk.data(), chunk.size()));
    EXPECT_EQ(missing, c.missing);
  }
}

}  // namespace
}  // namespace updater
