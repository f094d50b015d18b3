// Frames, reply values and the chunk scanner, without a port.
#include "updater/mcu_protocol.h"

#include <gtest/gtest.h>

#include <vector>

namespace updater {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds the frame into a buffer of kRequestBufferSize and copies out only the length that
// BuildRequestFrame reports, so tests compare whole frames.
Bytes Request(uint8_t command, const Bytes& data) {
  uint8_t frame[kRequestBufferSize];
  size_t length = BuildRequestFrame(command, data.data(), data.size(), frame);
  return Bytes(frame, frame + length);
}

// Each frame is 0xA5 0x5A, a length byte equal to the data count plus 2, the command, the data and
// a one-byte sum of command and data; for 0x1A with 0x88 the length is 0x03 and the sum is 0x1A +
// 0x88 = 0xA2.
TEST(RequestFrame, Layout) {
  struct Case {
    uint8_t command;
    Bytes data;
    Bytes frame;
  } cases[] = {
      {0x1A, {0x88}, {0xA5, 0x5A, 0x03, 0x1A, 0x88, 0xA2}},
      {0x1A, {0x99}, {0xA5, 0x5A, 0x03, 0x1A, 0x99, 0xB3}},
      {0x1C, {0x00, 0x00}, {0xA5, 0x5A, 0x04, 0x1C, 0x00, 0x00, 0x1C}},
      {0x1B, {}, {0xA5, 0x5A, 0x02, 0x1B, 0x1B}},
  };
  for (const Case& c : cases) EXPECT_EQ(Request(c.command, c.data), c.frame);
}

TEST(RequestFrame, FullBlockHeaderAndSumWrap) {
  Bytes data = {0x00, 0x00};
  data.resize(130, 0xFF);
  Bytes frame = Request(0x1B, data);
  ASSERT_EQ(frame.size(), 135u);
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 6), (Bytes{0xA5, 0x5A, 0x84, 0x1B, 0x00, 0x00}));
  // The sum wraps modulo 256: 128 * 0xFF = 0x7F80, whose low byte 0x80 plus 0x1B gives 0x9B.
  EXPECT_EQ(frame.back(), static_cast<uint8_t>(0x1B + 128 * 0xFF));
}

// 251 data bytes make the largest frame, 5 + 251 = 256 bytes, with length byte 251 + 2 = 253.
TEST(RequestFrame, LargestAndTooLarge) {
  uint8_t frame[kRequestBufferSize];
  Bytes data(252, 1);
  EXPECT_EQ(BuildRequestFrame(0x1B, data.data(), 251, frame), 256u);
  EXPECT_EQ(frame[2], 253);
  // One more data byte would need 257 bytes, and 0 is returned in place of a frame.
  EXPECT_EQ(BuildRequestFrame(0x1B, data.data(), 252, frame), 0u);
}

class Scanner : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(slot_.Create());
    // Opened by the same name as the slot's reply event, so the test can see whether the slot set
    // it.
    event_ = platform::ManualResetEvent::Create(kReplyEventName);
    // 0x8A + 0x12 + 0x34 = 0xD0; the value 0x1234 lets later tests tell an unchanged value from a
    // new one.
    Feed({0xA5, 0x5A, 0x04, 0x8A, 0x12, 0x34, 0xD0});  // a known value before each case
    // Feeding that reply set the event, so it is cleared here and each test starts unsignalled.
    event_->Reset();
  }
  void TearDown() override { slot_.Release(); }

  void Feed(const Bytes& chunk) { slot_.FeedReceivedBytes(chunk.data(), chunk.size()); }
  bool Signalled() { return event_->IsSet(); }

  McuReplySlot slot_;
  std::shared_ptr<platform::ManualResetEvent> event_;
};

// Replies of kind 0x88 read the data byte 0xCC as 0xFFFF, while kind 0x8A keeps 0xCC; two data
// bytes are read high byte first, so 0x01 0x00 gives 0x100.
TEST_F(Scanner, ReplyValues) {
  struct Case {
    Bytes reply;
    int32_t value;
  } cases[] = {
      {{0xA5, 0x5A, 0x03, 0x88, 0x88, 0x10}, 0x88},
      {{0xA5, 0x5A, 0x03, 0x88, 0xCC, 0x54}, 0xFFFF},
      {{0xA5, 0x5A, 0x03, 0x8A, 0xCC, 0x56}, 0xCC},
      {{0xA5, 0x5A, 0x04, 0x8A, 0x00, 0x01, 0x8B}, 1},
      {{0xA5, 0x5A, 0x04, 0x88, 0x00, 0xCC, 0x54}, 0xFFFF},
      {{0xA5, 0x5A, 0x04, 0x88, 0x01, 0x00, 0x89}, 0x100},
      {{0xA5, 0x5A, 0x03, 0x88, 0x00, 0x88}, 0},
  };
  for (const Case& c : cases) {
    // Cleared before each case so every signal comes from that case's reply alone.
    event_->Reset();
    Feed(c.reply);
    EXPECT_EQ(slot_.ReplyValue(), c.value);
    EXPECT_TRUE(Signalled());
  }
}

TEST_F(Scanner, RejectedFramesChangeNothing) {
  const Bytes rejected[] = {
      {0xA5, 0x5A, 0x03, 0x88, 0x88, 0x11},              // wrong sum
      {0xA5, 0x5A, 0x03, 0x89, 0x88, 0x11},              // other kind
      {0xA5, 0x5A, 0x02, 0x88, 0x88},                    // 5 bytes
      {0xA5, 0x5A, 0x05, 0x88, 0x00, 0x01, 0x02, 0x8B},  // 8 bytes
  };
  for (const Bytes& frame : rejected) {
    Feed(frame);
    EXPECT_EQ(slot_.ReplyValue(), 0x1234);
    EXPECT_FALSE(Signalled());
    // A rejected frame also leaves no bytes held for the next chunk.
    EXPECT_EQ(slot_.CarryOverCount(), 0u);
  }
}

TEST_F(Scanner, TwoRepliesInOneChunkLastWins) {
  Feed({0xA5, 0x5A, 0x03, 0x88, 0x88, 0x10, 0xA5, 0x5A, 0x04, 0x8A, 0x00, 0x01, 0x8B});
  EXPECT_EQ(slot_.ReplyValue(), 1);
  EXPECT_TRUE(Signalled());
}

// The lone 0xA5 before 0x00 and the doubled 0xA5 are false starts, and the trailing 0x7E is
// dropped rather than held.
TEST_F(Scanner, JunkAndFalseStartsAreSkipped) {
  Feed({0x00, 0xFF, 0xA5, 0x00, 0xA5, 0xA5, 0x5A, 0x03, 0x88, 0x88, 0x10, 0x7E});
  EXPECT_EQ(slot_.ReplyValue(), 0x88);
  EXPECT_EQ(slot_.CarryOverCount(), 0u);
}

TEST_F(Scanner, BytesOfABadFrameAreNotSearchedAgain) {
  // The 8-byte frame swallows a valid reply; the scan goes on after it.
  Feed({0xA5, 0x5A, 0x05, 0xA5, 0x5A, 0x03, 0x88, 0x88, 0xA5, 0x5A, 0x03, 0x88, 0x00, 0x88});
  // Only the second reply carries 0; 0x88 here would mean the reply inside the bad frame had been
  // taken.
  EXPECT_EQ(slot_.ReplyValue(), 0);
}

TEST_F(Scanner, ReplySplitAcrossChunksIsJoined) {
  const Bytes reply = {0xA5, 0x5A, 0x04, 0x8A, 0x00, 0xCC, 0x56};
  for (size_t cut = 1; cut < reply.size(); ++cut) {
    SCOPED_TRACE(cut);
    event_->Reset();
    // A junk byte comes first, so the carried count is exactly the `cut` bytes of the reply.
    Feed({0x00});
    Feed(Bytes(reply.begin(), reply.begin() + static_cast<long>(cut)));
    EXPECT_EQ(slot_.CarryOverCount(), cut);
    EXPECT_FALSE(Signalled());
    Feed(Bytes(reply.begin() + static_cast<long>(cut), reply.end()));
    EXPECT_TRUE(Signalled());
    EXPECT_EQ(slot_.ReplyValue(), 0xCC);
    EXPECT_EQ(slot_.CarryOverCount(), 0u);
  }
}

TEST_F(Scanner, LoneStartByteThenOtherByteIsDropped) {
  Feed({0x10, 0xA5});
  EXPECT_EQ(slot_.CarryOverCount(), 1u);
  // The held 0xA5 is followed by 0x00, so it is dropped and the reply after it is still found.
  Feed({0x00, 0xA5, 0x5A, 0x03, 0x88, 0x88, 0x10});
  EXPECT_EQ(slot_.ReplyValue(), 0x88);
  EXPECT_EQ(slot_.CarryOverCount(), 0u);
}

TEST_F(Scanner, FullChunkAfterLongCarryOver) {
  // A carried frame start with the largest length, then a whole 1024-byte chunk.
  Feed({0xA5, 0x5A, 0xFF, 0x01});
  // The held header announces 0xFF + 3 = 258 bytes; the reply sits in the chunk's last six bytes,
  // with 0x88 + 0x99 wrapping to 0x21.
  Bytes chunk(1024, 0x00);
  const Bytes reply = {0xA5, 0x5A, 0x03, 0x88, 0x99, 0x21};
  std::copy(reply.begin(), reply.end(), chunk.end() - static_cast<long>(reply.size()));
  Feed(chunk);
  EXPECT_EQ(slot_.ReplyValue(), 0x99);
  EXPECT_EQ(slot_.CarryOverCount(), 0u);
}

// A stray header held from one chunk to the next must not claim the replies behind it.
TEST_F(Scanner, HeldNoiseHeaderGivesWayToReplies) {
  const Bytes reply = {0xA5, 0x5A, 0x03, 0x88, 0x88, 0x10};
  struct Case {
    const char* what;
    std::vector<Bytes> chunks;
  } cases[] = {
      {"header and reply in one chunk", {{0xA5, 0x5A, 0xFF, 0xA5, 0x5A, 0x03, 0x88, 0x88, 0x10}}},
      {"header alone, then the reply", {{0xA5, 0x5A, 0xFF}, reply}},
      {"header without its length byte", {{0x00, 0xA5, 0x5A}, {0x01}, reply}},
      {"held header that completes as an 8-byte frame",
       {{0xA5, 0x5A, 0x05}, {0x01, 0xA5, 0x5A, 0x03, 0x88, 0x88, 0x10}}},
      {"reply split behind a held header",
       {{0xA5, 0x5A, 0xFF, 0xA5, 0x5A}, {0x03, 0x88, 0x88, 0x10}}},
  };
  // Every case ends in the reply with value 0x88; unlike a bad frame within one chunk, a header
  // held from an earlier chunk must not swallow it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    event_->Reset();
    for (const Bytes& chunk : c.chunks) Feed(chunk);
    EXPECT_TRUE(Signalled());
    EXPECT_EQ(slot_.ReplyValue(), 0x88);
    EXPECT_EQ(slot_.CarryOverCount(), 0u);
  }
}

TEST_F(Scanner, NoiseAheadOfEverySecondReplyLosesNone) {
  for (int n = 1; n <= 40; ++n) {
    SCOPED_TRACE(n);
    event_->Reset();
    if (n % 2 == 0) Feed({0xA5, 0x5A, 0xFF});
    const uint8_t value = static_cast<uint8_t>(n);
    // For n up to 40 the sum 0x8A + n stays below 0x100, so no wrap is needed.
    Feed({0xA5, 0x5A, 0x04, 0x8A, 0x00, value, static_cast<uint8_t>(0x8A + value)});
    EXPECT_TRUE(Signalled());
    EXPECT_EQ(slot_.ReplyValue(), n);
  }
}

// With the slot released the value is still stored, but the event is not set.
TEST_F(Scanner, NoEventNoSignalButValueKept) {
  slot_.Release();
  Feed({0xA5, 0x5A, 0x03, 0x88, 0x88, 0x10});
  EXPECT_EQ(slot_.ReplyValue(), 0x88);
  EXPECT_FALSE(Signalled());
}

}  // namespace
}  // namespace updater
