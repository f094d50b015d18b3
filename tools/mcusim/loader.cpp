// loader.cpp - answers of the firmware loader, with faults on demand.
#include "tools/mcusim/loader.h"

namespace mcusim {
namespace {

// A5 5A opens every frame in both directions. 0x1A, 0x1B and 0x1C are the control, block and
// closing commands that Respond recognises.
constexpr uint8_t kStart0 = 0xA5;
constexpr uint8_t kStart1 = 0x5A;
constexpr uint8_t kControl = 0x1A;
constexpr uint8_t kBlock = 0x1B;
constexpr uint8_t kClosing = 0x1C;
constexpr uint8_t kKindPlain = 0x88;  // the updater reads 0xCC under this kind as 0xFFFF
constexpr uint8_t kKindRaw = 0x8A;

}  // namespace

bool RequestReader::Push(uint8_t byte, Request* request) {
  // Every byte is dropped until an A5 arrives. After that A5, a second A5 keeps the partial frame,
  // so A5 A5 5A still synchronises, while any byte other than 5A starts over.
  if (frame_.empty()) {
    if (byte == kStart0) frame_.push_back(byte);
    return false;
  }
  if (frame_.size() == 1) {
    if (byte == kStart1) {
      frame_.push_back(byte);
    } else if (byte != kStart0) {
      frame_.clear();
    }
    return false;
  }
  frame_.push_back(byte);
  // frame_[2] counts the bytes after itself, command and checksum included, so the whole frame is
  // three bytes longer: A5 5A 03 1A 88 A2 ends after six bytes.
  size_t length = frame_[2] + 3u;
  if (frame_.size() < length) return false;

  uint8_t sum = 0;
  // The checksum is the 8-bit sum of the command and data bytes, 0x1A + 0x88 = 0xA2 in the frame
  // above. A length byte below 2 leaves no room for both a command and a checksum, so the request
  // is marked invalid with command 0.
  for (size_t i = 3; i + 1 < length; ++i) sum = static_cast<uint8_t>(sum + frame_[i]);
  request->valid = length >= 5 && sum == frame_[length - 1];
  request->command = length >= 5 ? frame_[3] : 0;
  request->data.assign(frame_.begin() + (length >= 5 ? 4 : 3), frame_.end() - 1);
  frame_.clear();
  return true;
}

std::vector<uint8_t> Loader::Reply(uint8_t kind, int32_t value, bool twoBytes) {
  // The length byte counts kind, value and checksum: 3 with one value byte, 4 with two.
  // Reply(0x88, 0x88, false) gives A5 5A 03 88 88 10, the sum 0x110 cut to 8 bits.
  std::vector<uint8_t> frame = {kStart0, kStart1, static_cast<uint8_t>(twoBytes ? 4 : 3), kind};
  if (twoBytes) frame.push_back(static_cast<uint8_t>(value >> 8));
  frame.push_back(static_cast<uint8_t>(value));
  uint8_t sum = 0;
  for (size_t i = 3; i < frame.size(); ++i) sum = static_cast<uint8_t>(sum + frame[i]);
  frame.push_back(sum);
  return frame;
}

Answer Loader::Respond(const Request& request) {
  Answer answer;
  if (!request.valid) return answer;

  uint8_t kind = kKindPlain;
  int32_t value = 0;
  bool twoBytes = false;
  if (request.command == kControl && request.data.size() == 1 && request.data[0] == 0x88) {
    // The counter rises even for requests left unanswered, so with silent88 = 2 the first two 0x88
    // controls get no answer and the third does. The 0x99 branch below counts the same way.
    if (++seen88_ <= options_.silent88) return answer;
    value = 0x88;
  } else if (request.command == kControl && request.data.size() == 1 && request.data[0] == 0x99) {
    if (++seen99_ <= options_.silent99) return answer;
    blocks_.clear();  // a new image begins
    value = 0;
  } else if (request.command == kBlock && request.data.size() >= 2) {
    // The block number is the first two data bytes, high byte first. The remaining bytes are the
    // block's contents, which replace any earlier copy of that block.
    uint16_t block = static_cast<uint16_t>(request.data[0] << 8 | request.data[1]);
    if (block == options_.hangUpAtBlock) {
      answer.hangUp = true;
      return answer;
    }
    if (options_.silentFromBlock >= 0 && block >= options_.silentFromBlock) return answer;
    blocks_[block].assign(request.data.begin() + 2, request.data.end());
    // Confirms with the next block number, so block 5 is answered A5 5A 04 88 00 06 8E.
    value = (block + 1) & 0xFFFF;
    twoBytes = true;
    if (value == 0xCC) kind = kKindRaw;  // so that block 203 can be confirmed
    if (options_.falsifyFromBlock >= 0 && block >= options_.falsifyFromBlock)
      value = (value + 1) & 0xFFFF;
  } else if (request.command == kClosing) {
    answer.closing = true;
    value = 0;
  } else {
    return answer;
  }

  // Only requests that reach this point are counted. A fault set to "every N" hits the N-th, 2N-th
  // and later counted replies, so dropEvery 3 drops the 3rd and the 6th.
  uint32_t count = ++replies_;
  if (Hits(options_.falsifyEvery, count)) value = (value + 1) & (twoBytes ? 0xFFFF : 0xFF);
  if (Hits(options_.noiseEvery, count)) answer.noise = options_.noise;
  if (Hits(options_.delayEvery, count)) answer.delayMs = options_.delayMs;
  answer.splitPauseMs = options_.splitPauseMs;
  answer.splitAt = options_.splitAt;
  // A dropped reply still carries the noise and delay chosen above.
  if (Hits(options_.dropEvery, count)) return answer;
  answer.reply = Reply(kind, value, twoBytes);
  // Flipping the checksum byte makes the reply fail its sum while keeping its length.
  if (Hits(options_.corruptEvery, count)) answer.reply.back() ^= 0xFF;
  return answer;
}

std::vector<uint8_t> Loader::Image() const {
  std::vector<uint8_t> image;
  // blocks_ is a map, so the image comes out in ascending block order whatever order the blocks
  // arrived in.
  for (const auto& [number, bytes] : blocks_) image.insert(image.end(), bytes.begin(), bytes.end());
  return image;
}

}  // namespace mcusim
