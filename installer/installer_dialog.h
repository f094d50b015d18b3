// installer_dialog.h - the installer's progress dialog.
//
// Its initialisation finds the card folder and the package, asks the device's launcher to exit
// (about two seconds), starts the install worker and a 100 ms timer that moves the bar. The
// dialog ends itself once the worker is done; closing it earlier ends the install with it.
#pragma once

#include <optional>

#include "installer/install_worker.h"
#include "platform/ui/dialog.h"
#include "platform/ui/progress_bar.h"

namespace installer {

inline constexpr char kLauncherTitle[] = "Launcher application";
inline constexpr uint32_t kLauncherExitMessage = 0x8077;

class InstallerDialog : public platform::Dialog {
 public:
  static constexpr int kTemplateId = 102;
  static constexpr int kIconId = 128;
  static constexpr int kProgressBar = 1000;
  static constexpr int kProgressTimer = 1;
  static constexpr int kProgressPeriodMs = 100;

  explicit InstallerDialog(InstallRun& run);

 protected:
  bool Initialise() override;
  void ExchangeData(platform::DataExchange& dx) override;

 private:
  void AskLauncherToExit();
  void OnProgressTimer();

  InstallRun& run_;
  platform::ProgressBar progress_;
  std::optional<platform::Icon> icon_;
  bool showedCheck_ = false;  // the bar shows the seal check's pass
};

}  // namespace installer
