// sabrel_run.h - runs the built Sabrel as the launcher starts it, on a fresh device root.
//
// Each test gets a temporary folder holding the device root "dev" (its state folder "dev.state"
// beside it), the UI log and the trace. The program is copied into the kit folder as
// "Sabrel_noauto.exe"; the package "ZK" goes beside it. Runs are headless and bounded.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/installer/install_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_temp.h"
#include "tests/support/ui_log_reader.h"

namespace sabrel_test {

namespace fs = std::filesystem;
using installer_test::Entry;
using installer_test::Manifest;
using installer_test::PackageBuilder;
using installer_test::ReadHost;
using installer_test::WriteHost;

inline constexpr char kCompletion[] = "Updata complete,Please restart";
inline constexpr char kLauncherError[] = "Error: The Lanucher Window can't exit !";
inline const std::string kSuccessMark("App update sucessfully!\0", 24);

// One emulated device with Sabrel in its kit folder.
class Device {
 public:
  explicit Device(const fs::path& base)
      : base_(base), root_(base / "dev"), kit_(root_ / "Storage Card" / "DIREVEVIVOVE") {
    fs::create_directories(kit_);
    fs::create_directories(root_ / "FlashDisk" / "FBoot");
    fs::copy_file(KIT_BIN_DIR "/Sabrel", kit_ / "Sabrel_noauto.exe");
  }

  const fs::path& Root() const { return root_; }
  const fs::path& Kit() const { return kit_; }
  std::string StateDir() const { return root_.string() + ".state"; }
  std::string UiLog() const { return (base_ / "ui.jsonl").string(); }
  fs::path Mark() const { return root_ / "FlashDisk" / "FBoot" / "Startup.ini"; }

  void WritePackage(const std::string& bytes) const { WriteHost(kit_ / "ZK", bytes); }

  // Starts the installer headless; `script` is its KIT_UI_SCRIPT.
  void Start(kit_test::ChildProcess& child, const std::string& script = "") const {
    ASSERT_TRUE(child.Start((kit_ / "Sabrel_noauto.exe").string(),
                            {.env = {{"KIT_DEVICE_ROOT", root_.string()},
                                     {"KIT_UI", "headless"},
                                     {"KIT_UI_SCRIPT", script},
                                     {"KIT_UI_LOG", UiLog()},
                                     {"KIT_TRACE", (base_ / "trace.txt").string()}},
                             .stderrPath = (base_ / "stderr.txt").string()}));
  }

  // Runs the installer to its end; its exit code, or -1 when it did not end in time.
  int Run(const std::string& script = "") const {
    kit_test::ChildProcess child;
    Start(child, script);
    return child.Wait(std::chrono::seconds(120)).value_or(-1);
  }

  std::vector<kit_test::JsonLine> Log() const { return kit_test::ReadJsonLines(UiLog()); }

  // The texts of the message boxes, in order.
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& line : kit_test::Events(Log(), "messagebox"))
      texts.push_back(line.Text("text").value_or("?"));
    return texts;
  }

 private:
  fs::path base_, root_, kit_;
};

class SabrelTest : public testing::Test {
 protected:
  kit_test::ScopedTempDir dir_{"kit-sabrel"};
  Device device_{dir_.Path()};
};

}  // namespace sabrel_test
