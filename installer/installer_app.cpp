// installer_app.cpp - the application object's start routine.
#include "installer/installer_app.h"

#include "installer/installer_dialog.h"

namespace installer {

int InstallerApp::Run() {
  platform::NamedMutex::Outcome created = platform::NamedMutex::Outcome::kFailed;
  mutex_ = platform::NamedMutex::Create(kInstallerMutexName, &created);
  // Only kAlreadyExists stops the run; any other outcome, a failed create included, goes on to the
  // dialog.
  if (created == platform::NamedMutex::Outcome::kAlreadyExists) return kExitAnotherInstaller;

  InstallerDialog dialog(run_);
  dialog.RunModal();
  // Decided once, after the dialog closes, and kept so WorkerStillRunning reports the same answer.
  end_ = run_.End();
  return end_.exitCode;
}

}  // namespace installer
