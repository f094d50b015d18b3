// launcher_dialog.cpp - the start sequence, run once from the first tick of timer 1.
#include "launcher/launcher_dialog.h"

#include <chrono>
#include <thread>

#include "launcher/logo.h"
#include "launcher/settings_copy.h"
#include "platform/core/trace.h"
#include "platform/fs/device_fs.h"
#include "platform/os/program_start.h"

namespace launcher {
namespace {

constexpr char kResourceFile[] = "corvand";

bool Exists(std::string_view path) {
  return platform::GetAttributes(path).ok();
}

}  // namespace

LauncherDialog::LauncherDialog() : Dialog(kResourceFile, kTemplateId) {
  icon_ = platform::LoadIcon(kResourceFile, kIconId);
  BindTimer([this](int timerId) { OnStartTimer(timerId); });
}

bool LauncherDialog::Initialise() {
  Dialog::Initialise();
  if (icon_) {
    SetIcon(*icon_, true);
    SetIcon(*icon_, false);
  }
  SetTimer(kStartTimer, kStartDelayMs);
  return true;
}

void LauncherDialog::OnStartTimer(int timerId) {
  if (timerId != kStartTimer) return;
  KillTimer(kStartTimer);  // the sequence runs exactly once
  UpdateLogo();
  PrepareSettingsFolder();
  (void)CopySettingsFolder(kKitSettingsFolder);
  StartInstaller();
  Hide();
}

void LauncherDialog::UpdateLogo() {
  if (!Exists(kLogoPath)) return;
  // Shown before the conversion keeps the dialog's loop waiting.
  if (SetControlText(kStatusLabel, "Copying logo...")) RepaintControlNow(kStatusLabel);
  if (ResetLogo(kLogoPath, kLogoKind) != kLogoOk)
    MessageBox("UPDATE LOGO FAILED.", platform::MessageBoxButtons::Ok,
               platform::MessageBoxIcon::Warning);
}

// The pause gives the flash file system time to settle a new folder before files land in it.
void LauncherDialog::PrepareSettingsFolder() {
  if (Exists(kSettingsFolder)) return;
  (void)platform::MakeFolder(kSettingsFolder);
  std::this_thread::sleep_for(std::chrono::milliseconds(kPauseAfterCreateMs));
}

// Started without waiting; a failure is not shown to the user, only traced.
void LauncherDialog::StartInstaller() {
  platform::StartResult started = platform::StartProgram(kInstallerPath);
  if (!started.Ok())
    platform::Trace("Corvand: start %s failed: %s \r\n", kInstallerPath,
                    platform::DescribeStartFailure(started.failure));
}

}  // namespace launcher
