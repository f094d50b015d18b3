// install_summary.h - what zkpack install tells at the end: entries installed, failed (each
// named with its cause in plain words beside the device's message), deleted, folders made.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "installer/install_state.h"

namespace zkpack {

class InstallSummary {
 public:
  // A message the engine showed; it belongs to the entry being handled.
  void Message(const std::string& text);
  // An entry of class FILE was handled.
  void EntryHandled(const installer::EntryOutcome& outcome);

  bool AllSucceeded() const;
  // "installed N of TOTAL T entries into ROOT: ..." and a line per failed entry.
  void Print(std::FILE* out, int total, const std::string& root) const;

 private:
  struct Failure {
    std::string path, action, cause, deviceMessage;
  };
  mutable std::mutex mutex_;
  int succeeded_ = 0, written_ = 0, deleted_ = 0, foldersMade_ = 0, skipped_ = 0;
  std::vector<Failure> failures_;
  std::vector<std::string> pending_;  // messages of the entry being handled
};

// Why an entry failed, in plain words: from the device's message when it carries a code or
// names the fault, else from a look at the target as it is now.
std::string EntryFailureCause(const installer::EntryOutcome& outcome,
                              const std::string& deviceMessage);

}  // namespace zkpack
