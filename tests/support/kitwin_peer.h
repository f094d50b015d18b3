// kitwin_peer.h - a stand-in top-level window of another program for tests: `kitwin peer` run as
// a child process, registered in the window station of `stateDir` before the constructor returns,
// and stopped (SIGTERM, reaped; SIGKILL when it lingers) by the destructor.
#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace kit_test {

class KitwinPeer {
 public:
  struct Options {
    bool hidden = false;
    std::string exitOn;  // e.g. "0x8077"; empty: runs until stopped
  };

  // `workDir` receives the peer's log and ready file; `stateDir` is its KIT_STATE_DIR.
  KitwinPeer(const std::string& title, const std::string& stateDir, const std::string& workDir,
             Options options)
      : logPath_(workDir + "/peer-" + std::to_string(counter_++) + ".jsonl") {
    std::string ready = logPath_ + ".ready";
    std::filesystem::remove(ready);
    std::vector<std::string> args = {KIT_BIN_DIR "/kitwin", "peer", title, "--log", logPath_,
                                     "--ready-file",        ready};
    if (options.hidden) args.push_back("--hidden");
    if (!options.exitOn.empty()) {
      args.push_back("--exit-on");
      args.push_back(options.exitOn);
    }
    ChildProcess::Options child;
    child.args.assign(args.begin() + 1, args.end());
    child.env["KIT_STATE_DIR"] = stateDir;
    child.keepKitEnv = true;
    child_.Start(args[0], std::move(child));
    // The ready file appears once the window is registered; bounded so a broken peer fails.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < deadline &&
           Running())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ready_ = std::filesystem::exists(ready);
  }

  ~KitwinPeer() {
    child_.Kill(SIGTERM);
    (void)child_.Wait(std::chrono::seconds(10));  // killed for good when it does not end
  }

  KitwinPeer(const KitwinPeer&) = delete;
  KitwinPeer& operator=(const KitwinPeer&) = delete;

  bool Ready() const { return ready_; }
  pid_t Pid() const { return child_.Pid(); }

  // True while the child has not exited.
  bool Running() { return child_.Running(); }

  // Waits for the child to end on its own; true when it did within `bound`.
  bool Wait(std::chrono::milliseconds bound) { return child_.AwaitEnd(bound); }

  // The lines of the peer's log: one JSON object per message received.
  std::vector<std::string> LogLines() const {
    std::ifstream in(logPath_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  inline static int counter_ = 0;
  std::string logPath_;
  ChildProcess child_;
  bool ready_ = false;
};

}  // namespace kit_test
