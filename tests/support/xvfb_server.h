// xvfb_server.h - an X server of its own for a test: Xvfb on a display number it picks itself
// (-displayfd), ended with the object.
//
//   kit_test::XvfbServer x;
//   ASSERT_TRUE(x.Start());          // bounded; false when Xvfb is missing or does not come up
//   setenv("DISPLAY", x.Display().c_str(), 1);
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/child_process.h"

namespace kit_test {

class XvfbServer {
 public:
  ~XvfbServer() { Stop(); }

  bool Start(int width = 1024, int height = 768,
             std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    // The write end goes to Xvfb, which writes the display number there once it listens.
    int childEnd = ::fcntl(fds[1], F_DUPFD, 3);
    ::close(fds[1]);
    ChildProcess::Options options;
    options.args = {"-displayfd",
                    std::to_string(childEnd),
                    "-screen",
                    "0",
                    std::to_string(width) + "x" + std::to_string(height) + "x24",
                    "-nolisten",
                    "tcp",
                    "-noreset"};
    options.keepKitEnv = true;
    options.stderrPath = "/dev/null";
    bool started = server_.Start("/usr/bin/Xvfb", options);
    ::close(childEnd);
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (started) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{fds[0], POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) break;
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number.push_back(c);
    }
    ::close(fds[0]);
    if (number.empty()) {
      Stop();
      return false;
    }
    display_ = ":" + number;
    return true;
  }

  const std::string& Display() const { return display_; }

  void Stop() {
    if (!server_.Running()) return;
    server_.Kill(SIGTERM);  // lets Xvfb remove its lock file and socket
    if (!server_.Wait(std::chrono::seconds(5))) server_.Kill(SIGKILL);
  }

 private:
  ChildProcess server_;
  std::string display_;
};

}  // namespace kit_test
