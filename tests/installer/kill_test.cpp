// An install killed (SIGKILL) at any moment leaves every target old or new, never torn or
// missing, and no staged file on the device once the next install has visited its folder.
#include <algorithm>
#include <chrono>
#include <set>

#include "install_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/progress_kill.h"

namespace installer_test {
namespace {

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

  // Starts the installer's engine and lets it run to its end (true) or, given `killAt`, kills it
  // (SIGKILL) once the first `killAt` targets hold their new files (false when it ended first).
  bool RunInstall(std::optional<int> killAt, pid_t* pid = nullptr, int* exitCode = nullptr) {
    kit_test::ChildProcess install(
        std::string(KIT_BIN_DIR) + "/zkpack",
        {.args = {"install", (base_ / "ZK").string(), "--device-root", root_.string()},
         .stdoutPath = "/dev/null",
         .stderrPath = "/dev/null"});
    if (pid != nullptr) *pid = install.Pid();
    bool killed = false;
    if (killAt) {
      // Targets are installed in package order, and a new file shows under its name whole, so
      // target n - 1 having its new size means n targets are done.
      const int n = *killAt;
      killed = kit_test::KillAtProgress(
          install,
          [&] {
            std::error_code error;
            return n == 0 ||
                   fs::file_size(targets_[n - 1].host, error) == targets_[n - 1].newContent.size();
          },
          std::chrono::seconds(60));
    }
    const auto code = install.Wait(std::chrono::seconds(60));
    if (exitCode != nullptr) *exitCode = code.value_or(-1);
    return killed;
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
  constexpr int kKills = 100;
  const int targets = static_cast<int>(targets_.size());
  kit_test::KillTally tally;
  std::vector<pid_t> killed;
  std::set<std::string> leftovers;
  for (int i = 0; i < kKills && !HasFailure(); ++i) {
    ResetTargets();
    // Kill points from the start to just after the last target, by the install's own progress.
    const int point = i * (targets + 1) / kKills;
    SCOPED_TRACE("killed once " + std::to_string(point) + " of " + std::to_string(targets) +
                 " targets were done");
    pid_t pid = 0;
    const bool wasKilled = RunInstall(point, &pid);
    killed.push_back(pid);
    int fresh = 0;
    const auto staged = CheckTargets(&fresh);
    tally.Add(!wasKilled || fresh == targets ? kit_test::KillLanding::kAfter
              : fresh == 0                   ? kit_test::KillLanding::kBefore
                                             : kit_test::KillLanding::kInside);
    // Unnamed while written, a staged file has a name only for the rename that ends it, and is
    // then whole: what a kill in that instant leaves, a later install into its folder removes.
    for (const auto& [name, size] : staged) {
      leftovers.insert(name);
      EXPECT_TRUE(std::any_of(
          killed.begin(), killed.end(),
          [&](pid_t p) { return name.rfind(".~kit" + std::to_string(p) + "-", 0) == 0; }))
          << name << " is no killed install's";
      EXPECT_TRUE(std::any_of(targets_.begin(), targets_.end(),
                              [&](const Target& t) { return t.newContent.size() == size; }))
          << name << " of " << size << " bytes is not a whole file";
    }
  }
  std::printf("%s\n", tally.Summary("the first target").c_str());
  if (!HasFailure()) {
    EXPECT_GE(tally.inside, kKills / 2) << "too few kills landed inside the install";
  }
  EXPECT_LE(leftovers.size(), static_cast<size_t>(kKills / 10));

  int code = -1, fresh = 0;
  RunInstall(std::nullopt, nullptr, &code);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(CheckTargets(&fresh).empty());
  EXPECT_EQ(fresh, targets);
}

}  // namespace
}  // namespace installer_test
