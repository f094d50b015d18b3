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
    if (d.MessageBox("Pick a file?", platform::MessageBoxButtons::kYesNo) !=
        platform::MessageBoxAnswer::kYes)
      return;
    if (auto path = d.ChooseFileToOpen({kFilter, "MCUROM.BIN", 0})) d.SetControlText(12, *path);
  });
  EXPECT_EQ(d.RunModal(), platform::kIdOk);
}

class Terminal {
 public:
  explicit Terminal(const std::vector<std::string>& env) {
    std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=TtyChild.RunDialog"};
    std::vector<std::string> envs = env;
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : envs) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      ::execve(exe.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  // Reads the screen until `text` has appeared since the last call; bounded.
  bool WaitFor(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      size_t at = screen_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return false;
      screen_.append(buf, static_cast<size_t>(n));
    }
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  int ExitCode() {
    for (char buf[4096]; ::read(master_, buf, sizeof buf) > 0;) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& Screen() const { return screen_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string screen_;
  size_t seen_ = 0;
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

}  // namespace
