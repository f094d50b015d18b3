// updater_app.h - the updater's application object: runs its one dialog, then the program ends.
#pragma once

#include "updater/transfer_outcome.h"

namespace updater {

class UpdaterApp {
 public:
  // Runs UpdaterDialog modally and returns false, so the program ends with the dialog.
  bool Run();

  // The program's exit code: how the last transfer ended (transfer_outcome.h).
  int ExitCode() const { return ExitCodeFor(outcome_); }

 private:
  TransferOutcome outcome_ = TransferOutcome::kNothingRun;
};

}  // namespace updater
