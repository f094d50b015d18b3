// The tty back end driven through a real pseudo-terminal: this test binary runs itself as the
// program in the terminal (TtyChild), and the parent types as a person would.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/ui/dialog.h"
#include "tests/support/pty_terminal.h"
#include "tests/support/ui_log_reader.h"

namespace {

constexpr char kFilter[] = "bin files (*.bin)|*.bin|all files|*.*||";

TEST(TtyChild, RunDialog) {
  if (std::getenv("KIT_TTY_CHILD") == nullptr) GTEST_SKIP() << "runs inside TtyBackend tests";
  platform::Dialog d(*platform::ParseResourceFile(R"(
dialog 1
  caption "Typist"
  size 100 60
  control 11 button "Go" 10 10 40 14
  control 12 label "idle" 10 30 80 10
end
)")
                          ->dialogs.begin());
  d.BindCommand(11, [&] {
    if (d.MessageBox("Pick a file?", platform::MessageBoxButtons::YesNo) !=
        platform::MessageBoxAnswer::Yes)
      return;
    if (auto path = d.ChooseFileToOpen({kFilter, "MCUROM.BIN", 0})) d.SetControlText(12, *path);
  });
  EXPECT_EQ(d.RunModal(), platform::kIdOk);
}

// This test binary, run as the program in the terminal.
class Terminal : public kit_test::PtyTerminal {
 public:
  explicit Terminal(const std::vector<std::string>& env)
      : PtyTerminal(std::filesystem::read_symlink("/proc/self/exe").string(),
                    {"--gtest_filter=TtyChild.RunDialog"}, env) {}
};

TEST(TtyBackend, KeysAnswerBoxesPickAFileAndClose) {
  char pattern[] = "/tmp/kit-tty-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  std::string firmware = dir + "/fw.BIN";
  std::ofstream(firmware) << "x";
  std::ofstream(dir + "/notes.txt") << "x";
  std::string log = dir + "/ui.jsonl";
  std::string erase(10, '\x7f');  // the proposed "MCUROM.BIN"
  {
    Terminal t(
        {"KIT_TTY_CHILD=1", "KIT_UI=tty", "KIT_UI_LOG=" + log, "KIT_STATE_DIR=" + dir + "/st"});
    ASSERT_TRUE(t.WaitFor("<Go>  key g")) << t.Screen();
    t.Type("g");
    ASSERT_TRUE(t.WaitFor("(y)es / (n)o")) << t.Screen();
    t.Type("y");
    ASSERT_TRUE(t.WaitFor("MCUROM.BIN")) << t.Screen();
    t.Type(erase + dir + "/notes.txt\r");  // refused by the filter
    ASSERT_TRUE(t.WaitFor("not a bin files (*.bin)")) << t.Screen();
    ASSERT_TRUE(t.WaitFor("MCUROM.BIN")) << t.Screen();
    t.Type(erase + dir + "\r");  // a folder lists what matches
    ASSERT_TRUE(t.WaitFor(firmware)) << t.Screen();
    ASSERT_TRUE(t.WaitFor("MCUROM.BIN")) << t.Screen();
    t.Type(erase + firmware + "\r");
    ASSERT_TRUE(t.WaitFor("  " + firmware + "\r\n")) << t.Screen();  // the label shows it
    t.Type("\r");
    EXPECT_EQ(t.ExitCode(), 0) << t.Screen();
    EXPECT_EQ(t.Screen().find("notes.txt\r\n  "), std::string::npos);  // not listed
  }
  auto lines = kit_test::ReadJsonLines(log);
  auto boxes = kit_test::Events(lines, "messagebox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text("answer"), "yes");
  auto files = kit_test::Events(lines, "filedialog");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Text("answer"), firmware);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().Event(), "end");
  EXPECT_EQ(lines.back().Number("result"), 1);
  std::filesystem::remove_all(dir);
}

// Under a device root the path prompt works in device paths: a device folder lists its files
// as device paths, and a host path inside the root is answered with its device path.
TEST(TtyBackend, PathPromptUnderADeviceRootAnswersDevicePaths) {
  char pattern[] = "/tmp/kit-tty-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  std::string root = dir + "/device";
  std::filesystem::create_directories(root + "/Storage Card");
  std::ofstream(root + "/Storage Card/fw.bin") << "x";
  std::string log = dir + "/ui.jsonl";
  std::string erase(10, '\x7f');  // the proposed "MCUROM.BIN"
  {
    Terminal t({"KIT_TTY_CHILD=1", "KIT_UI=tty", "KIT_UI_LOG=" + log, "KIT_DEVICE_ROOT=" + root,
                "KIT_STATE_DIR=" + dir + "/st"});
    ASSERT_TRUE(t.WaitFor("<Go>  key g")) << t.Screen();
    t.Type("g");
    ASSERT_TRUE(t.WaitFor("(y)es / (n)o")) << t.Screen();
    t.Type("y");
    ASSERT_TRUE(t.WaitFor("MCUROM.BIN")) << t.Screen();
    t.Type(erase + "\\storage card\r");
    ASSERT_TRUE(t.WaitFor("  \\storage card\\fw.bin\r\n")) << t.Screen();
    ASSERT_TRUE(t.WaitFor("MCUROM.BIN")) << t.Screen();
    t.Type(erase + root + "/Storage Card/fw.bin\r");
    ASSERT_TRUE(t.WaitFor("  \\Storage Card\\fw.bin\r\n")) << t.Screen();  // the label
    t.Type("\r");
    EXPECT_EQ(t.ExitCode(), 0) << t.Screen();
  }
  auto files = kit_test::Events(kit_test::ReadJsonLines(log), "filedialog");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Text("answer"), "\\Storage Card\\fw.bin");
  std::filesystem::remove_all(dir);
}

}  // namespace
