// transfer_outcome.h - how the updater's last transfer ended, and the program's exit code for it.
//
// People who flash from a script read the exit code:
//   0  the last transfer sent the whole image and the closing request
//   1  the last transfer failed (its message box says why)
//   2  the serial port could not be opened (the trace names the cause)
//   3  the user declined the update
//   4  no transfer ran (the dialog ended before one started)
#pragma once

namespace updater {

enum class TransferOutcome { kNothingRun, kSucceeded, kFailed, kPortNotOpened, kDeclined };

inline int ExitCodeFor(TransferOutcome outcome) {
  switch (outcome) {
    case TransferOutcome::kSucceeded:
      return 0;
    case TransferOutcome::kFailed:
      return 1;
    case TransferOutcome::kPortNotOpened:
      return 2;
    case TransferOutcome::kDeclined:
      return 3;
    case TransferOutcome::kNothingRun:
      break;
  }
  return 4;
}

}  // namespace updater
