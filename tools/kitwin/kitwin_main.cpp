// kitwin - the window station from the command line: list windows, send messages, and stand in
// for another program's top-level window (for example the device's "Launcher application").
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/host_args.h"
#include "platform/core/host_env.h"
#include "platform/core/host_file.h"
#include "platform/core/number_text.h"
#include "platform/core/unique_fd.h"
#include "platform/os/window_station.h"

namespace {

// Printed by Usage with every usage error, and handed to HandleHostArgs.
constexpr char kUsage[] =
    "usage: kitwin list\n"
    "       kitwin send TITLE MSG [WPARAM [LPARAM]]\n"
    "       kitwin broadcast MSG [WPARAM [LPARAM]]\n"
    "       kitwin peer TITLE [--log FILE] [--exit-on MSG] [--hidden] [--ready-file FILE]\n"
    "numbers are decimal or 0x-hex. peer: --log FILE appends a JSON line per message,\n"
    "--exit-on MSG ends it on that message, --hidden registers it hidden, --ready-file FILE\n"
    "is written once it is registered.\n"
    "environment: KIT_STATE_DIR (the window station's folder), else KIT_DEVICE_ROOT.state,\n"
    "  else $XDG_RUNTIME_DIR/kit or /tmp/kit-<uid>\n"
    "exit codes: 0 done, 1 no such window, not handled, or a log or ready file that cannot be\n"
    "  written; 2 usage\n"
    "example: kitwin send Corvand 0x0010   (ends the hidden launcher)\n";

// "kitwin: <problem>" and the usage on stderr; the exit code of a usage error.
int Usage(const std::string& problem) {
  platform::ComplainWithUsage("kitwin", problem, kUsage);
  return 2;
}

// Message fields take negative numbers too, stored as their two's complement ("-1" is all ones),
// as a program would pass them.
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
  // The text is tried as unsigned first. Only if that fails is it read as a negative number from
  // INT64_MIN to -1 and cast, so "-1" stored into a uint32_t msg becomes 0xFFFFFFFF.
  if (auto magnitude = platform::ParseUnsigned(text)) {
    value = static_cast<T>(*magnitude);
    return true;
  }
  auto negative = platform::ParseSigned(text, INT64_MIN, -1);
  if (negative) value = static_cast<T>(*negative);
  return negative.has_value();
}

// The problem with MSG [WPARAM [LPARAM]] from argv[first] on; nothing when they are numbers.
std::optional<std::string> ParseMessage(int argc, char** argv, int first,
                                        platform::WindowMessage& m) {
  // Fields start at argv[first], which is 3 for send (after its TITLE) and 2 for broadcast. When
  // more than three fields are given, the fourth is the one reported as unexpected.
  if (argc <= first) return std::string("the message number MSG is missing");
  if (argc > first + 3) return "unexpected argument '" + std::string(argv[first + 3]) + "'";
  const char* names[] = {"MSG", "WPARAM", "LPARAM"};
  // k picks the field: `kitwin send T 16 1` sets msg 16 and wparam 1. Fields that are not given
  // are left as m already holds them.
  for (int k = 0; first + k < argc; ++k) {
    const char* text = argv[first + k];
    bool ok = k == 0   ? ParseNumber(text, m.msg)
              : k == 1 ? ParseNumber(text, m.wparam)
                       : ParseNumber(text, m.lparam);
    if (!ok) return std::string(names[k]) + " '" + text + "' is not a number";
  }
  return std::nullopt;
}

int List() {
  for (const auto& w : platform::ListTopLevelWindows())
    std::printf("%s\t%s\tpid %d\n", w.title.c_str(), w.visible ? "visible" : "hidden", w.pid);
  return 0;
}

int Send(int argc, char** argv) {
  platform::WindowMessage m;
  // The TITLE check comes first, so `kitwin send` alone reports the missing title rather than a
  // missing message.
  if (argc < 3) return Usage("send: the window TITLE is missing");
  if (auto problem = ParseMessage(argc, argv, 3, m)) return Usage("send: " + *problem);
  auto window = platform::FindTopLevelWindow(argv[2]);
  if (!window) {
    std::fprintf(stderr, "kitwin: no window titled '%s'\n", argv[2]);
    return 1;
  }
  // An empty result means the window did not handle the message. A handled message prints its
  // integer result on stdout.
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
  if (auto problem = ParseMessage(argc, argv, 2, m)) return Usage("broadcast: " + *problem);
  // Prints the integer that BroadcastWindowMessage returns, and exits 0 whatever its value.
  std::printf("%d\n", platform::BroadcastWindowMessage(m));
  return 0;
}

// Set by the first message that matches --exit-on. The atomic exchange lets only that one message
// raise SIGUSR1, even if more matching messages follow.
std::atomic<bool> gExitRequested{false};

int Peer(int argc, char** argv) {
  if (argc < 3) return Usage("peer: the window TITLE is missing");
  std::string title = argv[2], logPath, readyPath;
  bool hidden = false, hasExitOn = false;
  uint32_t exitOn = 0;
  for (int i = 3; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Checked before any branch reads argv[i + 1], so an option given last reports its missing
    // value instead of reading past argv.
    const bool takesValue = arg == "--log" || arg == "--ready-file" || arg == "--exit-on";
    if (takesValue && i + 1 >= argc) return Usage("peer: " + std::string(arg) + " needs a value");
    if (arg == "--log") {
      logPath = argv[++i];
    } else if (arg == "--ready-file") {
      readyPath = argv[++i];
    } else if (arg == "--exit-on") {
      // --exit-on uses the same two's-complement rule as message numbers, so "-1" matches msg
      // 0xFFFFFFFF.
      if (!ParseNumber(argv[i + 1], exitOn))
        return Usage("peer: --exit-on '" + std::string(argv[i + 1]) + "' is not a number");
      hasExitOn = true;
      ++i;
    } else if (arg == "--hidden") {
      hidden = true;
    } else {
      // An argument starting with '-' is reported as an unknown option; anything else is reported
      // as an unexpected argument.
      return Usage(
          "peer: " +
          std::string(arg.starts_with('-') ? "unknown option '" : "unexpected argument '") +
          std::string(arg) + "'");
    }
  }
  // A log that cannot be written is said at once, not found empty after the run.
  platform::UniqueFd log;
  if (!logPath.empty()) {
    // Opened before the window exists, so an unwritable path fails before any message is taken.
    // O_APPEND adds each run's lines to the end of an existing log.
    log = platform::UniqueFd(
        ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!log.valid()) {
      std::fprintf(stderr, "kitwin: cannot write the log %s\n",
                   platform::HostPathProblem(logPath, errno).c_str());
      return 1;
    }
  }

  // The signals that end the peer are taken by sigwait below, on this thread only.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  // Blocked before the window is registered, because threads created afterwards inherit this mask.
  // The signals then stay pending until sigwait takes them, instead of ending the process by their
  // default action.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto start = std::chrono::steady_clock::now();
  auto window = platform::TopLevelWindow::Register(
      title, !hidden, [&](const platform::WindowMessage& m) -> int64_t {
        if (log.valid()) {
          long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
          char line[160];
          int n = std::snprintf(
              line, sizeof line, "{\"t_ms\":%lld,\"msg\":%u,\"wparam\":%llu,\"lparam\":%lld}\n", ms,
              m.msg, static_cast<unsigned long long>(m.wparam), static_cast<long long>(m.lparam));
          // A failed or short write to the log is ignored, so the message is still answered.
          ssize_t ignored = ::write(log.get(), line, static_cast<size_t>(n));
          (void)ignored;
        }
        if (hasExitOn && m.msg == exitOn && !gExitRequested.exchange(true))
          ::kill(::getpid(), SIGUSR1);
        return 0;
      });
  if (!window) {
    std::fprintf(stderr, "kitwin: cannot register window '%s'\n", title.c_str());
    return 1;
  }
  // The ready file is created (and emptied) only after registration has succeeded, so a waiter
  // that sees it can already find the window. Its descriptor closes at the end of this block.
  if (!readyPath.empty()) {
    platform::UniqueFd fd(
        ::open(readyPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) {
      std::fprintf(stderr, "kitwin: cannot write %s\n",
                   platform::HostPathProblem(readyPath, errno).c_str());
      return 1;
    }
  }
  int received = 0;
  // Waits until SIGINT, SIGTERM or the SIGUSR1 from --exit-on arrives; which signal it was is not
  // examined.
  sigwait(&signals, &received);
  window.reset();  // leaves the station; a message being answered is finished first
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // When HandleHostArgs handles the arguments itself, kitwin ends with 0 without running a
  // command.
  if (platform::HandleHostArgs(argc, argv, kUsage)) return 0;
  std::string_view command = argc > 1 ? argv[1] : "";
  if (command.empty()) return Usage("no command given");
  // The command is checked before the state folder note below, so an unknown command produces only
  // the usage error.
  if (command != "list" && command != "send" && command != "broadcast" && command != "peer")
    return Usage("unknown command '" + std::string(command) + "'");
  // Only the state folder beside it is used, and it may well be set up before the device
  // folder is made: said, not refused.
  if (auto problem = platform::StateDirProblem())
    std::fprintf(stderr, "kitwin: note: %s; the state folder is %s\n", problem->c_str(),
                 platform::StateDirPath().c_str());
  if (command == "list") {
    // list takes no arguments, so any argument after it is a usage error.
    if (argc > 2) return Usage("list: unexpected argument '" + std::string(argv[2]) + "'");
    return List();
  }
  if (command == "send") return Send(argc, argv);
  if (command == "broadcast") return Broadcast(argc, argv);
  // Only "peer" can remain after the checks above.
  return Peer(argc, argv);
}
