// fuzz_reply_scanner - any byte stream, cut into chunks at any points, goes through the reply
// scanner (ASan watches every read of the carried and joined bytes); then a valid reply, also
// cut anywhere, must be found behind whatever the junk left held.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

#include "updater/mcu_protocol.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  updater::McuReplySlot slot;
  Check(slot.Create());
  auto event = platform::ManualResetEvent::Create(updater::kReplyEventName);

  // The reply to find, and where it is cut.
  const uint16_t value = input.ConsumeIntegral<uint16_t>();
  const bool raw = input.ConsumeBool();
  const uint8_t kind = raw ? updater::kReplyKindRaw : updater::kReplyKindPlain;
  const std::vector<uint8_t> reply = {0xA5,
                                      0x5A,
                                      0x04,
                                      kind,
                                      static_cast<uint8_t>(value >> 8),
                                      static_cast<uint8_t>(value),
                                      static_cast<uint8_t>(kind + (value >> 8) + (value & 0xFF))};
  const size_t replyCut = input.ConsumeIntegralInRange<size_t>(0, reply.size());

  bool junkHasStart = false;
  while (input.remaining_bytes() > 0) {
    size_t length = input.ConsumeIntegralInRange<size_t>(1, 2 * updater::kMaxChunk);
    std::vector<uint8_t> chunk = input.ConsumeBytes<uint8_t>(length);
    if (chunk.empty()) break;
    for (uint8_t b : chunk) junkHasStart |= b == updater::kFrameStart0;
    slot.FeedReceivedBytes(chunk.data(), chunk.size());
    Check(slot.CarryOverCount() <= updater::kCarryOverSize);
  }

  event->Reset();
  if (replyCut > 0) slot.FeedReceivedBytes(reply.data(), replyCut);
  if (replyCut < reply.size())
    slot.FeedReceivedBytes(reply.data() + replyCut, reply.size() - replyCut);
  Check(event->IsSet());
  // Without a frame start in the junk nothing can be joined with the reply.
  if (!junkHasStart) {
    int32_t expected = !raw && value == 0xCC ? 0xFFFF : value;
    Check(slot.ReplyValue() == expected);
  }
  slot.Release();
  return 0;
}
