// An install killed (SIGKILL) at any moment leaves every target old or new, never torn or
// missing, and no staged file on the device once the next install has visited its folder.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "install_fixture.h"
#include "tests/support/child_process.h"

namespace installer_test {
namespace {

using Clock = std::chrono::steady_clock;

class KillTest : public InstallTest {
 protected:
  struct Target {
    fs::path host;
    std::string oldContent;  // empty: the target does not exist before the install
    std::string newContent;
  };

  // Big files so that most kills land inside a write; small ones so that many land between.
  void MakePackage() {
    PackageBuilder builder;
    std::string entries;
    for (int i = 0; i < 32; ++i) {
      const std::string folder = "f" + std::to_string(i % 4);
      const std::string name = "file" + std::to_string(i) + ".bin";
      const size_t size = i % 8 == 0 ? 200000 + 1000 * i : 1000 + 200 * i;
      Target target{root_ / folder / name, std::string(), std::string(size, char('a' + i % 26))};
      if (i % 3 != 0) target.oldContent = std::string(size / 2 + 7, char('A' + i % 26));
      entries += Entry("\\" + folder + "\\" + name, 1, 0, builder.Add(target.newContent));
      targets_.push_back(std::move(target));
    }
    entries += Entry("\\f0\\made", 0, 0);
    WriteHost(base_ / "ZK", builder.Build(Manifest(entries)));
  }

  void ResetTargets() {
    for (const auto& t : targets_) {
      if (t.oldContent.empty()) {
        fs::remove(t.host);
      } else {
        WriteHost(t.host, t.oldContent);
      }
    }
  }

  // Starts the installer's engine; `killAfter` (when given) ends it by SIGKILL.
  pid_t RunInstall(std::optional<std::chrono::microseconds> killAfter, int* exitCode = nullptr) {
    kit_test::ChildProcess install(
        std::string(KIT_BIN_DIR) + "/zkpack",
        {.args = {"install", (base_ / "ZK").string(), "--device-root", root_.string()},
         .stdoutPath = "/dev/null",
         .stderrPath = "/dev/null"});
    if (killAfter) {
      std::this_thread::sleep_until(install.Started() + *killAfter);  // the kill point itself
      install.Kill(SIGKILL);
    }
    const auto code = install.Wait(std::chrono::seconds(30));
    if (exitCode != nullptr) *exitCode = code.value_or(-1);
    return install.Pid();
  }

  // Every target old or new; staged files found (name and size) are returned.
  std::vector<std::pair<std::string, uintmax_t>> CheckTargets(int* fresh) {
    *fresh = 0;
    for (const auto& t : targets_) {
      const bool exists = fs::exists(t.host);
      const std::string content = exists ? ReadHost(t.host) : std::string();
      if (exists && content == t.newContent) {
        ++*fresh;
      } else if (t.oldContent.empty()) {
        EXPECT_FALSE(exists) << t.host << " is neither missing nor new";
      } else {
        EXPECT_EQ(content, t.oldContent) << t.host << " is neither old nor new";
      }
    }
    std::vector<std::pair<std::string, uintmax_t>> staged;
    for (auto& e : fs::recursive_directory_iterator(root_)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(".~kit", 0) == 0) staged.emplace_back(name, fs::file_size(e.path()));
    }
    return staged;
  }

  std::vector<Target> targets_;
};

TEST_F(KillTest, EveryTargetIsOldOrNewWhereverTheInstallIsKilled) {
  MakePackage();
  // How long a whole install takes here, now (the median of three).
  std::vector<Clock::duration> runs;
  for (int i = 0; i < 3; ++i) {
    ResetTargets();
    const auto start = Clock::now();
    int code = -1;
    RunInstall(std::nullopt, &code);
    runs.push_back(Clock::now() - start);
    ASSERT_EQ(code, 0);
  }
  std::sort(runs.begin(), runs.end());
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(runs[1]);

  constexpr int kKills = 100;
  int partial = 0;
  std::vector<pid_t> killed;
  std::set<std::string> leftovers;
  for (int i = 0; i < kKills && !HasFailure(); ++i) {
    ResetTargets();
    const auto at = whole * (2 * i + 1) / (2 * kKills);
    SCOPED_TRACE("killed after " + std::to_string(at.count()) + " us of " +
                 std::to_string(whole.count()));
    killed.push_back(RunInstall(at));
    int fresh = 0;
    const auto staged = CheckTargets(&fresh);
    if (fresh > 0 && fresh < static_cast<int>(targets_.size())) ++partial;
    // Unnamed while written, a staged file has a name only for the rename that ends it, and is
    // then whole: what a kill in that instant leaves, a later install into its folder removes.
    for (const auto& [name, size] : staged) {
      leftovers.insert(name);
      EXPECT_TRUE(std::any_of(
          killed.begin(), killed.end(),
          [&](pid_t pid) { return name.rfind(".~kit" + std::to_string(pid) + "-", 0) == 0; }))
          << name << " is no killed install's";
      EXPECT_TRUE(std::any_of(targets_.begin(), targets_.end(),
                              [&](const Target& t) { return t.newContent.size() == size; }))
          << name << " of " << size << " bytes is not a whole file";
    }
  }
  if (!HasFailure()) {
    EXPECT_GE(partial, kKills / 10) << "too few kills landed inside the install";
  }
  EXPECT_LE(leftovers.size(), static_cast<size_t>(kKills / 10));

  int code = -1, fresh = 0;
  RunInstall(std::nullopt, &code);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(CheckTargets(&fresh).empty());
  EXPECT_EQ(fresh, static_cast<int>(targets_.size()));
}

}  // namespace
}  // namespace installer_test
