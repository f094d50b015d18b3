// updater_dialog.cpp - the dialog's initialisation, layout, start-up sequence, file choice and
// tear-down. The transfer itself is in firmware_transfer.cpp.
#include "updater/updater_dialog.h"

#include <chrono>
#include <thread>

#include "platform/core/host_env.h"
#include "platform/core/trace.h"
#include "platform/os/program_identity.h"
#include "platform/os/serial_port.h"
#include "platform/os/window_station.h"
#include "platform/ui/resource_file.h"
#include "updater/firmware_search.h"
#include "updater/formatted.h"
#include "updater/mcu_protocol.h"

namespace updater {
namespace {

constexpr char kResourceFile[] = "velmora";
// The updater always opens COM7 at 38400 baud with 8 data bits, passing the device's codes that
// SerialLink::Open expects: parity 0 means none, stop bits 0 means one.
constexpr int kPortNumber = 7;
constexpr int32_t kBaudRate = 38400;
constexpr uint8_t kNoParity = 0;
constexpr uint8_t kByteSize = 8;
constexpr uint8_t kOneStopBit = 0;
constexpr int kOpenAttempts = 4;
constexpr auto kPauseBeforeOpen = std::chrono::milliseconds(1000);
constexpr int kErrorNotEnoughMemory = 8;

// Label and pattern pairs separated by '|', with the list ended by a double '|'.
constexpr char kFirmwareFilter[] =
    "bin files (*.bin)|*.bin|nb0 files (*.nb0)|*.nb0|raw files (*.bin;*.nb0)|*.bin;*.nb0|"
    "all files|*.*||";

}  // namespace

UpdaterDialog::UpdaterDialog() : Dialog(kResourceFile, kTemplateId) {
  icon_ = platform::LoadIcon(kResourceFile, kIconId);
  BindCommand(kChooseButton, [this] { ChooseFirmwareFile(); });
  BindCommand(kUpdateButton, [this] { RunTransfer(); });
  BindSizeChanged([this](int, int) { OnSizeChanged(); });
  BindTimer([this](int timerId) { OnStartTimer(timerId); });
}

void UpdaterDialog::ExchangeData(platform::DataExchange& dx) {
  dx.Text(kPathEdit, firmwarePath_);
  dx.Control(kProgressBar, progress_);
  dx.Text(kStatusLabel, statusText_);
}

bool UpdaterDialog::Initialise() {
  Dialog::Initialise();
  if (icon_) {
    SetIcon(*icon_, true);
    SetIcon(*icon_, false);
  }

  platform::Rect own = WindowRectInClient();
  dialogWidth_ = own.width;
  dialogHeight_ = own.height;
  platform::ScreenSize screen = platform::Screen();
  screenWidth_ = screen.width;
  screenHeight_ = screen.height;
  // These factors stretch the dialog to the whole screen. For example, a 400 by 300 dialog on an
  // 800 by 480 screen gives scaleX_ 2.0 and scaleY_ 1.6.
  scaleX_ = static_cast<float>(screenWidth_) / static_cast<float>(dialogWidth_);
  scaleY_ = static_cast<float>(screenHeight_) / static_cast<float>(dialogHeight_);
  // This is set only once both factors exist, and OnSizeChanged ignores any size change that comes
  // before it.
  scalingReady_ = true;

  // Without the reply event, every SendRequest returns -1 without writing. Initialise therefore
  // fails here, before the start timer that would open the port is set.
  if (!TheReplySlot().Create()) {
    ShowMessage(Formatted("create mcu event failed, error=%d", kErrorNotEnoughMemory));
    return false;
  }
  SetTimer(kStartTimer, kStartDelayMs);
  PlaceTopmost({0, 0, screenWidth_, screenHeight_});
  return true;
}

// Stretches the controls with the dialog (the status label keeps its place). The factors are
// then replaced by their reciprocals, so that a further size change moves the controls back
// towards their template places, as the device's dialog does.
void UpdaterDialog::OnSizeChanged() {
  if (!scalingReady_) return;
  for (int id : {kPathEdit, kChooseButton, kUpdateButton, kProgressBar}) {
    std::optional<platform::Rect> r = ControlRect(id);
    if (!r) continue;
    // Each edge is scaled on its own and the width comes from the scaled edges. With scaleX_ 2.0,
    // x 10 and right 110 become 20 and 220; the next change, at 0.5, brings them back to 10 and
    // 110.
    int left = static_cast<int>(static_cast<float>(r->x) * scaleX_);
    int right = static_cast<int>(static_cast<float>(r->Right()) * scaleX_);
    int top = static_cast<int>(static_cast<float>(r->y) * scaleY_);
    int bottom = static_cast<int>(static_cast<float>(r->Bottom()) * scaleY_);
    MoveControl(id, {left, top, right - left, bottom - top}, true);
  }
  scaleX_ = 1.0f / scaleX_;
  scaleY_ = 1.0f / scaleY_;
}

void UpdaterDialog::OnStartTimer(int timerId) {
  if (timerId != kStartTimer) return;
  // The timer is killed at once, so the start sequence runs only once.
  KillTimer(kStartTimer);

  if (MessageBox("Are you sure to update mcu firmware?", platform::MessageBoxButtons::YesNo) !=
      platform::MessageBoxAnswer::Yes) {
    // Declining records kDeclined, which becomes exit code 3, and ends the dialog without opening
    // the port.
    platform::BroadcastWindowMessage({kWmMcuUpdate, kMcuUpdateDeclined, 0});
    lastOutcome_ = TransferOutcome::kDeclined;
    EndDialog(platform::kIdCancel);
    return;
  }
  platform::BroadcastWindowMessage({kWmMcuUpdate, kMcuUpdateGoesAhead, 0});
  // A file found here fills the path before the port opens, so RunTransfer below uses it. Without
  // one, RunTransfer asks for a file, and the user can choose one and press Update.
  FindFirmwareBesideProgram();

  // The dialog stays open with kPortNotOpened (exit code 2), and Update shows the same message,
  // since RunTransfer checks IsOpen first.
  if (!OpenPort()) {
    lastOutcome_ = TransferOutcome::kPortNotOpened;
    ShowMessage("Cannot update mcu firmware!");
    return;
  }
  ShowMessage("All ready, now can update mcu firmware!");
  // The dialog is drawn before RunTransfer blocks this thread for the whole transfer.
  RepaintNow();
  RunTransfer();
}

// Up to four attempts, each after a second's pause: another program that got WM_MCU_UPDATE
// may still be letting the port go.
bool UpdaterDialog::OpenPort() {
  for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    // The pause also comes before the first attempt, giving the other program time after the
    // broadcast.
    std::this_thread::sleep_for(kPauseBeforeOpen);
    if (link_.Open(kPortNumber, kBaudRate, kNoParity, kByteSize, kOneStopBit)) return true;
    const platform::SerialOpenFailure& failure = link_.LastOpenFailure();
    platform::Trace("open COM%d: failed (%s, %s), attempt %d\r\n", kPortNumber,
                    platform::DescribeSerialOpenError(failure.error), failure.device.c_str(),
                    attempt);
  }
  return false;
}

void UpdaterDialog::FindFirmwareBesideProgram() {
  if (auto found = FindFirmwareBeside(platform::ProgramPath())) {
    firmwarePath_ = *found;
    UpdateData(false);
  }
}

void UpdaterDialog::ChooseFirmwareFile() {
  platform::FileOpenRequest request;
  request.filter = kFirmwareFilter;
  request.initialName = "MCUROM.BIN";
  request.selectedFilter = 0;
  if (auto chosen = ChooseFileToOpen(request)) {
    firmwarePath_ = *chosen;
    UpdateData(false);
  }
}

void UpdaterDialog::ShowMessage(const std::string& text) {
  MessageBox(text, platform::MessageBoxButtons::Ok);
}

void UpdaterDialog::TearDown() {
  // Close joins the reader thread first, so no chunk is fed into the slot once its event is
  // released.
  link_.Close();
  TheReplySlot().Release();
  Dialog::TearDown();
}

}  // namespace updater
