// Sabrel killed (SIGKILL) at many points of a real install: every target is its old or its new
// content after each kill, never torn or missing, the success mark is whole or absent, and no
// staged file stays on the device once an install has run to its end. The kill points are
// points of the install's own progress (files replaced in the device tree), so the test means
// the same however loaded the machine is.
#include <sys/stat.h>

#include <cstdio>
#include <random>
#include <thread>

#include "sabrel_run.h"
#include "tests/support/progress_kill.h"

namespace sabrel_test {
namespace {

constexpr int kDevices = 10;    // killed side by side: each run spends 2 s in the handshake
constexpr int kKillsEach = 10;  // 100 kills in all
constexpr int kFiles = 12;
// What the install replaces, in order: "Install.ini", the files, the success mark.
constexpr int kSteps = kFiles + 2;

// A file as it is now: a replace gives it a new inode.
struct FileMark {
  bool exists = false;
  ino_t inode = 0;
  bool operator==(const FileMark&) const = default;
};

FileMark MarkOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, st.st_ino};
}

struct Target {
  std::string devicePath;  // as in the manifest
  fs::path host;           // below the device root
  std::string before, after;
};

std::string Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

class KilledDevice {
 public:
  explicit KilledDevice(const fs::path& base) : device_(base) {
    PackageBuilder builder;
    std::string entries;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "f" + std::to_string(i) + ".bin";
      Target t{"\\FlashDisk\\App\\" + name, device_.Root() / "FlashDisk" / "App" / name,
               "old " + name, Noise(200000 + 150000 * static_cast<size_t>(i), i)};
      entries += Entry(t.devicePath, 1, 0, builder.Add(t.after));
      WriteHost(t.host, t.before);
      targets_.push_back(std::move(t));
    }
    device_.WritePackage(builder.Build(Manifest(entries, kFiles)));
    WriteHost(device_.Root() / "Storage Card" / "Install-OS.ini", "new ini");
    WriteHost(device_.Root() / "Storage Card" / "Install.ini", "old ini");
    targets_.push_back({"\\Storage Card\\Install.ini",
                        device_.Root() / "Storage Card" / "Install.ini", "old ini", "new ini"});
  }

  Device& device() { return device_; }

  // Every target old or new, the mark absent or whole; a description of the first fault.
  std::string Fault() const {
    for (const auto& t : targets_) {
      if (!fs::exists(t.host)) return t.devicePath + " missing";
      const std::string now = ReadHost(t.host);
      if (now != t.before && now != t.after)
        return t.devicePath + " torn (" + std::to_string(now.size()) + " bytes)";
    }
    if (fs::exists(device_.Mark()) && ReadHost(device_.Mark()) != kSuccessMark)
      return "the success mark torn";
    return "";
  }

  bool AllNew() const {
    for (const auto& t : targets_)
      if (ReadHost(t.host) != t.after) return false;
    return ReadHost(device_.Mark()) == kSuccessMark;
  }

  // The files the install replaces, as they are now.
  std::vector<FileMark> Marks() const {
    std::vector<FileMark> marks;
    for (const auto& t : targets_) marks.push_back(MarkOf(t.host));
    marks.push_back(MarkOf(device_.Mark()));
    return marks;
  }

  // How many of those files the install has replaced since `before`.
  int StepsDone(const std::vector<FileMark>& before) const {
    int done = 0;
    const std::vector<FileMark> now = Marks();
    for (size_t i = 0; i < now.size(); ++i) done += now[i] != before[i] ? 1 : 0;
    return done;
  }

  int StagedFilesLeft() const {
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(device_.Root()))
      if (entry.path().filename().string().rfind(".~kit", 0) == 0) ++count;
    return count;
  }

 private:
  Device device_;
  std::vector<Target> targets_;
};

TEST(SabrelKillTest, EveryTargetIsOldOrNewWhereverTheInstallIsKilled) {
  kit_test::ScopedTempDir dir("kit-sabrel-kill");
  std::vector<std::unique_ptr<KilledDevice>> devices;
  for (int d = 0; d < kDevices; ++d)
    devices.push_back(std::make_unique<KilledDevice>(dir.Path() / std::to_string(d)));

  // Kill points from 0 (at once, in the handshake) through every step to kSteps + 1 (never: the
  // install ends by itself), taken in turn by the devices and rounds.
  kit_test::KillTally tally;
  for (int round = 0; round < kKillsEach && !testing::Test::HasFailure(); ++round) {
    std::vector<kit_test::ChildProcess> runs(kDevices);
    std::vector<int> points(kDevices);
    std::vector<kit_test::KillLanding> landings(kDevices);
    std::vector<std::thread> killers;
    for (int d = 0; d < kDevices; ++d) {
      points[d] = (round * kDevices + d) % (kSteps + 2);
      killers.emplace_back([&, d] {
        KilledDevice& device = *devices[d];
        const std::vector<FileMark> before = device.Marks();
        device.device().Start(runs[d]);
        const int point = points[d];
        const bool killed = kit_test::KillAtProgress(
            runs[d], [&] { return point <= kSteps && device.StepsDone(before) >= point; },
            std::chrono::seconds(120), std::chrono::microseconds(500));
        const int done = device.StepsDone(before);
        landings[d] = !killed || done == kSteps ? kit_test::KillLanding::kAfter
                      : done == 0               ? kit_test::KillLanding::kBefore
                                                : kit_test::KillLanding::kInside;
      });
    }
    for (auto& killer : killers) killer.join();
    for (int d = 0; d < kDevices; ++d) {
      (void)runs[d].Wait(std::chrono::seconds(60));
      tally.Add(landings[d]);
      const std::string fault = devices[d]->Fault();
      EXPECT_EQ(fault, "") << "device " << d << ", round " << round << ", killed at step "
                           << points[d] << " of " << kSteps;
    }
  }
  std::printf("%s\n", tally.Summary("the install").c_str());
  EXPECT_GT(tally.before, 0);
  EXPECT_GT(tally.inside, tally.Total() / 2);
  EXPECT_GT(tally.after, 0);

  // A whole install afterwards still brings every target to its new content.
  for (auto& device : devices) {
    EXPECT_EQ(device->device().Run(), 0);
    EXPECT_TRUE(device->AllNew());
    EXPECT_EQ(device->StagedFilesLeft(), 0);  // stale ones are removed where it passes
  }
}

}  // namespace
}  // namespace sabrel_test
