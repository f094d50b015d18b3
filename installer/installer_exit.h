// installer_exit.h - how an install ended, and the exit code a script sees for it.
#pragma once

namespace installer {

enum class InstallOutcome {
  kRunning,
  kInstalled,          // every entry succeeded and the success mark is written
  kEntryFailed,        // some entry failed: no success mark
  kPackageUnreadable,  // the package or its manifest could not be read: nothing installed
  kMarkNotWritten,     // every entry succeeded but the success mark could not be written
  kPackageRefused,     // the package failed its seal check: nothing written
};

inline constexpr int kExitInstalled = 0;
inline constexpr int kExitNoDeviceRoot = 2;
inline constexpr int kExitPackageUnreadable = 3;
inline constexpr int kExitAnotherInstaller = 4;
inline constexpr int kExitEntryFailed = 5;
inline constexpr int kExitMarkNotWritten = 6;
inline constexpr int kExitClosedEarly = 7;  // the dialog was closed before the install ended
inline constexpr int kExitPackageRefused = 8;

inline int ExitCodeFor(InstallOutcome outcome) {
  switch (outcome) {
    case InstallOutcome::kInstalled:
      return kExitInstalled;
    case InstallOutcome::kEntryFailed:
      return kExitEntryFailed;
    case InstallOutcome::kPackageUnreadable:
      return kExitPackageUnreadable;
    case InstallOutcome::kMarkNotWritten:
      return kExitMarkNotWritten;
    case InstallOutcome::kPackageRefused:
      return kExitPackageRefused;
    case InstallOutcome::kRunning:
      break;
  }
  return kExitClosedEarly;
}

}  // namespace installer
