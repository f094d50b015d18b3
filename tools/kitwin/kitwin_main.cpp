// kitwin - the window station from the command line: list windows, send messages, and stand in
// for another program's top-level window (for example the device's "Launcher application").
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/core/host_args.h"
#include "platform/core/unique_fd.h"
#include "platform/os/window_station.h"

namespace {

constexpr char kUsage[] =
    "usage: kitwin list\n"
    "       kitwin send TITLE MSG [WPARAM [LPARAM]]\n"
    "       kitwin broadcast MSG [WPARAM [LPARAM]]\n"
    "       kitwin peer TITLE [--log FILE] [--exit-on MSG] [--hidden] [--ready-file FILE]\n"
    "numbers are decimal or 0x-hex; windows live in the state folder (KIT_STATE_DIR)\n";

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  unsigned long long magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
  value = negative ? static_cast<T>(-static_cast<long long>(magnitude)) : static_cast<T>(magnitude);
  return true;
}

bool ParseMessage(int argc, char** argv, int first, platform::WindowMessage& m) {
  if (argc <= first || argc > first + 3 || !ParseNumber(argv[first], m.msg)) return false;
  if (argc > first + 1 && !ParseNumber(argv[first + 1], m.wparam)) return false;
  if (argc > first + 2 && !ParseNumber(argv[first + 2], m.lparam)) return false;
  return true;
}

int List() {
  for (const auto& w : platform::ListTopLevelWindows())
    std::printf("%s\t%s\tpid %d\n", w.title.c_str(), w.visible ? "visible" : "hidden", w.pid);
  return 0;
}

int Send(int argc, char** argv) {
  platform::WindowMessage m;
  if (argc < 4 || !ParseMessage(argc, argv, 3, m)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  auto window = platform::FindTopLevelWindow(argv[2]);
  if (!window) {
    std::fprintf(stderr, "kitwin: no window titled '%s'\n", argv[2]);
    return 1;
  }
  auto result = platform::SendWindowMessage(window->endpoint, m);
  if (!result) {
    std::fprintf(stderr, "kitwin: '%s' did not handle the message\n", argv[2]);
    return 1;
  }
  std::printf("%lld\n", static_cast<long long>(*result));
  return 0;
}

int Broadcast(int argc, char** argv) {
  platform::WindowMessage m;
  if (!ParseMessage(argc, argv, 2, m)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::printf("%d\n", platform::BroadcastWindowMessage(m));
  return 0;
}

std::atomic<bool> gExitRequested{false};

int Peer(int argc, char** argv) {
  if (argc < 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string title = argv[2], logPath, readyPath;
  bool hidden = false, hasExitOn = false;
  uint32_t exitOn = 0;
  for (int i = 3; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--log" && i + 1 < argc) {
      logPath = argv[++i];
    } else if (arg == "--ready-file" && i + 1 < argc) {
      readyPath = argv[++i];
    } else if (arg == "--exit-on" && i + 1 < argc && ParseNumber(argv[i + 1], exitOn)) {
      hasExitOn = true;
      ++i;
    } else if (arg == "--hidden") {
      hidden = true;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }

  // The signals that end the peer are taken by sigwait below, on this thread only.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto start = std::chrono::steady_clock::now();
  auto window = platform::TopLevelWindow::Register(
      title, !hidden, [&](const platform::WindowMessage& m) -> int64_t {
        if (!logPath.empty()) {
          long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
          char line[160];
          int n = std::snprintf(
              line, sizeof line, "{\"t_ms\":%lld,\"msg\":%u,\"wparam\":%llu,\"lparam\":%lld}\n", ms,
              m.msg, static_cast<unsigned long long>(m.wparam), static_cast<long long>(m.lparam));
          platform::UniqueFd fd(
              ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
          if (fd.valid()) {
            ssize_t ignored = ::write(fd.get(), line, static_cast<size_t>(n));
            (void)ignored;
          }
        }
        if (hasExitOn && m.msg == exitOn && !gExitRequested.exchange(true))
          ::kill(::getpid(), SIGUSR1);
        return 0;
      });
  if (!window) {
    std::fprintf(stderr, "kitwin: cannot register window '%s'\n", title.c_str());
    return 1;
  }
  if (!readyPath.empty()) {
    platform::UniqueFd fd(
        ::open(readyPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) {
      std::fprintf(stderr, "kitwin: cannot write %s: %s\n", readyPath.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }
  int received = 0;
  sigwait(&signals, &received);
  window.reset();  // leaves the station; a message being answered is finished first
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (platform::HandleHostArgs(argc, argv, kUsage)) return 0;
  std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "list" && argc == 2) return List();
  if (command == "send") return Send(argc, argv);
  if (command == "broadcast") return Broadcast(argc, argv);
  if (command == "peer") return Peer(argc, argv);
  std::fputs(kUsage, stderr);
  return 2;
}
