// firmware_transfer.cpp - RunTransfer: the firmware image to the microcontroller in four phases.
//
// Phase 0: 0x1A 0x88, answered 0x88. Phase 1: 0x1A 0x99, answered 0. Phase 2: the image in
// blocks of 128 bytes (0x1B, block number big-endian, the bytes), each answered with its number
// plus one. Phase 3: 0x1C 00 00, answer not examined. A run that fails leaves the phase counter
// where it stood, so that "Update" resumes with the phase that failed.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "platform/core/trace.h"
#include "updater/firmware_search.h"
#include "updater/formatted.h"
#include "updater/mcu_protocol.h"
#include "updater/updater_dialog.h"

namespace updater {
namespace {

constexpr uint32_t kReplyTimeoutMs = 5000;
constexpr uint8_t kControlCommand = 0x1A;
constexpr uint8_t kBlockCommand = 0x1B;
constexpr uint8_t kClosingCommand = 0x1C;
constexpr size_t kBlockSize = 128;
constexpr int kControlRepeats = 3;  // after the first attempt
constexpr auto kPauseBeforeRepeat = std::chrono::milliseconds(500);
// An unconfirmed block is sent again at most this many times in a row: a microcontroller that
// stopped answering must not keep the dialog busy for good.
constexpr int kBlockResends = 10;
// Block numbers and the progress range are 16-bit, and the block numbered 65535 could never be
// confirmed (no reply value exceeds 0xFFFF).
constexpr uint64_t kMaxBlocks = 65535;
constexpr uint32_t kErrorHandleEof = 38;  // the file ended before its size

}  // namespace

void UpdaterDialog::RunTransfer() {
  // Writing to a port that is not open cannot reach the microcontroller.
  if (!link_.IsOpen()) {
    lastOutcome_ = TransferOutcome::kPortNotOpened;
    ShowMessage("Cannot update mcu firmware!");
    return;
  }
  lastOutcome_ = TransferOutcome::kFailed;
  if (firmwarePath_.empty()) {
    ShowMessage("Please select mcu update file!");
    return;
  }
  // The search beside a program outside the device root gives a host path.
  platform::FsError opened =
      IsHostPath(firmwarePath_)
          ? firmwareFile_.OpenHostFile(firmwarePath_, platform::FileOpen::kRead)
          : firmwareFile_.Open(firmwarePath_, platform::FileOpen::kRead);
  if (opened != platform::FsError::kOk) {
    ShowMessage(Formatted("Open %s file failed,error=%d", firmwarePath_.c_str(),
                          static_cast<int>(platform::ToCode(opened))));
    return;
  }
  SendOpenedImage();
  firmwareFile_ = platform::DeviceFile();  // closed; the link stays open
}

void UpdaterDialog::SendOpenedImage() {
  platform::FsResult<uint64_t> size = firmwareFile_.Size();
  if (!size.ok()) {
    ShowMessage(Formatted("read mcu file error = %d", static_cast<int>(ToCode(size.error))));
    return;
  }
  uint64_t blocks = (size.value + kBlockSize - 1) / kBlockSize;
  if (blocks > kMaxBlocks) {
    ShowMessage(Formatted("mcu file too large,size=%llu,max=%llu",
                          static_cast<unsigned long long>(size.value),
                          static_cast<unsigned long long>(kMaxBlocks * kBlockSize)));
    return;
  }
  std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[size.value]);
  if (image == nullptr) {
    ShowMessage("No enough memory for update mcu firmeware!");
    return;
  }
  platform::FsResult<size_t> read = firmwareFile_.Read(image.get(), size.value);
  if (!read.ok() || read.value != size.value) {
    uint32_t code = read.ok() ? kErrorHandleEof : ToCode(read.error);
    ShowMessage(Formatted("read mcu file error = %d", static_cast<int>(code)));
    return;
  }

  progress_.SetRange(0, static_cast<int>(blocks));
  progress_.SetStep(1);

  if (phase_ == 0) {
    if (!SendControlRequest(0x88, 0x88, "send command 0x88 to mcu failed")) return;
    phase_ = 1;
  }
  if (phase_ == 1) {
    if (!SendControlRequest(0x99, 0, "send command 0x99 to mcu failed")) return;
    phase_ = 2;
  }
  if (phase_ == 2) {
    if (!SendBlocks(image.get(), size.value)) return;
    phase_ = 3;
  }
  if (phase_ == 3) {
    const uint8_t closing[2] = {0x00, 0x00};
    SendRequest(link_, kClosingCommand, closing, sizeof closing, kReplyTimeoutMs);
    lastOutcome_ = TransferOutcome::kSucceeded;
    ShowMessage("Update mcu firmware success!");
    phase_ = 0;
  }
}

bool UpdaterDialog::SendControlRequest(uint8_t dataByte, int32_t expected, const char* failure) {
  int32_t result = SendRequest(link_, kControlCommand, &dataByte, 1, kReplyTimeoutMs);
  for (int repeats = 0; result != expected; ++repeats) {
    if (repeats == kControlRepeats) {
      ShowMessage(failure);
      return false;
    }
    std::this_thread::sleep_for(kPauseBeforeRepeat);
    result = SendRequest(link_, kControlCommand, &dataByte, 1, kReplyTimeoutMs);
  }
  return true;
}

bool UpdaterDialog::SendBlocks(const uint8_t* image, size_t size) {
  uint16_t block = 0;
  size_t offset = 0;
  size_t remaining = size;
  int resends = 0;
  while (remaining != 0) {
    size_t count = std::min(remaining, kBlockSize);
    uint8_t data[2 + kBlockSize];
    data[0] = static_cast<uint8_t>(block >> 8);
    data[1] = static_cast<uint8_t>(block);
    std::memcpy(data + 2, image + offset, count);

    statusText_ = Formatted("Block No:%d", block);
    UpdateData(false);
    RepaintControlNow(kStatusLabel);

    int32_t result = SendRequest(link_, kBlockCommand, data, count + 2, kReplyTimeoutMs);
    if (result == block + 1) {
      platform::Trace("send block %d to mcu success \r\n", block);
      offset += count;
      remaining -= count;
      ++block;
      resends = 0;
      progress_.StepIt();
      continue;
    }
    platform::TraceWrite("send data to mcu invalid \r\n");
    if (resends == kBlockResends) {
      ShowMessage(Formatted("send block %d to mcu failed", block));
      return false;
    }
    ++resends;
  }
  return true;
}

}  // namespace updater
