// The built Corvand, headless, on a temporary device: the start sequence as the user sees it
// (UI log), what reaches the kernel stand-in and the settings folder, and the installer's start
// (a probe program in the kit under the installer's name).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "tests/launcher/bmp_builder.h"
#include "tests/support/child_process.h"
#include "tests/support/pty_terminal.h"
#include "tests/support/scoped_temp.h"
#include "tests/support/ui_log_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The kit folder, relative to the test's temporary directory.
constexpr char kKit[] = "device/Storage Card/DIREVEVIVOVE/";

class CorvandTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Ok());
    fs::create_directories(temp_ / "device/Data");
    fs::create_directories(temp_ / kKit);
    // The probe is copied under the installer's name, so a started installer shows up as
    // probe.txt.
    fs::copy_file(KIT_BIN_DIR "/start_probe", temp_ / (std::string(kKit) + "Sabrel_noauto.exe"));
  }

  // Starts Corvand with the screen `screen` and the UI script `script`.
  void Start(const std::string& script = "", const std::string& screen = "800x480") {
    kit_test::ChildProcess::Options o;
    // Every path the launcher uses points into the temporary directory, with the UI headless and
    // fed by the given script.
    o.env = {{"KIT_DEVICE_ROOT", temp_ / "device"},
             {"KIT_STATE_DIR", temp_ / "state"},
             {"KIT_UI", "headless"},
             {"KIT_UI_SCRIPT", script},
             {"KIT_UI_LOG", temp_ / "ui.jsonl"},
             {"KIT_TRACE", temp_ / "trace.txt"},
             {"KIT_SCREEN", screen},
             {"KIT_PROBE_OUT", temp_ / "probe.txt"}};
    ASSERT_TRUE(corvand_.Start(KIT_BIN_DIR "/Corvand", o));
  }

  // Polls every 10 ms; returns false once the bound has passed and done() has still not held.
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = 20s) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  // Waits for the window to hide (the end of the sequence); it must then stay idle.
  void WaitUntilIdle() {
    // A "hide" line in the UI log marks the end of the start sequence.
    ASSERT_TRUE(WaitFor([&] { return !kit_test::Events(Ui(), "hide").empty(); }))
        << "no hide; trace:\n"
        << Text("trace.txt");
    EXPECT_TRUE(corvand_.Running()) << "the launcher must stay alive, hidden";
  }
  bool InstallerStarted() {
    return WaitFor([&] { return fs::exists(temp_ / "probe.txt"); }, 10s);
  }

  // The log is read again on every call, so each check sees what has been written so far.
  std::vector<kit_test::JsonLine> Ui() const { return kit_test::ReadJsonLines(temp_ / "ui.jsonl"); }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& l : kit_test::Events(Ui(), "text"))
      texts.push_back(l.Text("text").value_or(""));
    return texts;
  }
  std::string Text(const std::string& relative) const {
    std::ifstream in(temp_ / relative, std::ios::binary);
    // A missing file reads as an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void PutLogo(const std::vector<uint8_t>& bytes) {
    temp_.Write(std::string(kKit) + "LOGO.bmp", std::string(bytes.begin(), bytes.end()));
  }
  // Nested folders, including two files named dup.txt, test that the settings are copied flat.
  void PutKitSettings() {
    temp_.Write(std::string(kKit) + "VER_SETTING/top.ini", "top");
    temp_.Write(std::string(kKit) + "VER_SETTING/a/b/x.dat", "deep");
    temp_.Write(std::string(kKit) + "VER_SETTING/a/dup.txt", "from a");
    temp_.Write(std::string(kKit) + "VER_SETTING/z/dup.txt", "from z");
  }

  kit_test::ScopedTempDir temp_{"kit-corvand"};
  kit_test::ChildProcess corvand_;
};

TEST_F(CorvandTest, NoLogoCopiesTheSettingsFlatAndStartsTheInstaller) {
  PutKitSettings();
  Start();
  WaitUntilIdle();
  EXPECT_TRUE(InstallerStarted());
  EXPECT_EQ(Texts(), std::vector<std::string>{}) << "the status keeps its template text";
  EXPECT_TRUE(kit_test::Events(Ui(), "messagebox").empty());
  EXPECT_EQ(Text("device/Data/VER_SETTING/x.dat"), "deep");
  // Of the two dup.txt files, the one from folder z must be the one that ends up in the flat
  // folder.
  EXPECT_EQ(Text("device/Data/VER_SETTING/dup.txt"), "from z");
  EXPECT_EQ(Text("device/Data/VER_SETTING/top.ini"), "top");
  EXPECT_FALSE(fs::exists(temp_ / "device/Data/VER_SETTING/a"));
  // Without a logo, nothing is written for the kernel at all.
  EXPECT_FALSE(fs::exists(temp_ / "state/kernel"));
  // argc=1 means the installer was started with no arguments.
  EXPECT_NE(Text("probe.txt").find("argc=1\n"), std::string::npos);

  // The folder was made, then half a second's pause, after the one-second start delay.
  auto ui = Ui();
  int64_t shown = kit_test::Events(ui, "show").at(0).Number("t_ms").value();
  int64_t hidden = kit_test::Events(ui, "hide").at(0).Number("t_ms").value();
  // The show and hide events must be at least 1500 ms apart.
  EXPECT_GE(hidden - shown, 1500);
}

TEST_F(CorvandTest, RefusedLogoIsReportedAndTheFlowGoesOn) {
  struct Case {
    const char* name;
    std::vector<uint8_t> logo;
  } cases[] = {
      {"not a BMP", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
      {"one pixel too wide", kit_test::MakeBmp({.width = 5, .height = 2})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Outputs of the previous case are removed, so the waits below see only this case.
    fs::remove(temp_ / "ui.jsonl");
    fs::remove(temp_ / "probe.txt");
    fs::remove_all(temp_ / "device/Data/VER_SETTING");  // each case copies the settings anew
    PutKitSettings();
    PutLogo(c.logo);
    // On a 4x2 screen a 5-pixel-wide logo is one pixel too wide.
    Start("", "4x2");
    WaitUntilIdle();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Copying logo..."});
    auto boxes = kit_test::Events(Ui(), "messagebox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text("text"), "UPDATE LOGO FAILED.");
    EXPECT_EQ(boxes[0].Text("icon"), "warning");
    EXPECT_EQ(boxes[0].Text("caption"), "Corvand");
    EXPECT_TRUE(InstallerStarted());
    EXPECT_EQ(Text("device/Data/VER_SETTING/x.dat"), "deep");
    EXPECT_FALSE(fs::exists(temp_ / "state/kernel/logo.raw"));
    // Each case ends its process, so the next one starts fresh on the same files.
    corvand_.Kill();
    corvand_.Wait(5s);
  }
}

TEST_F(CorvandTest, AcceptedLogoReachesTheKernelByteForByte) {
  // In 5-6-5 bits 0x1080FF becomes 0x141F: 0x10 >> 3 = 2, 0x80 >> 2 = 32, 0xFF >> 3 = 31, and (2
  // << 11) | (32 << 5) | 31 = 0x141F; white becomes 0xFFFF.
  const uint32_t mixed = 0x1080FF;
  PutLogo(kit_test::MakeBmp(
      {.width = 2,
       .height = 2,
       .rows = {kit_test::Row24({0xFFFFFF, 0}), kit_test::Row24({mixed, mixed})}}));
  fs::create_directories(temp_ / "device/Data/VER_SETTING");
  temp_.Write("device/Data/VER_SETTING/own.ini", "kept");
  Start("", "2x2");
  WaitUntilIdle();
  EXPECT_EQ(Texts(), std::vector<std::string>{"Copying logo..."});
  EXPECT_TRUE(kit_test::Events(Ui(), "messagebox").empty());
  std::string raw = Text("state/kernel/logo.raw");
  // The expected bytes put the second listed row first.
  EXPECT_EQ(std::vector<uint8_t>(raw.begin(), raw.end()),
            kit_test::Raw16({0x141F, 0x141F, 0xFFFF, 0}));
  EXPECT_TRUE(fs::exists(temp_ / "state/kernel/logo.png"));
  // No temporary raw file may be left in the data folder.
  EXPECT_FALSE(fs::exists(temp_ / "device/Data/QV_Temp.raw"));
  // Kit settings missing: nothing copied, the folder's own files stay, the installer starts.
  EXPECT_TRUE(InstallerStarted());
  EXPECT_EQ(Text("device/Data/VER_SETTING/own.ini"), "kept");
}

TEST_F(CorvandTest, MissingInstallerIsNotReported) {
  fs::remove(temp_ / (std::string(kKit) + "Sabrel_noauto.exe"));
  Start();
  WaitUntilIdle();
  EXPECT_TRUE(kit_test::Events(Ui(), "messagebox").empty());
  EXPECT_FALSE(fs::exists(temp_ / "probe.txt"));
  // A missing installer leaves only a trace line, with no message box.
  EXPECT_NE(Text("trace.txt").find("Sabrel_noauto.exe failed: no such program"), std::string::npos);
}

TEST_F(CorvandTest, EndedInTheFirstSecondRunsNoStep) {
  PutKitSettings();
  PutLogo(kit_test::MakeBmp({.width = 1, .rows = {kit_test::Row24({0})}}));
  // The script "close" ends the launcher within its first second; it must exit with 0 and have
  // made no folder, no kernel file and no installer start.
  Start("close");
  EXPECT_EQ(corvand_.Wait(20s), std::optional<int>(0));
  EXPECT_TRUE(kit_test::Events(Ui(), "hide").empty());
  EXPECT_TRUE(Texts().empty());
  EXPECT_FALSE(fs::exists(temp_ / "device/Data/VER_SETTING"));
  EXPECT_FALSE(fs::exists(temp_ / "state/kernel"));
  EXPECT_FALSE(fs::exists(temp_ / "probe.txt"));
}

TEST(CorvandProgram, NeedsADeviceRootAndAnswersHelp) {
  kit_test::ScopedTempDir temp("kit-corvand");
  kit_test::ChildProcess noRoot(KIT_BIN_DIR "/Corvand", {.stderrPath = temp / "err.txt"});
  // Without KIT_DEVICE_ROOT the launcher exits with 2.
  EXPECT_EQ(noRoot.Wait(10s), std::optional<int>(2));
  kit_test::ChildProcess help(KIT_BIN_DIR "/Corvand",
                              {.args = {"--help"}, .stdoutPath = temp / "out.txt"});
  EXPECT_EQ(help.Wait(10s), std::optional<int>(0));
  std::ifstream out(temp / "out.txt");
  std::string first;
  std::getline(out, first);
  EXPECT_EQ(first, "usage: Corvand [--help | --version]");
}

// In a terminal the hidden launcher takes no keys and draws nothing: the installer it started
// owns the terminal, and only the close message from outside ends the launcher.
TEST_F(CorvandTest, HiddenInATerminalItTakesNoKeys) {
  // Runs under a pseudo-terminal with the text UI.
  kit_test::PtyTerminal terminal(
      KIT_BIN_DIR "/Corvand", {},
      {"KIT_UI=tty", "KIT_DEVICE_ROOT=" + (temp_ / "device"), "KIT_STATE_DIR=" + (temp_ / "state"),
       "KIT_UI_LOG=" + (temp_ / "ui.jsonl"), "KIT_TRACE=" + (temp_ / "trace.txt"),
       "KIT_PROBE_OUT=" + (temp_ / "probe.txt"), "KIT_UI_SCRIPT="});
  ASSERT_TRUE(terminal.WaitFor("Corvand"));
  ASSERT_TRUE(WaitFor([&] { return !kit_test::Events(Ui(), "hide").empty(); }));
  // The output length before any keys is noted, so the last check looks only at what was written
  // after them.
  const size_t drawnBeforeKeys = terminal.Screen().size();
  // Enter and Escape are typed while the launcher is hidden; neither may become a click or a
  // close.
  terminal.Type("\r");
  terminal.Type("\x1b");
  // The launcher has to end with exit code 0 once this message is sent from a separate process.
  kit_test::ChildProcess send(KIT_BIN_DIR "/kitwin", {.args = {"send", "Corvand", "0x0010"},
                                                      .env = {{"KIT_STATE_DIR", temp_ / "state"}}});
  EXPECT_EQ(send.Wait(20s), 0);
  EXPECT_EQ(terminal.ExitCode(), 0);
  EXPECT_TRUE(kit_test::Events(Ui(), "close").empty());
  EXPECT_TRUE(kit_test::Events(Ui(), "click").empty());
  EXPECT_EQ(terminal.Screen().find("runs hidden"), std::string::npos) << terminal.Screen();
  // No clear-screen sequence after the keys means nothing was redrawn.
  EXPECT_EQ(terminal.Screen().find("\x1b[2J", drawnBeforeKeys), std::string::npos);
}

}  // namespace
