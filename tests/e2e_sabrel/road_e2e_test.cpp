// Sabrel end to end: the whole road from a zkpack package, and one installer at a time.
#include <random>

#include "sabrel_run.h"
#include "tests/support/kitwin_peer.h"

namespace sabrel_test {
namespace {

// Deterministic filler: a given seed yields the same bytes on every run, each byte being the low
// bits of one mt19937 draw, so the installed payload can be compared exactly.
std::string Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Packs a real payload with the zkpack tool and seeds the device with files that the install must
// back up, delete or overwrite. It then checks every effect, the launcher handshake and the UI log
// of a single run.
TEST_F(SabrelTest, InstallsAZkpackPackageAndMarksTheUpdate) {
  const fs::path payload = dir_.Path() / "payload";
  const std::map<std::string, std::string> files = {
      {"FlashDisk/App/nav.exe", Noise(300000, 1)},
      {"FlashDisk/App/maps/a.dat", Noise(70000, 2)},
      {"FlashDisk/FBoot/fstd.dll", "new dll"},
  };
  for (const auto& [path, content] : files) WriteHost(payload / path, content);
  // Manifest paths carry the d:\ROOT prefix. The first three entries (1, 0) install payload files,
  // the entry on Old (0, 1) is expected to remove that folder with everything below it, and the
  // entry on New (0, 0) to leave a folder behind. TOTAL is written here as 0.
  WriteHost(dir_.Path() / "m.xml",
            "<?xml version=\"1.0\"?>\n<ZK>\n<TOTAL TOTAL=\"0\"/>\n<G NAME=\"RQ\">\n" +
                Entry("d:\\ROOT\\FlashDisk\\App\\nav.exe", 1, 0) +
                Entry("d:\\ROOT\\FlashDisk\\App\\maps\\a.dat", 1, 0) +
                Entry("d:\\ROOT\\FlashDisk\\FBoot\\fstd.dll", 1, 0) +
                Entry("d:\\ROOT\\FlashDisk\\Old", 0, 1) + Entry("d:\\ROOT\\FlashDisk\\New", 0, 0) +
                "</G>\n</ZK>\n");
  kit_test::ChildProcess pack(KIT_BIN_DIR "/zkpack",
                              {.args = {"pack", "--manifest", dir_ / "m.xml", "--payload",
                                        payload.string(), "-o", (device_.Kit() / "ZK").string()}});
  ASSERT_EQ(pack.Wait(std::chrono::seconds(60)), 0);

  // A pre-existing fstd.dll: after the install its old content must remain as fstd.688 beside the
  // new file.
  WriteHost(device_.Root() / "FlashDisk" / "FBoot" / "fstd.dll", "old dll");
  // The nested file means the removal of Old has to reach below its first level.
  WriteHost(device_.Root() / "FlashDisk" / "Old" / "deep" / "x.txt", "x");
  WriteHost(device_.Root() / "Storage Card" / "Install-OS.ini", "[os]\nversion=2\n");
  WriteHost(device_.Root() / "Storage Card" / "Install.ini", "[os]\nversion=1\n");
  // The peer answers to the launcher's window name and exits on message 0x8077, which the log
  // check below sees as 32887.
  kit_test::KitwinPeer launcher("Launcher application", device_.StateDir(), dir_.Path().string(),
                                {.exitOn = "0x8077"});
  ASSERT_TRUE(launcher.Ready());

  ASSERT_EQ(device_.Run(), 0);

  for (const auto& [path, content] : files)
    EXPECT_TRUE(ReadHost(device_.Root() / path) == content) << path;
  EXPECT_EQ(ReadHost(device_.Root() / "FlashDisk" / "FBoot" / "fstd.688"), "old dll");
  EXPECT_FALSE(fs::exists(device_.Root() / "FlashDisk" / "Old"));
  EXPECT_TRUE(fs::is_directory(device_.Root() / "FlashDisk" / "New"));
  EXPECT_EQ(ReadHost(device_.Root() / "Storage Card" / "Install.ini"), "[os]\nversion=2\n");
  EXPECT_EQ(ReadHost(device_.Mark()), kSuccessMark);

  // The launcher got its message once, with both parameters 0, and went.
  EXPECT_TRUE(launcher.Wait(std::chrono::seconds(5)));
  ASSERT_EQ(launcher.LogLines().size(), 1u);
  EXPECT_NE(launcher.LogLines()[0].find("\"msg\":32887,\"wparam\":0,\"lparam\":0"),
            std::string::npos);

  const auto log = device_.Log();
  const auto dialogs = kit_test::Events(log, "dialog");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].Text("caption"), "Rez Ividad I1.6_110421");
  EXPECT_EQ(dialogs[0].Text("prog"), "Sabrel_noauto");
  // Centred on the 800x480 screen.
  EXPECT_EQ(2 * *dialogs[0].Number("x") + *dialogs[0].Number("w"), 800);
  // The same rule holds vertically: for example, a dialog 240 high sits at y 120, since 2 × 120 +
  // 240 = 480.
  EXPECT_EQ(2 * *dialogs[0].Number("y") + *dialogs[0].Number("h"), 480);
  const auto progress = kit_test::Events(log, "progress");
  ASSERT_FALSE(progress.empty());
  // The bar ends full at 5, one step per manifest entry, even though the manifest wrote TOTAL as
  // 0.
  EXPECT_EQ(progress.back().Number("id"), 1000);
  EXPECT_EQ(progress.back().Number("max"), 5);
  EXPECT_EQ(progress.back().Number("pos"), 5);
  EXPECT_EQ(device_.Messages(), std::vector<std::string>{kCompletion});
  // No staged file is left anywhere on the device.
  for (const auto& entry : fs::recursive_directory_iterator(device_.Root()))
    EXPECT_EQ(entry.path().filename().string().rfind(".~kit", 0), std::string::npos)
        << entry.path();
}

// Ten copies race on one device. Exactly one installs (exit 0), the other nine exit with code 4,
// and the shared UI log records a single dialog.
TEST_F(SabrelTest, OfTenStartedAtOnceOneInstallsAndTheOthersEndWithoutAWindow) {
  PackageBuilder builder;
  device_.WritePackage(
      builder.Build(Manifest(Entry("\\FlashDisk\\a.txt", 1, 0, builder.Add("a")), 1)));
  std::vector<kit_test::ChildProcess> installers(10);
  for (auto& installer : installers) device_.Start(installer);
  int installed = 0, refused = 0;
  for (auto& installer : installers) {
    auto code = installer.Wait(std::chrono::seconds(120));
    ASSERT_TRUE(code);
    if (*code == 0) ++installed;
    if (*code == 4) ++refused;
  }
  EXPECT_EQ(installed, 1);
  EXPECT_EQ(refused, 9);
  EXPECT_EQ(kit_test::Events(device_.Log(), "dialog").size(), 1u);
  EXPECT_EQ(ReadHost(device_.Root() / "FlashDisk" / "a.txt"), "a");
}

}  // namespace
}  // namespace sabrel_test
