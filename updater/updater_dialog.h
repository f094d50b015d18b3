// updater_dialog.h - the updater's one dialog: start-up sequence, firmware choice and transfer.
//
// Half a second after it is shown, the dialog asks whether to update, tells every top-level
// window the answer (WM_MCU_UPDATE), looks for "mcurom.bin" beside the program, opens COM7 and
// sends the image (RunTransfer). It stays open afterwards: "Mcu File..." picks another image,
// "Update" runs the transfer again from the phase where the last one stopped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/fs/device_file.h"
#include "platform/ui/dialog.h"
#include "platform/ui/progress_bar.h"
#include "updater/firmware_sender.h"
#include "updater/serial_link.h"
#include "updater/transfer_outcome.h"

namespace updater {

inline constexpr uint32_t kWmMcuUpdate = 0x8203;
inline constexpr uint64_t kMcuUpdateGoesAhead = 2;
inline constexpr uint64_t kMcuUpdateDeclined = 1;

class UpdaterDialog : public platform::Dialog, private SendObserver {
 public:
  static constexpr int kTemplateId = 102;
  static constexpr int kIconId = 128;
  static constexpr int kPathEdit = 1002;
  static constexpr int kChooseButton = 1003;
  static constexpr int kUpdateButton = 1000;
  static constexpr int kStatusLabel = 1004;
  static constexpr int kProgressBar = 1001;
  static constexpr int kStartTimer = 1;
  static constexpr int kStartDelayMs = 500;

  UpdaterDialog();

  // How the last transfer (or the start-up sequence) ended.
  TransferOutcome LastOutcome() const { return lastOutcome_; }

  void OnSizeChanged();
  void OnStartTimer(int timerId);
  void ChooseFirmwareFile();
  void FindFirmwareBesideProgram();
  void RunTransfer();

 protected:
  bool Initialise() override;
  void ExchangeData(platform::DataExchange& dx) override;
  void TearDown() override;

 private:
  bool OpenPort();
  // The transfer's steps between opening and closing the firmware file.
  void SendOpenedImage();
  // The label shows the block on its way; the bar steps once a block is confirmed.
  void OnBlockSending(uint16_t block) override;
  void OnBlockConfirmed(uint16_t block) override;
  void ShowMessage(const std::string& text);

  std::optional<platform::Icon> icon_;
  platform::DeviceFile firmwareFile_;  // open only during a transfer
  int32_t phase_ = 0;                  // the phase the next transfer starts with
  SerialLink link_;
  std::string firmwarePath_;
  std::string statusText_;
  platform::ProgressBar progress_;
  int32_t screenWidth_ = 0, screenHeight_ = 0;
  int32_t dialogWidth_ = 0, dialogHeight_ = 0;
  float scaleX_ = 1.0f, scaleY_ = 1.0f;
  bool scalingReady_ = false;
  TransferOutcome lastOutcome_ = TransferOutcome::kNothingRun;
};

}  // namespace updater
