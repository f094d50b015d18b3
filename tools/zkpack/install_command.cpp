// install_command.cpp - zkpack install: the installer's engine on a device root, no dialog.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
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
#include "platform/core/text.h"
#include "platform/fs/device_path.h"
#include "platform/os/program_identity.h"
#include "platform/ui/message_box.h"
#include "tools/zkpack/manifest_entries.h"
#include "tools/zkpack/progress_meter.h"
#include "tools/zkpack/seal_commands.h"
#include "tools/zkpack/zkpack.h"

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
  std::string package, root;
  installer::TrustSet trust;
  for (size_t i = 0; i < args.size(); ++i) {
    if (TakeTrustOption(args, &i, &trust)) continue;
    if (args[i] == "--device-root" && i + 1 < args.size()) {
      root = args[++i];
    } else if (package.empty()) {
      package = args[i];
    } else {
      package.clear();
      break;
    }
  }
  if (package.empty() || root.empty()) {
    Complain("usage: zkpack install ZK --device-root DIR [--trust KEY.pub]...");
    return kExitUsage;
  }
  if (::access(package.c_str(), R_OK) != 0) {
    Complain("cannot read package " + package);
    return kExitCannotRead;
  }
  platform::ConfigureDeviceRoot(root);
  ::setenv("KIT_UI", "headless", 0);  // no dialog: boxes are answered OK and logged

  // Messages go to stderr, and to the UI log (KIT_UI_LOG) through the message box.
  InstallProgress* shownProgress = nullptr;
  installer::SetMessageSink([&shownProgress](std::u16string_view text) {
    const std::string utf8 = platform::Utf16ToUtf8(text);
    if (shownProgress != nullptr) shownProgress->ClearLine();
    std::fprintf(stderr, "zkpack: message: %s\n", utf8.c_str());
    platform::ShowMessageBox(platform::ProgramCaption(), utf8, platform::MessageBoxButtons::kOk);
  });

  installer::InstallState state;
  // A package inside the device root is read by its device path, as the installer reads it.
  if (auto device = platform::HostToDevicePath(package)) {
    state.packagePath = platform::Utf8ToUtf16(*device);
  } else {
    state.packagePath = platform::Utf8ToUtf16(package);
    state.packageHostPath = package;
  }
  // Whole before the first entry, against the given keys and those the device trusts.
  trust.AddFolder(installer::TrustedKeysFolder());
  if (int code = CheckBeforeInstall(package, trust); code != kExitOk) return code;
  if (!installer::ReadManifest(state)) return kExitBadManifest;
  // The engine traces two lines an entry to stderr unless KIT_TRACE sends them elsewhere; the
  // bar would only be torn up among them.
  const bool traceOnStderr = std::getenv("KIT_TRACE") == nullptr;
  InstallProgress progress(state, ProgressMeter::StderrIsTerminal() && !traceOnStderr);
  shownProgress = &progress;
  const bool allSucceeded = installer::ProcessManifest(state);
  progress.Finish();
  shownProgress = nullptr;
  std::printf("installed %d of TOTAL %d entries into %s: %s\n", state.processedEntries.load(),
              state.totalEntries.load(), root.c_str(),
              allSucceeded ? "every entry succeeded" : "some entries failed");
  return allSucceeded ? kExitOk : kExitInstallFailed;
}

}  // namespace zkpack
