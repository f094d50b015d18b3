// launcher_dialog.h - the launcher's one dialog: one second after it is shown it hands the
// kit's logo to the kernel, copies the kit's settings, starts the installer and hides.
#pragma once

#include <optional>

#include "platform/ui/dialog.h"

namespace launcher {

inline constexpr char kLogoPath[] = "\\STORAGE CARD\\DIREVEVIVOVE\\LOGO.bmp";
inline constexpr char kKitSettingsFolder[] = "\\storage card\\DIREVEVIVOVE\\VER_SETTING";
inline constexpr char kInstallerPath[] = "\\storage card\\DIREVEVIVOVE\\Sabrel_noauto.exe";

class LauncherDialog : public platform::Dialog {
 public:
  static constexpr int kTemplateId = 102;
  static constexpr int kIconId = 128;
  static constexpr int kStatusLabel = 1001;
  static constexpr int kStartTimer = 1;
  static constexpr int kStartDelayMs = 1000;
  static constexpr int kPauseAfterCreateMs = 500;

  LauncherDialog();

  void OnStartTimer(int timerId);

 protected:
  bool Initialise() override;

 private:
  void UpdateLogo();
  void PrepareSettingsFolder();
  void StartInstaller();

  std::optional<platform::Icon> icon_;
};

}  // namespace launcher
