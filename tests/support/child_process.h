// child_process.h - a program started by a test: arguments, environment, bounded wait, kill.
//
// Everything the child needs is prepared before posix_spawn, so a test may run threads. The
// child gets the test's environment without its KIT_ variables, plus the ones given; the
// destructor kills (SIGKILL) and reaps a child that is still running, so no test leaks one.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit_test {

class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> args = {};            // after argv[0]
    std::map<std::string, std::string> env = {};   // set on top; an empty value leaves it unset
    bool keepKitEnv = false;                       // keep the test's own KIT_ variables
    std::string stdoutPath = {}, stderrPath = {};  // empty: inherited
    std::string stdinPath = {};                    // empty: /dev/null
    std::string argv0 = {};                        // empty: the program path
    int stdoutFd = -1;  // when given (a pipe's write end, say): the child's stdout
  };

  ChildProcess() = default;
  ChildProcess(const std::string& program, Options options) { Start(program, std::move(options)); }
  ~ChildProcess() {
    if (Running()) Kill(SIGKILL);
    Reap(true);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False when the program could not be started (missing, not executable).
  bool Start(const std::string& program, Options options) {
    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view var(*e);
      std::string_view name = var.substr(0, var.find('='));
      if (!options.keepKitEnv && name.substr(0, 4) == "KIT_") continue;
      if (options.env.count(std::string(name)) != 0) continue;
      vars.emplace_back(var);
    }
    for (const auto& [key, value] : options.env)
      if (!value.empty()) vars.push_back(key + "=" + value);
    std::vector<std::string> args = {options.argv0.empty() ? program : options.argv0};
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& v : vars) envp.push_back(v.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    std::string in = options.stdinPath.empty() ? "/dev/null" : options.stdinPath;
    ::posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    if (!options.stdoutPath.empty())
      ::posix_spawn_file_actions_addopen(&actions, 1, options.stdoutPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (options.stdoutFd >= 0) ::posix_spawn_file_actions_adddup2(&actions, options.stdoutFd, 1);
    if (!options.stderrPath.empty())
      ::posix_spawn_file_actions_addopen(&actions, 2, options.stderrPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    started_ = std::chrono::steady_clock::now();
    int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      pid_ = -1;
      return false;
    }
    exited_ = false;
    return true;
  }

  pid_t Pid() const { return pid_; }
  std::chrono::steady_clock::time_point Started() const { return started_; }

  // True while the child has not ended (reaps it when it has).
  bool Running() {
    if (pid_ <= 0 || exited_) return false;
    Reap(false);
    return !exited_;
  }

  void Kill(int signal = SIGKILL) {
    if (Running()) ::kill(pid_, signal);
  }

  // Waits up to `bound` for the child to end; its exit code, or nothing when it did not end in
  // time (it is killed then), died by a signal or never started.
  std::optional<int> Wait(std::chrono::milliseconds bound) {
    if (pid_ <= 0) return std::nullopt;
    if (!AwaitEnd(bound)) {
      ::kill(pid_, SIGKILL);
      Reap(true);
    }
    if (!WIFEXITED(status_)) return std::nullopt;
    return WEXITSTATUS(status_);
  }

  // Waits up to `bound` for the child to end, leaving it running when it does not; true when it
  // has ended (and is reaped).
  bool AwaitEnd(std::chrono::milliseconds bound) {
    if (pid_ <= 0) return false;
    if (exited_) return true;
    // A pidfd becomes readable when the child ends: a real wait, no naps.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool ended = false;
    while (pidfd >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p = {pidfd, POLLIN, 0};
      int n = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
      if (n < 0 && errno == EINTR) continue;  // a signal to the test is not the child's end
      ended = n == 1;
      break;
    }
    if (pidfd >= 0) ::close(pidfd);
    if (ended) Reap(true);
    return exited_;
  }

  // The raw wait status once ended (WIFSIGNALED and so on).
  int Status() const { return status_; }

 private:
  void Reap(bool block) {
    if (pid_ <= 0 || exited_) return;
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) {
      exited_ = true;
      status_ = status;
    }
  }

  pid_t pid_ = -1;
  bool exited_ = true;
  int status_ = 0;
  std::chrono::steady_clock::time_point started_{};
};

}  // namespace kit_test
