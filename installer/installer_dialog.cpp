// installer_dialog.cpp - initialisation, launcher handshake and the progress timer.
#include "installer/installer_dialog.h"

#include <chrono>
#include <thread>

#include "installer/card_folder.h"
#include "platform/core/text.h"
#include "platform/os/program_identity.h"
#include "platform/os/window_station.h"

namespace installer {
namespace {

constexpr char kResourceFile[] = "sabrel";
constexpr auto kLauncherGrace = std::chrono::milliseconds(1000);

}  // namespace

InstallerDialog::InstallerDialog(InstallRun& run) : Dialog(kResourceFile, kTemplateId), run_(run) {
  icon_ = platform::LoadIcon(kResourceFile, kIconId);
  BindTimer([this](int) { OnProgressTimer(); });
}

void InstallerDialog::ExchangeData(platform::DataExchange& dx) {
  dx.Control(kProgressBar, progress_);
}

bool InstallerDialog::Initialise() {
  Dialog::Initialise();
  ReadCardFolderName(run_.state);
  run_.state.packagePath = PackagePathBeside(platform::Utf8ToUtf16(platform::ProgramPath()));
  if (icon_) {
    SetIcon(*icon_, true);
    SetIcon(*icon_, false);
  }
  CentreOnScreen();
  AskLauncherToExit();
  run_.Start();
  SetTimer(kProgressTimer, kProgressPeriodMs);
  return true;
}

// The device's own launcher must be gone before files it uses are replaced; the install goes
// on in any case.
void InstallerDialog::AskLauncherToExit() {
  if (auto launcher = platform::FindTopLevelWindow(kLauncherTitle))
    (void)platform::SendWindowMessage(launcher->endpoint, {kLauncherExitMessage, 0, 0});
  std::this_thread::sleep_for(kLauncherGrace);
  if (platform::FindTopLevelWindow(kLauncherTitle))
    MessageBox("Error: The Lanucher Window can't exit !");
  std::this_thread::sleep_for(kLauncherGrace);
}

void InstallerDialog::OnProgressTimer() {
  const bool finished = run_.Finished();  // read first: the counters are final once it is set
  // The seal check's pass shows on the same bar, in thousandths; once it ends the bar starts
  // over for the entries.
  const int32_t checked = run_.state.checkPermille.load();
  if (checked >= 0) {
    progress_.SetRange(0, 1000);
    progress_.SetPos(checked);
    showedCheck_ = true;
  } else if (showedCheck_) {
    progress_.SetPos(0);
    showedCheck_ = false;
  }
  const int32_t total = run_.state.totalEntries.load();
  if (checked < 0 && total != 0) {
    progress_.SetRange(0, total & 0xFFFF);  // the control's range is 16-bit
    progress_.SetPos(run_.state.processedEntries.load());
  }
  // The worker is done once its last message is closed: the process ends with the dialog.
  if (finished) EndDialog(platform::kIdOk);
}

}  // namespace installer
