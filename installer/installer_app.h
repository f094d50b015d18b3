// installer_app.h - the installer's application object: one installer at a time, one dialog.
#pragma once

#include <optional>

#include "installer/install_worker.h"
#include "platform/os/named_mutex.h"

namespace installer {

inline constexpr char kInstallerMutexName[] = "Z_ARARORE_VAREZEV_OVO";

class InstallerApp {
 public:
  // Ends at once (kExitAnotherInstaller) when another installer holds the mutex; else runs the
  // dialog and returns the exit code for how the install ended.
  int Run();

  // True when the dialog was closed while the worker still ran (as Run decided it, once): the
  // caller must end the process at once, without the exit handlers the worker may still use.
  bool WorkerStillRunning() const { return end_.workerStillRunning; }

 private:
  std::optional<platform::NamedMutex> mutex_;  // held until the process ends, however it ends
  InstallRun run_;
  RunEnd end_;
};

}  // namespace installer
