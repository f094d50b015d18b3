// install_command.cpp - zkpack install: the installer's engine on a device root, no dialog.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "installer/install_state.h"
#include "installer/manifest_reader.h"
#include "installer/package_extractor.h"
#include "installer/seal_check.h"
#include "platform/core/host_env.h"
#include "platform/core/host_file.h"
#include "platform/core/text.h"
#include "platform/fs/device_path.h"
#include "platform/os/program_identity.h"
#include "platform/ui/message_box.h"
#include "tools/zkpack/install_options.h"
#include "tools/zkpack/install_summary.h"
#include "tools/zkpack/manifest_entries.h"
#include "tools/zkpack/progress_meter.h"
#include "tools/zkpack/seal_commands.h"
#include "tools/zkpack/zkpack.h"
#include "tools/zkpack/zkpack_usage.h"

namespace zkpack {
namespace {

// Redraws the bar from the engine's count of handled entries, as the installer's dialog
// refreshes its progress bar from a timer; the engine itself is not touched.
class InstallProgress {
 public:
  InstallProgress(const installer::InstallState& state, bool show)
      : state_(state), meter_(stderr, show, "install", 0, 0) {
    if (!show) return;
    const ManifestWalk walk = CollectEntries(state.document);
    bytesBefore_.push_back(0);
    for (const auto& e : walk.entries) {
      const int64_t bytes = TakesContent(e.action) ? std::max(e.len, 0) : 0;
      bytesBefore_.push_back(bytesBefore_.back() + bytes);
    }
    meter_.SetTotals(static_cast<int64_t>(walk.entries.size()), bytesBefore_.back());
    poller_ = std::thread([this] { Poll(); });
  }

  ~InstallProgress() { Finish(); }

  void Finish() {
    if (poller_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
      }
      wake_.notify_all();
      poller_.join();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!bytesBefore_.empty()) Update();
    meter_.Finish();
  }

  // Makes room for a line of other output.
  void ClearLine() {
    std::lock_guard<std::mutex> lock(mutex_);
    meter_.ClearLine();
  }

 private:
  void Poll() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      Update();
      wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; });
    }
  }

  void Update() {
    const auto done = static_cast<size_t>(std::max(state_.processedEntries.load(), 0));
    const size_t entries = std::min(done, bytesBefore_.size() - 1);
    meter_.Update(static_cast<int64_t>(entries), bytesBefore_[entries]);
  }

  const installer::InstallState& state_;
  ProgressMeter meter_;
  std::vector<int64_t> bytesBefore_;  // bytes of the entries before each, in handling order
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread poller_;
};

}  // namespace

int RunInstall(const std::vector<std::string>& args) {
  InstallOptions options;
  if (auto problem = ParseInstallOptions(args, &options)) return UsageError("install", *problem);
  struct stat packageInfo {};
  if (::stat(options.package.c_str(), &packageInfo) != 0 ||
      ::access(options.package.c_str(), R_OK) != 0) {
    Complain("cannot read package " + platform::HostPathProblem(options.package, errno));
    return kExitCannotRead;
  }
  if (!S_ISREG(packageInfo.st_mode)) {
    Complain("cannot read package " + options.package + ": not a regular file");
    return kExitCannotRead;
  }
  platform::ConfigureDeviceRoot(options.root);
  // Every entry would fail one by one against a device that is not there.
  if (auto problem = platform::DeviceRootProblem("--device-root")) {
    Complain(*problem);
    return kExitCannotWrite;
  }
  // A tool, not a dialog: whatever the shell exports, boxes are answered OK and logged.
  ::setenv("KIT_UI", "headless", 1);
  // The device's two trace lines an entry only when asked for; KIT_TRACE=FILE still gets them.
  const char* traceFile = std::getenv("KIT_TRACE");
  const bool traceNamed = traceFile != nullptr && *traceFile != '\0';
  const bool traceOnStderr = !traceNamed && options.verbose;
  if (!traceNamed && !options.verbose) ::setenv("KIT_TRACE", "/dev/null", 1);

  // Messages go to stderr, and to the UI log (KIT_UI_LOG) through the message box.
  InstallSummary summary;
  InstallProgress* shownProgress = nullptr;
  installer::SetMessageSink([&shownProgress, &summary](std::u16string_view text) {
    const std::string utf8 = platform::Utf16ToUtf8(text);
    summary.Message(utf8);
    if (shownProgress != nullptr) shownProgress->ClearLine();
    std::fprintf(stderr, "zkpack: message: %s\n", utf8.c_str());
    platform::ShowMessageBox(platform::ProgramCaption(), utf8, platform::MessageBoxButtons::kOk);
  });

  installer::InstallState state;
  state.onEntryHandled = [&summary](const installer::EntryOutcome& outcome) {
    summary.EntryHandled(outcome);
  };
  // A package inside the device root is read by its device path, as the installer reads it.
  if (auto device = platform::HostToDevicePath(options.package)) {
    state.packagePath = platform::Utf8ToUtf16(*device);
  } else {
    state.packagePath = platform::Utf8ToUtf16(options.package);
    state.packageHostPath = options.package;
  }
  // Whole before the first entry, against the given keys and those the device trusts.
  installer::TrustSet trust;
  for (const std::string& key : options.trustedKeys) trust.AddFile(key);
  trust.AddFolder(installer::TrustedKeysFolder());
  if (int code = CheckBeforeInstall(options.package, trust); code != kExitOk) return code;
  if (!installer::ReadManifest(state)) return kExitBadManifest;
  // The bar and trace lines on one terminal would tear each other up.
  InstallProgress progress(state, ProgressMeter::StderrIsTerminal() && !traceOnStderr);
  shownProgress = &progress;
  const bool allSucceeded = installer::ProcessManifest(state);
  progress.Finish();
  shownProgress = nullptr;
  summary.Print(stdout, state.totalEntries.load(), options.root);
  return allSucceeded && summary.AllSucceeded() ? kExitOk : kExitInstallFailed;
}

}  // namespace zkpack
