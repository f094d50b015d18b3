// kitwin_peer.h - a stand-in top-level window of another program for tests: `kitwin peer` run as
// a child process, registered in the window station of `stateDir` before the constructor returns,
// and stopped (SIGTERM, reaped) by the destructor.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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
    // Everything the child needs is prepared before fork(): the test may run threads.
    std::vector<std::string> env = {"KIT_STATE_DIR=" + stateDir};
    for (char** e = environ; *e != nullptr; ++e)
      if (std::string_view(*e).substr(0, 14) != "KIT_STATE_DIR=") env.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    // The ready file appears once the window is registered; bounded so a broken peer fails.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < deadline &&
           Running())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ready_ = std::filesystem::exists(ready);
  }

  ~KitwinPeer() {
    if (pid_ > 0 && Running()) ::kill(pid_, SIGTERM);
    Wait(std::chrono::seconds(10));
  }

  KitwinPeer(const KitwinPeer&) = delete;
  KitwinPeer& operator=(const KitwinPeer&) = delete;

  bool Ready() const { return ready_; }
  pid_t Pid() const { return pid_; }

  // True while the child has not exited (reaps it when it has).
  bool Running() {
    if (pid_ <= 0 || exited_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      exitStatus_ = status;
    }
    return !exited_;
  }

  // Waits for the child to end on its own; true when it did within `bound`.
  bool Wait(std::chrono::milliseconds bound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (Running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (Running()) return false;
    return true;
  }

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
  pid_t pid_ = -1;
  bool ready_ = false;
  bool exited_ = false;
  int exitStatus_ = 0;
};

}  // namespace kit_test
