// mcusim_process.h - runs build/bin/mcusim as a child process for a test or benchmark.
//
// The simulator is started with --link in a fresh temporary folder; Start() returns once it has
// printed its ready line (or fails after a bound). The destructor ends it with SIGTERM, then
// SIGKILL if it does not go, and removes the folder, on every path.
//
//   McusimProcess sim;
//   ASSERT_TRUE(sim.Start({"--baud", "38400"}));
//   setenv("KIT_COM7", sim.link().c_str(), 1);
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace kit_test {

class McusimProcess {
 public:
  McusimProcess() {
    char pattern[] = "/tmp/kit-mcusim.XXXXXX";
    if (::mkdtemp(pattern) != nullptr) dir_ = pattern;
  }
  ~McusimProcess() {
    Stop();
    if (!dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }
  McusimProcess(const McusimProcess&) = delete;
  McusimProcess& operator=(const McusimProcess&) = delete;

  // Starts mcusim with --link link() and `args`; true once it is ready to answer.
  bool Start(const std::vector<std::string>& args = {},
             std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    if (dir_.empty() || pid_ > 0) return false;
    std::string program = std::string(KIT_BIN_DIR) + "/mcusim";
    std::vector<std::string> all = {program, "--link", link()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
      ::close(out[0]);
      return false;
    }
    pid_ = pid;
    bool ready = WaitReadyLine(out[0], bound);
    ::close(out[0]);
    if (!ready) Stop();
    return ready;
  }

  // Ends the simulator (SIGTERM, then SIGKILL after a bound); returns its wait status.
  std::optional<int> Stop() {
    if (pid_ <= 0) return std::nullopt;
    ::kill(pid_, SIGTERM);
    std::optional<int> status = WaitExit(std::chrono::seconds(5));
    if (!status) {
      ::kill(pid_, SIGKILL);
      int raw = 0;
      ::waitpid(pid_, &raw, 0);
      status = raw;
    }
    pid_ = -1;
    return status;
  }

  // Waits up to `bound` for the simulator to end by itself (e.g. --exit-after-close); its wait
  // status, or nothing while it still runs.
  std::optional<int> WaitExit(std::chrono::milliseconds bound) {
    if (pid_ <= 0) return std::nullopt;
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
      pid_ = -1;
      return raw;
    }
    // A pidfd becomes readable when the child ends: a real wait, no naps.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd < 0) return std::nullopt;
    pollfd p = {pidfd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(bound.count()));
    ::close(pidfd);
    if (ready <= 0 || ::waitpid(pid_, &raw, WNOHANG) != pid_) return std::nullopt;
    pid_ = -1;
    return raw;
  }

  bool running() const { return pid_ > 0; }
  const std::string& dir() const { return dir_; }
  std::string link() const { return dir_ + "/ttyMCU"; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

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

  std::string dir_;
  pid_t pid_ = -1;
};

}  // namespace kit_test
