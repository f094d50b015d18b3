// Sabrel killed (SIGKILL) at many points of a real install: every target is its old or its new
// content after each kill, never torn or missing, the success mark is whole or absent, and no
// staged file stays on the device once an install has run to its end.
#include <cstdio>
#include <random>
#include <thread>

#include "sabrel_run.h"

namespace sabrel_test {
namespace {

constexpr int kDevices = 10;    // killed side by side: each run spends 2 s in the handshake
constexpr int kKillsEach = 10;  // 100 kills in all
constexpr int kFiles = 12;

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

  // Some targets already new while others are still old: the kill came mid-install.
  bool Partly() const {
    size_t fresh = 0;
    for (const auto& t : targets_) fresh += ReadHost(t.host) == t.after ? 1 : 0;
    return fresh > 0 && fresh < targets_.size();
  }

  bool AllNew() const {
    for (const auto& t : targets_)
      if (ReadHost(t.host) != t.after) return false;
    return ReadHost(device_.Mark()) == kSuccessMark;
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

  // How long a whole install takes here, start to end: the kills are spread up to there.
  kit_test::ScopedTempDir calibration("kit-sabrel-kill");
  KilledDevice timed(calibration.Path());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(timed.device().Run(), 0);
  const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(timed.AllNew());
  // The worker starts after the two seconds of the handshake; kill from a little before.
  const auto first = std::chrono::milliseconds(1800);
  const auto last = std::max(whole, first + std::chrono::milliseconds(100));

  std::mt19937 random(12345);
  int killedMidRun = 0, killedMidInstall = 0;
  for (int round = 0; round < kKillsEach; ++round) {
    std::vector<kit_test::ChildProcess> runs(kDevices);
    std::vector<std::chrono::milliseconds> delays;
    for (int d = 0; d < kDevices; ++d) {
      delays.emplace_back(
          std::uniform_int_distribution<int64_t>(first.count(), last.count())(random));
      devices[d]->device().Start(runs[d]);
    }
    // Each child is killed at its own moment after its own start.
    std::vector<int> order(kDevices);
    for (int d = 0; d < kDevices; ++d) order[d] = d;
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      return runs[a].Started() + delays[a] < runs[b].Started() + delays[b];
    });
    for (int d : order) {
      std::this_thread::sleep_until(runs[d].Started() + delays[d]);
      if (runs[d].Running()) ++killedMidRun;
      runs[d].Kill(SIGKILL);
    }
    for (int d = 0; d < kDevices; ++d) {
      (void)runs[d].Wait(std::chrono::seconds(60));
      const std::string fault = devices[d]->Fault();
      EXPECT_EQ(fault, "") << "device " << d << ", round " << round << ", killed after "
                           << delays[d].count() << " ms";
      if (!fault.empty()) return;
      if (devices[d]->Partly()) ++killedMidInstall;
    }
  }
  EXPECT_GT(killedMidRun, kDevices * kKillsEach / 2);
  EXPECT_GT(killedMidInstall, 0);
  std::printf("whole install %lld ms; %d kills while running, %d left a device partly installed\n",
              static_cast<long long>(whole.count()), killedMidRun, killedMidInstall);

  // A whole install afterwards still brings every target to its new content.
  for (auto& device : devices) {
    EXPECT_EQ(device->device().Run(), 0);
    EXPECT_TRUE(device->AllNew());
    EXPECT_EQ(device->StagedFilesLeft(), 0);  // stale ones are removed where it passes
  }
}

}  // namespace
}  // namespace sabrel_test
