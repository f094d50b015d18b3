// firmware_sender.cpp - the four phases of a transfer, request by request.
#include "updater/firmware_sender.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/core/trace.h"
#include "updater/mcu_protocol.h"
#include "updater/serial_link.h"

namespace updater {
namespace {

constexpr uint8_t kControlCommand = 0x1A;
constexpr uint8_t kBlockCommand = 0x1B;
constexpr uint8_t kClosingCommand = 0x1C;
// Up to three repeats after the first attempt, so four requests at most for each control phase.
constexpr int kControlRepeats = 3;  // after the first attempt
constexpr auto kPauseBeforeRepeat = std::chrono::milliseconds(500);

}  // namespace

// Create may yield null. The code allows for it: SendControl then sleeps its pauses, which
// Interrupt cannot cut short.
FirmwareSender::FirmwareSender(SerialLink& link, McuReplySlot& slot, SendObserver* observer,
                               int blockResends)
    : link_(link),
      slot_(slot),
      observer_(observer),
      blockResends_(blockResends),
      pauseEnds_(platform::ManualResetEvent::Create("")) {}

void FirmwareSender::Interrupt() {
  // The flag is set before the event and the slot are woken, so a woken pause or a request that
  // returns already sees Interrupted().
  interrupted_.store(true);
  if (pauseEnds_ != nullptr) pauseEnds_->Set();
  slot_.Interrupt();
}

int32_t FirmwareSender::Request(uint8_t command, const uint8_t* data, size_t count) {
  // Every request records its reply and whether the line was gone, so after a failure these
  // describe the last request sent.
  int32_t result = slot_.SendRequest(link_, command, data, count, kReplyTimeoutMs);
  lastReply_ = result;
  lineGone_ = result == -1 && link_.lastWriteFailed();
  return result;
}

SendOutcome FirmwareSender::Send(const uint8_t* image, size_t size, int32_t* phase) {
  auto enter = [&](int32_t next) {
    *phase = next;
    if (observer_ != nullptr) observer_->OnPhase(next);
  };
  // The observer hears the starting phase even when a run resumes mid-transfer.
  if (observer_ != nullptr) observer_->OnPhase(*phase);
  if (*phase == 0) {
    // Both a failure and an interrupt return false; the flag tells them apart.
    if (!SendControl(0x88, 0x88)) {
      return Interrupted() ? SendOutcome::kInterrupted : SendOutcome::kControl88Failed;
    }
    enter(1);
  }
  if (*phase == 1) {
    if (!SendControl(0x99, 0)) {
      return Interrupted() ? SendOutcome::kInterrupted : SendOutcome::kControl99Failed;
    }
    enter(2);
  }
  if (*phase == 2) {
    if (!SendBlocks(image, size)) {
      return Interrupted() ? SendOutcome::kInterrupted : SendOutcome::kBlockFailed;
    }
    enter(3);
  }
  if (*phase == 3) {
    if (Interrupted()) return SendOutcome::kInterrupted;
    const uint8_t closing[2] = {0x00, 0x00};
    // The reply is not examined. Only reaching this point sets the phase back to 0, so any earlier
    // failure resumes at its own phase next run.
    Request(kClosingCommand, closing, sizeof closing);
    *phase = 0;
  }
  return SendOutcome::kSucceeded;
}

bool FirmwareSender::SendControl(uint8_t dataByte, int32_t expected) {
  if (Interrupted()) return false;
  int32_t result = Request(kControlCommand, &dataByte, 1);
  // With kControlRepeats 3 the loop sends at most three more requests after the first, returning
  // false once that count is reached without the expected reply.
  for (int repeats = 0; result != expected; ++repeats) {
    if (repeats == kControlRepeats || Interrupted()) return false;
    // Interrupt() ends the pause early.
    if (pauseEnds_ == nullptr) {
      std::this_thread::sleep_for(kPauseBeforeRepeat);
    } else if (pauseEnds_->Wait(kPauseBeforeRepeat) == platform::WaitResult::kSignalled) {
      return false;
    }
    result = Request(kControlCommand, &dataByte, 1);
  }
  // Checked again so that an interrupt arriving with a good reply still ends the run as
  // interrupted.
  return !Interrupted();
}

bool FirmwareSender::SendBlocks(const uint8_t* image, size_t size) {
  uint16_t block = 0;
  size_t offset = 0;
  size_t remaining = size;
  int resends = 0;
  while (remaining != 0) {
    if (Interrupted()) return false;
    size_t count = std::min(remaining, kBlockSize);
    // Two bytes of block number, high byte first, then up to 128 image bytes; the last block may
    // be shorter.
    uint8_t data[2 + kBlockSize];
    data[0] = static_cast<uint8_t>(block >> 8);
    data[1] = static_cast<uint8_t>(block);
    std::memcpy(data + 2, image + offset, count);

    if (observer_ != nullptr) observer_->OnBlockSending(block);
    int32_t result = Request(kBlockCommand, data, count + 2);
    // `block` is promoted to int, so block 0 expects reply 1 and block 65535 would need 65536.
    if (result == block + 1) {
      platform::Trace("send block %d to mcu success \r\n", block);
      offset += count;
      remaining -= count;
      if (observer_ != nullptr) observer_->OnBlockConfirmed(block);
      ++block;
      resends = 0;
      continue;
    }
    if (Interrupted()) return false;
    platform::TraceWrite("send data to mcu invalid \r\n");
    // `resends` counts consecutive failures of this one block and is reset on each success. With
    // 10 allowed, a block is sent at most 11 times before the run fails.
    if (resends == blockResends_) {
      failedBlock_ = block;
      return false;
    }
    ++resends;
  }
  return true;
}

}  // namespace updater
