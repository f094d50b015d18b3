// mcusim_process.h - runs build/bin/mcusim as a child process for a test or benchmark.
//
// The simulator is started with --link in a fresh temporary folder; Start() returns once it has
// printed its ready line (or fails after a bound). The destructor ends it with SIGTERM, then
// SIGKILL if it does not go, and removes the folder, on every path.
//
//   McusimProcess sim;
//   ASSERT_TRUE(sim.Start({"--baud", "38400"}));
//   ScopedEnv com7("KIT_COM7", sim.link());
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scoped_temp.h"

namespace kit_test {

class McusimProcess {
 public:
  McusimProcess() = default;
  ~McusimProcess() { (void)Stop(); }  // before the folder goes
  McusimProcess(const McusimProcess&) = delete;
  McusimProcess& operator=(const McusimProcess&) = delete;

  // Starts mcusim with --link link() and `args`; true once it is ready to answer.
  bool Start(const std::vector<std::string>& args = {},
             std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    if (!dir_.Ok() || active_) return false;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    ChildProcess::Options options;
    options.args = {"--link", link()};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.keepKitEnv = true;
    options.stdoutFd = out[1];
    active_ = child_.Start(std::string(KIT_BIN_DIR) + "/mcusim", std::move(options));
    ::close(out[1]);
    bool ready = active_ && WaitReadyLine(out[0], bound);
    ::close(out[0]);
    if (!ready) (void)Stop();
    return ready;
  }

  // Ends the simulator (SIGTERM, then SIGKILL after a bound); returns its wait status.
  std::optional<int> Stop() {
    if (!active_) return std::nullopt;
    active_ = false;
    child_.Kill(SIGTERM);
    (void)child_.Wait(std::chrono::seconds(5));  // SIGKILL when it lingers
    return child_.Status();
  }

  // Waits up to `bound` for the simulator to end by itself (e.g. --exit-after-close); its wait
  // status, or nothing while it still runs.
  std::optional<int> WaitExit(std::chrono::milliseconds bound) {
    if (!active_ || !child_.AwaitEnd(bound)) return std::nullopt;
    active_ = false;
    return child_.Status();
  }

  bool running() const { return active_; }
  std::string dir() const { return dir_.Path().string(); }
  std::string link() const { return dir_ / "ttyMCU"; }
  std::string Path(const std::string& name) const { return dir_ / name; }

  // The lines of a file the simulator wrote (its --log), empty when there is none.
  std::vector<std::string> ReadLines(const std::string& path) const {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  bool WaitReadyLine(int fd, std::chrono::milliseconds bound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    std::string seen;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) return false;
      pollfd p = {fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buffer[256];
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return false;  // ended before it was ready
      seen.append(buffer, static_cast<size_t>(n));
      if (seen.find("mcusim: ready") != std::string::npos && seen.find('\n') != std::string::npos) {
        return true;
      }
    }
  }

  ScopedTempDir dir_{"kit-mcusim"};
  ChildProcess child_;
  bool active_ = false;  // started, and not yet stopped or seen to end
};

}  // namespace kit_test
