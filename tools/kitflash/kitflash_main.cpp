// kitflash - flashes one image into many microcontrollers at once, one port each, with the
// updater's own link and sender. One thread a port (besides each link's reader): the README
// gives the measurement behind that choice.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/host_args.h"
#include "platform/core/trace.h"
#include "tools/kitflash/flash_board.h"
#include "tools/kitflash/flash_options.h"
#include "tools/kitflash/flash_report.h"
#include "tools/kitflash/port_flasher.h"
#include "updater/firmware_sender.h"

namespace {

std::atomic<int> gInterrupts{0};
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

// The first Ctrl-C asks the main loop to stop every transfer; the second ends at once.
void OnInterrupt(int) {
  if (gInterrupts.fetch_add(1) >= 1) ::_exit(kitflash::kExitInterrupted);
}

// SIGINT reaches the main thread only: the port threads and their readers, started while it is
// blocked, keep it blocked and are never cut short in a system call.
class InterruptGuard {
 public:
  InterruptGuard() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &previous_);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  }
  ~InterruptGuard() { ::sigaction(SIGINT, &previous_, nullptr); }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  // Once every thread has been started.
  static void Unblock() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }

 private:
  struct sigaction previous_ {};
};

bool ReadImage(const std::string& path, std::vector<uint8_t>* image, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  image->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = "cannot read " + path;
    return false;
  }
  if (updater::BlockCount(image->size()) > updater::kMaxBlocks) {
    *error = path + " is too large: " + std::to_string(image->size()) + " bytes, at most " +
             std::to_string(updater::kMaxBlocks * updater::kBlockSize);
    return false;
  }
  return true;
}

int ExitCodeFor(const std::vector<kitflash::PortStatus>& ports, bool interrupted) {
  if (interrupted) return kitflash::kExitInterrupted;
  size_t flashed = 0;
  for (const auto& port : ports) flashed += port.state == kitflash::PortState::kFlashed;
  if (flashed == ports.size()) return kitflash::kExitAllFlashed;
  return flashed == 0 ? kitflash::kExitAllFailed : kitflash::kExitSomeFailed;
}

}  // namespace

int main(int argc, char** argv) {
  if (platform::HandleHostArgs(argc, argv, kitflash::kUsage)) return kitflash::kExitAllFlashed;
  kitflash::FlashOptions options;
  std::string error;
  if (!kitflash::ParseFlashOptions({argv + 1, argv + argc}, &options, &error)) {
    std::fprintf(stderr, "kitflash: %s\n%s", error.c_str(), kitflash::kUsage);
    return kitflash::kExitUsage;
  }
  if (options.help) {
    std::fputs(kitflash::kUsage, stdout);
    return kitflash::kExitAllFlashed;
  }
  if (options.version) {
    char* args[] = {argv[0], const_cast<char*>("--version"), nullptr};
    return platform::HandleHostArgs(2, args, kitflash::kUsage) ? 0 : kitflash::kExitUsage;
  }

  // Read once, shared read-only by every port.
  std::vector<uint8_t> image;
  if (!ReadImage(options.image, &image, &error)) {
    std::fprintf(stderr, "kitflash: %s\n", error.c_str());
    return kitflash::kExitNoImage;
  }
  // Eight ports' traces mixed on stderr would help nobody; KIT_TRACE still collects them.
  platform::SetDefaultTraceFile("/dev/null");

  const bool json = options.json || !::isatty(STDOUT_FILENO);
  std::unique_ptr<kitflash::FlashReport> report =
      json ? kitflash::MakeJsonReport(stdout) : kitflash::MakeTableReport(stdout);
  kitflash::FlashBoard board(options.ports,
                             static_cast<uint32_t>(updater::BlockCount(image.size())));
  const kitflash::PortSettings settings{options.fast, options.retries};

  InterruptGuard guard;
  std::vector<std::unique_ptr<kitflash::PortFlasher>> flashers;
  for (size_t i = 0; i < options.ports.size(); ++i) {
    flashers.push_back(
        std::make_unique<kitflash::PortFlasher>(i, options.ports[i], image, settings, board));
    flashers.back()->Start();
  }
  InterruptGuard::Unblock();

  // The table is redrawn at most ten times a second; a port's end wakes the loop at once.
  constexpr auto kRedraw = std::chrono::milliseconds(100);
  bool interrupting = false;
  while (!board.AllEnded()) {
    board.WaitForEnd(kRedraw);
    if (!interrupting && gInterrupts.load() > 0) {
      interrupting = true;
      std::fputs("kitflash: interrupted: stopping every port (Ctrl-C again ends at once)\n",
                 stderr);
      for (auto& flasher : flashers) flasher->Interrupt();
    }
    report->Show(board.TakeEvents(), board.Snapshot());
  }
  for (auto& flasher : flashers) flasher->Join();
  report->Show(board.TakeEvents(), board.Snapshot());

  std::vector<kitflash::PortStatus> ports = board.Snapshot();
  int exitCode = ExitCodeFor(ports, interrupting);
  report->Summary(ports, exitCode, board.ElapsedMs());
  return exitCode;
}
