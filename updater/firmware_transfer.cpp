// firmware_transfer.cpp - RunTransfer: the firmware image to the microcontroller in four phases
// (FirmwareSender sends them), with the dialog's label, progress bar and messages. A run that
// fails leaves the phase counter where it stood, so that "Update" resumes with the phase that
// failed.
#include <memory>
#include <new>

#include "platform/core/string_printf.h"
#include "platform/core/trace.h"
#include "updater/firmware_search.h"
#include "updater/firmware_sender.h"
#include "updater/mcu_protocol.h"
#include "updater/updater_dialog.h"

namespace updater {
namespace {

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
    ShowMessage(platform::StringPrintf("Open %s file failed,error=%d", firmwarePath_.c_str(),
                                       static_cast<int>(platform::ToCode(opened))));
    return;
  }
  SendOpenedImage();
  firmwareFile_ = platform::DeviceFile();  // closed; the link stays open
}

void UpdaterDialog::SendOpenedImage() {
  platform::FsResult<uint64_t> size = firmwareFile_.Size();
  if (!size.ok()) {
    ShowMessage(
        platform::StringPrintf("read mcu file error = %d", static_cast<int>(ToCode(size.error))));
    return;
  }
  uint64_t blocks = (size.value + kBlockSize - 1) / kBlockSize;
  if (blocks > kMaxBlocks) {
    ShowMessage(platform::StringPrintf("mcu file too large,size=%llu,max=%llu",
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
    ShowMessage(platform::StringPrintf("read mcu file error = %d", static_cast<int>(code)));
    return;
  }

  progress_.SetRange(0, static_cast<int>(blocks));
  progress_.SetStep(1);

  FirmwareSender sender(link_, TheReplySlot(), this);
  switch (sender.Send(image.get(), size.value, &phase_)) {
    case SendOutcome::kSucceeded:
      lastOutcome_ = TransferOutcome::kSucceeded;
      ShowMessage("Update mcu firmware success!");
      break;
    case SendOutcome::kControl88Failed:
      ShowMessage("send command 0x88 to mcu failed");
      break;
    case SendOutcome::kControl99Failed:
      ShowMessage("send command 0x99 to mcu failed");
      break;
    case SendOutcome::kBlockFailed:
      ShowMessage(platform::StringPrintf("send block %d to mcu failed", sender.failedBlock()));
      break;
    case SendOutcome::kInterrupted:
      break;  // the dialog never interrupts a run
  }
}

void UpdaterDialog::OnBlockSending(uint16_t block) {
  statusText_ = platform::StringPrintf("Block No:%d", block);
  UpdateData(false);
  RepaintControlNow(kStatusLabel);
}

void UpdaterDialog::OnBlockConfirmed(uint16_t) {
  progress_.StepIt();
}

}  // namespace updater
