// install_worker.cpp - what the worker does from the settings copy to the completion message.
#include "installer/install_worker.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "installer/manifest_reader.h"
#include "installer/package_extractor.h"
#include "installer/seal_check.h"
#include "platform/core/text.h"
#include "platform/fs/device_folder.h"
#include "platform/fs/device_fs.h"
#include "platform/fs/staged_file.h"

namespace installer {
namespace {

constexpr int kCopyAttempts = 10;
constexpr auto kCopyPause = std::chrono::milliseconds(100);
constexpr char kSuccessMarkFolder[] = "\\FlashDisk\\FBoot";
constexpr char kSuccessMarkName[] = "Startup.ini";
// "App update sucessfully!" and its terminating zero: 24 bytes.
constexpr char kSuccessMark[] = "App update sucessfully!";
static_assert(sizeof kSuccessMark == 24);

// "Install-OS.ini" over "Install.ini" on the card; the card may still be settling, hence retries.
void CopyCardSettings(const std::u16string& cardFolder) {
  const std::string folder = "\\" + platform::Utf16ToUtf8(cardFolder);
  const std::string from = folder + "\\Install-OS.ini";
  const std::string to = folder + "\\Install.ini";
  for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
    if (platform::CopyFile(from, to, false) == platform::FsError::kOk) return;
    std::this_thread::sleep_for(kCopyPause);
  }
}

// Staged in its folder and named when whole, so that the mark is whole or absent, never torn.
platform::FsError WriteSuccessMark() {
  platform::DeviceFolder folder;
  platform::FsError error = folder.Open(kSuccessMarkFolder);
  if (error != platform::FsError::kOk) return error;
  folder.RemoveStaleStagedFiles();  // marks of installs killed on the way
  platform::StagedFile staged;
  error = staged.Create(folder);
  if (error != platform::FsError::kOk) return error;
  error = staged.file().Write(kSuccessMark, sizeof kSuccessMark);
  if (error != platform::FsError::kOk) return error;  // the staged file goes with `staged`
  return staged.Commit(kSuccessMarkName);
}

}  // namespace

InstallOutcome InstallWorker(InstallState& state) {
  // Checked whole before anything is written, the card's settings copy included; a refusal is
  // no completed update, so no completion message follows it.
  TrustSet trust;
  trust.AddFolder(TrustedKeysFolder());
  if (!CheckPackageSeal(state, trust)) return InstallOutcome::kPackageRefused;
  CopyCardSettings(state.cardFolder);
  InstallOutcome outcome = InstallOutcome::kPackageUnreadable;
  if (ReadManifest(state)) {
    const bool allSucceeded = ProcessManifest(state);
    outcome = InstallOutcome::kEntryFailed;
    // A failed entry must not be marked as a successful update.
    if (allSucceeded) {
      platform::FsError error = WriteSuccessMark();
      if (error != platform::FsError::kOk) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "Cannot write %s (error %u): the files are installed, but the update is "
                      "not marked as done.",
                      kSuccessMarkPath, platform::ToCode(error));
        ShowMessage(platform::Utf8ToUtf16(text));
        return InstallOutcome::kMarkNotWritten;
      }
      outcome = InstallOutcome::kInstalled;
    }
  }
  ShowMessage(u"Updata complete,Please restart");
  return outcome;
}

}  // namespace installer
