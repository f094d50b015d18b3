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

// How a run ended for the process: its exit code, and whether the worker is still at work (the
// dialog was closed first), so that the process must end at once, without the exit handlers
// the worker may still be using.
struct RunEnd {
  int exitCode = kExitClosedEarly;
  bool workerStillRunning = false;
};

// One install run: the state the dialog fills and the worker's thread with its outcome, which
// the dialog polls to end itself once the worker is done.
struct InstallRun {
  InstallState state;
  std::atomic<InstallOutcome> outcome{InstallOutcome::kRunning};
  std::thread thread;

  // Starts `work` (the install worker unless a test gives another) on the worker's thread.
  void Start() {
    Start([this] { return InstallWorker(state); });
  }
  template <typename Work>
  void Start(Work work) {
    thread = std::thread([this, work = std::move(work)] { outcome.store(work()); });
  }
  bool Finished() const { return outcome.load() != InstallOutcome::kRunning; }

  // Settles the run once the dialog has ended, on one look at the outcome: a finished worker is
  // joined, a running one is left to the process's end. No later look may decide otherwise,
  // since a worker finishing in between would be neither joined nor left running.
  RunEnd End() {
    if (!thread.joinable()) return {};
    if (!Finished()) return {.exitCode = kExitClosedEarly, .workerStillRunning = true};
    thread.join();
    return {.exitCode = ExitCodeFor(outcome.load()), .workerStillRunning = false};
  }
};

}  // namespace installer
