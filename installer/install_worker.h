// install_worker.h - the install worker: the card's settings copy, the manifest, the success
// mark and the completion message, on a thread of its own.
#pragma once

#include <atomic>
#include <thread>

#include "installer/install_state.h"
#include "installer/installer_exit.h"

namespace installer {

inline constexpr char kSuccessMarkPath[] = "\\FlashDisk\\FBoot\\Startup.ini";

// Runs the whole install on the calling thread and returns how it ended. Shows its messages
// itself, the completion message last (not after a mark that could not be written).
InstallOutcome InstallWorker(InstallState& state);

// One install run: the state the dialog fills and the worker's thread with its outcome, which
// the dialog polls to end itself once the worker is done.
struct InstallRun {
  InstallState state;
  std::atomic<InstallOutcome> outcome{InstallOutcome::kRunning};
  std::thread thread;

  void Start() {
    thread = std::thread([this] { outcome.store(InstallWorker(state)); });
  }
  bool Finished() const { return outcome.load() != InstallOutcome::kRunning; }
};

}  // namespace installer
