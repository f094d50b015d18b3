// Targets stored in another case than the manifest's ("F012.BIN" for "f012.bin"), the install
// killed (SIGKILL) at points chosen by its progress, then run again. At every kill a lookup of
// each name finds exactly one file, old or new; after the next install there is exactly one,
// with the new bytes, under the manifest's lower-case name.
#include <algorithm>
#include <cstdio>
#include <map>

#include "install_fixture.h"
#include "platform/fs/device_path.h"
#include "tests/support/child_process.h"
#include "tests/support/progress_kill.h"

namespace installer_test {
namespace {

constexpr int kTargets = 160;
constexpr int kKills = 60;

std::string Number(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d", i);
  return text;
}

class CaseReplaceKillTest : public InstallTest {
 protected:
  fs::path Folder() const { return root_ / "FlashDisk" / "Case"; }
  static std::string Stored(int i) { return "F" + Number(i) + ".BIN"; }
  static std::string Named(int i) { return "f" + Number(i) + ".bin"; }
  static std::string Old(int i) { return "old " + Number(i) + std::string(3000, 'o'); }
  static std::string New(int i) { return "new " + Number(i) + std::string(1000 + 40 * i, 'n'); }

  void MakePackage() {
    PackageBuilder builder;
    std::string entries;
    for (int i = 0; i < kTargets; ++i)
      entries += Entry("\\FlashDisk\\Case\\" + Named(i), 1, 0, builder.Add(New(i)));
    WriteHost(base_ / "ZK", builder.Build(Manifest(entries, kTargets)));
  }

  // Every target old again, stored in upper case.
  void Reset() {
    fs::remove_all(Folder());
    for (int i = 0; i < kTargets; ++i) WriteHost(Folder() / Stored(i), Old(i));
  }

  void StartInstall(kit_test::ChildProcess& install) {
    ASSERT_TRUE(install.Start(
        std::string(KIT_BIN_DIR) + "/zkpack",
        {.args = {"install", (base_ / "ZK").string(), "--device-root", root_.string()},
         .stdoutPath = "/dev/null",
         .stderrPath = "/dev/null"}));
  }

  // The folder's names by the name they stand for (folded), staged files left out.
  std::map<std::string, std::vector<std::string>> NamesByFold() const {
    std::map<std::string, std::vector<std::string>> byFold;
    for (const auto& entry : fs::directory_iterator(Folder())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(".~kit", 0) == 0) continue;
      byFold[platform::FoldCase(name)].push_back(name);
    }
    return byFold;
  }

  // How many targets hold their new bytes; a description of the first fault, where a name has
  // no file, more than one, or bytes neither old nor new (`afterInstall`: not exactly the new
  // file under the lower-case name).
  std::string Check(bool afterInstall, int* fresh) const {
    *fresh = 0;
    auto byFold = NamesByFold();
    for (int i = 0; i < kTargets; ++i) {
      const auto& names = byFold[Named(i)];
      if (names.size() != 1) {
        std::string all;
        for (const auto& n : names) all += " " + n;
        return Named(i) + ": " + std::to_string(names.size()) + " files:" + all;
      }
      const std::string content = ReadHost(Folder() / names[0]);
      if (content == New(i)) ++*fresh;
      if (afterInstall && (names[0] != Named(i) || content != New(i)))
        return Named(i) + ": " + names[0] + " holds " + content.substr(0, 7);
      if (content != Old(i) && content != New(i)) return Named(i) + ": torn";
    }
    return "";
  }
};

TEST_F(CaseReplaceKillTest, OneFileUnderEachNameWhereverTheInstallIsKilledAndAfterTheNextInstall) {
  MakePackage();
  kit_test::KillTally tally;
  for (int k = 0; k < kKills && !HasFailure(); ++k) {
    Reset();
    // Kill points from before the first entry to after the last: the moment target p - 1 shows
    // under its new name, which is also the moment a replace in two steps is half-way.
    const int point = k * (kTargets + 1) / (kKills - 1);
    kit_test::ChildProcess install;
    StartInstall(install);
    const fs::path watched = Folder() / Named(std::min(point, kTargets) - 1);
    const bool killed = kit_test::KillAtProgress(
        install, [&] { return point == 0 || (point <= kTargets && fs::exists(watched)); },
        std::chrono::seconds(60));
    int fresh = 0;
    const std::string fault = Check(false, &fresh);
    EXPECT_EQ(fault, "") << "killed at entry " << point;
    tally.Add(!killed || fresh == kTargets ? kit_test::KillLanding::kAfter
              : fresh == 0                 ? kit_test::KillLanding::kBefore
                                           : kit_test::KillLanding::kInside);

    kit_test::ChildProcess again;
    StartInstall(again);
    EXPECT_EQ(again.Wait(std::chrono::seconds(60)), 0) << "after a kill at entry " << point;
    EXPECT_EQ(Check(true, &fresh), "") << "after a kill at entry " << point;
  }
  std::printf("%s\n", tally.Summary("the first replace").c_str());
  EXPECT_GT(tally.before, 0);
  EXPECT_GT(tally.inside, kKills / 2);
  EXPECT_GT(tally.after, 0);
}

}  // namespace
}  // namespace installer_test
