// Sabrel end to end: the launcher handshake, the card folder from the registry, the progress
// range, and what a failed install leaves and reports.
#include "platform/os/registry.h"
#include "sabrel_run.h"
#include "tests/support/kitwin_peer.h"

namespace sabrel_test {
namespace {

// A package of one small file "\FlashDisk\a.txt" with the given TOTAL.
std::string SmallPackage(int total = 1) {
  // In the tests below, the bar's maximum follows this TOTAL; the default of 1 matches the single
  // entry.
  PackageBuilder builder;
  return builder.Build(Manifest(Entry("\\FlashDisk\\a.txt", 1, 0, builder.Add("a")), total));
}

// A window with another name gets no message, only the completion box appears, and the show
// event's t_ms is at least 2000.
TEST_F(SabrelTest, WithoutALauncherNothingIsSentAndTheInstallStartsAfterTwoSeconds) {
  device_.WritePackage(SmallPackage());
  kit_test::KitwinPeer bystander("Other application", device_.StateDir(), dir_.Path().string(), {});
  ASSERT_TRUE(bystander.Ready());
  ASSERT_EQ(device_.Run(), 0);
  EXPECT_TRUE(bystander.LogLines().empty());
  EXPECT_EQ(device_.Messages(), std::vector<std::string>{kCompletion});
  const auto shown = kit_test::Events(device_.Log(), "show");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_GE(shown[0].Number("t_ms").value_or(0), 2000);  // the two pauses of the handshake
}

// A hidden launcher peer with no exit message keeps running. The program reports the launcher
// error first, then still installs and writes the success mark.
TEST_F(SabrelTest, ALauncherThatStaysIsReportedAndTheInstallGoesOn) {
  device_.WritePackage(SmallPackage());
  kit_test::KitwinPeer launcher("Launcher application", device_.StateDir(), dir_.Path().string(),
                                {.hidden = true, .exitOn = ""});
  ASSERT_TRUE(launcher.Ready());
  ASSERT_EQ(device_.Run(), 0);
  EXPECT_EQ(launcher.LogLines().size(), 1u);
  EXPECT_EQ(device_.Messages(), (std::vector<std::string>{kLauncherError, kCompletion}));
  EXPECT_EQ(ReadHost(device_.Root() / "FlashDisk" / "a.txt"), "a");
  EXPECT_EQ(ReadHost(device_.Mark()), kSuccessMark);
}

// Each case on a device of its own, all run at once: the card folder that "FOLDER" gives.
TEST(SabrelCardFolderTest, TheRegistryValueNamesTheCardFolderOrStorageCard) {
  using platform::RegistryType;
  // Each case gives the FOLDER value written (or none) and the one folder expected to receive
  // Install.ini. Every unusable value falls back to Storage Card, while an empty string selects
  // the device root.
  const struct Case {
    const char* what;
    std::optional<platform::RegistryValue> value;
    const char* folder;  // "" is the device root
  } cases[] = {
      {"missing", std::nullopt, "Storage Card"},
      {"a string",
       platform::RegistryValue{RegistryType::kString, platform::RegistryStringBytes("SD Card")},
       "SD Card"},
      {"an expandable string",
       platform::RegistryValue{RegistryType::kExpandString, platform::RegistryStringBytes("SDX")},
       "SDX"},
      {"a multi-string",
       platform::RegistryValue{RegistryType::kMultiString,
                               platform::RegistryMultiStringBytes({"SDM", "x"})},
       "SDM"},
      {"an empty string", platform::RegistryValue{RegistryType::kString, {0, 0}}, ""},
      {"a number", platform::RegistryValue{RegistryType::kDword, {'S', 0, 0, 0}}, "Storage Card"},
      {"an odd length", platform::RegistryValue{RegistryType::kString, {'S', 0, 'D', 0, 0}},
       "Storage Card"},
      {"no terminator", platform::RegistryValue{RegistryType::kString, {'S', 0, 'D', 0}},
       "Storage Card"},
      {"a multi-string ended once",
       platform::RegistryValue{RegistryType::kMultiString, {'S', 0, 'D', 0, 0, 0}}, "Storage Card"},
      {"over 520 bytes",
       platform::RegistryValue{RegistryType::kString,
                               platform::RegistryStringBytes(std::string(260, 'L'))},
       "Storage Card"},
  };
  // Each case gets its own temp folder, state and child process. All are started in the first loop
  // and awaited in the second, so the cases run concurrently.
  std::vector<std::unique_ptr<kit_test::ScopedTempDir>> dirs;
  std::vector<std::unique_ptr<Device>> devices;
  std::vector<kit_test::ChildProcess> runs(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    dirs.push_back(std::make_unique<kit_test::ScopedTempDir>("kit-sabrel"));
    devices.push_back(std::make_unique<Device>(dirs.back()->Path()));
    const Device& device = *devices.back();
    device.WritePackage(SmallPackage());
    // Install-OS.ini is placed in every candidate folder, so the folder where Install.ini appears
    // shows which one the program chose.
    for (const char* folder : {"Storage Card", "SD Card", "SDX", "SDM", ""})
      WriteHost(device.Root() / folder / "Install-OS.ini", "os");
    if (cases[i].value) {
      // KIT_STATE_DIR points the registry at this device's state folder only while the key is
      // written; the scope ends before Start and before the next case.
      kit_test::ScopedEnv state("KIT_STATE_DIR", device.StateDir());
      auto key =
          platform::RegistryKey::OpenOrCreate("\\System\\StorageManager\\Profiles\\SDMemory");
      ASSERT_TRUE(key);
      ASSERT_EQ(key->Set("FOLDER", *cases[i].value), platform::RegistryError::kOk);
    }
    device.Start(runs[i]);
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(runs[i].Wait(std::chrono::seconds(120)), 0) << cases[i].what;
    for (const char* folder : {"Storage Card", "SD Card", "SDX", "SDM", ""}) {
      const bool copied = fs::exists(devices[i]->Root() / folder / "Install.ini");
      // Exactly one folder may gain the copy. For example, a missing value puts it only in Storage
      // Card, and the empty string only in the root.
      EXPECT_EQ(copied, std::string(folder) == cases[i].folder) << cases[i].what << ": " << folder;
    }
  }
}

// The bar's maximum is TOTAL kept to sixteen bits. TOTAL 0 never sets the bar, 3 gives max 3, and
// 65538 gives 65538 − 65536 = 2.
TEST_F(SabrelTest, TheBarRunsToTotalInItsSixteenBits) {
  const struct {
    int total;
    std::optional<int64_t> lastMax;  // nothing: the bar is never set
  } cases[] = {{0, std::nullopt}, {3, 3}, {65536 + 2, 2}};
  for (const auto& c : cases) {
    // Removing the UI log first means each case reads only the events of its own run.
    fs::remove(device_.UiLog());
    PackageBuilder builder;
    device_.WritePackage(
        builder.Build(Manifest(Entry("\\FlashDisk\\a.txt", 1, 0, builder.Add("a")) +
                                   Entry("\\FlashDisk\\b.txt", 1, 0, builder.Add("b")),
                               c.total)));
    ASSERT_EQ(device_.Run(), 0) << c.total;
    const auto progress = kit_test::Events(device_.Log(), "progress");
    if (!c.lastMax) {
      EXPECT_TRUE(progress.empty()) << c.total;
      continue;
    }
    ASSERT_FALSE(progress.empty()) << c.total;
    EXPECT_EQ(progress.back().Number("max"), c.lastMax) << c.total;
    // The two entries bring the position to 2, so with TOTAL 3 the bar stops one short of its
    // maximum.
    EXPECT_EQ(progress.back().Number("pos"), 2) << c.total;  // short of full when TOTAL is larger
  }
}

// With no package written yet, the run exits with 3, shows an error naming the package path under
// the kit folder, then the completion box, and leaves no mark.
TEST_F(SabrelTest, AMissingOrDamagedPackageShowsTwoMessagesAndLeavesNoMark) {
  EXPECT_EQ(device_.Run(), 3);
  EXPECT_EQ(device_.Messages(),
            (std::vector<std::string>{
                "688: file not open !error path=\\Storage Card\\DIREVEVIVOVE\\ZK ", kCompletion}));
  EXPECT_FALSE(fs::exists(device_.Mark()));

  fs::remove(device_.UiLog());
  // A package whose manifest XML is not well formed fails the same way, with two boxes.
  device_.WritePackage(PackageBuilder().Build("<ZK><unclosed></ZK>"));
  EXPECT_EQ(device_.Run(), 3);
  EXPECT_EQ(device_.Messages().size(), 2u);
  EXPECT_FALSE(fs::exists(device_.Mark()));
}

TEST_F(SabrelTest, AFailedEntryLeavesTheOldMarkAndEndsWithItsOwnCode) {
  PackageBuilder builder;
  // b.txt's data attributes are written by hand instead of through builder.Add, and this entry is
  // expected to fail. The earlier a.txt still lands, the run exits with 5, and the mark keeps its
  // earlier content.
  device_.WritePackage(builder.Build(
      Manifest(Entry("\\FlashDisk\\a.txt", 1, 0, builder.Add("a")) +
                   Entry("\\FlashDisk\\b.txt", 1, 0, "LEN=\"1\" OFFSET=\"1\" HJY=\"0\""),
               2)));
  WriteHost(device_.Mark(), "earlier mark");
  EXPECT_EQ(device_.Run(), 5);
  EXPECT_EQ(ReadHost(device_.Mark()), "earlier mark");
  EXPECT_EQ(ReadHost(device_.Root() / "FlashDisk" / "a.txt"), "a");
  const auto messages = device_.Messages();
  ASSERT_EQ(messages.size(), 2u);  // the entry's own message, then the completion
  EXPECT_EQ(messages.back(), kCompletion);
}

TEST_F(SabrelTest, AMarkThatCannotBeWrittenIsReportedAndTheProgramEnds) {
  device_.WritePackage(SmallPackage());
  // A plain file where the FBoot folder should be makes Startup.ini impossible to create. The
  // files still install, the exit code is 6, and this one message replaces the completion box.
  fs::remove_all(device_.Root() / "FlashDisk" / "FBoot");
  WriteHost(device_.Root() / "FlashDisk" / "FBoot", "a file where the folder should be");
  EXPECT_EQ(device_.Run(), 6);
  EXPECT_EQ(ReadHost(device_.Root() / "FlashDisk" / "a.txt"), "a");
  EXPECT_EQ(device_.Messages(),
            std::vector<std::string>{
                "Cannot write \\FlashDisk\\FBoot\\Startup.ini (error 3): the files are "
                "installed, but the update is not marked as done."});
}

// Without "Install-OS.ini" the worker spends a second on its copy attempts: the close comes first.
TEST_F(SabrelTest, ClosingTheDialogMidInstallEndsTheProgramAtOnce) {
  device_.WritePackage(SmallPackage());
  WriteHost(device_.Root() / "FlashDisk" / "a.txt", "old");
  // The headless script answers the dialog with close. The run ends with 7 before a.txt is
  // replaced or the mark is written.
  EXPECT_EQ(device_.Run("close"), 7);
  EXPECT_EQ(ReadHost(device_.Root() / "FlashDisk" / "a.txt"), "old");
  EXPECT_FALSE(fs::exists(device_.Mark()));
  EXPECT_EQ(kit_test::Events(device_.Log(), "close").size(), 1u);
}

// The device trusts one key: a package it signed installs after the check; one damaged on the
// way is refused with nothing written, the bar left where the check's pass ended.
TEST_F(SabrelTest, ASealedPackageIsCheckedWholeAndADamagedOneIsRefused) {
  std::string problem;
  auto key = installer::SigningKey::Generate(&problem);
  ASSERT_TRUE(key) << problem;
  std::string pem;
  ASSERT_TRUE(key->PublicPem(&pem));
  // The public key goes into the trusted-keys folder of the device state, which is what the check
  // in both runs below reads.
  WriteHost(fs::path(device_.StateDir()) / "trusted-keys" / "vendor.pub", pem);
  const std::string sealed = installer_test::Sealed(SmallPackage(), &*key);
  WriteHost(device_.Root() / "FlashDisk" / "a.txt", "old");
  WriteHost(device_.Root() / "Storage Card" / "Install-OS.ini", "new ini");

  std::string damaged = sealed;
  // Flipping the lowest bit of the last byte is enough for a refusal: exit 8, a.txt keeps "old",
  // and Install.ini is not copied even though Install-OS.ini is present.
  damaged.back() ^= 0x01;
  device_.WritePackage(damaged);
  EXPECT_EQ(device_.Run(), 8);
  EXPECT_EQ(device_.Messages(),
            std::vector<std::string>{
                "Error: The package ZK is refused (digest wrong) ! Nothing was installed."});
  EXPECT_EQ(ReadHost(device_.Root() / "FlashDisk" / "a.txt"), "old");
  EXPECT_FALSE(fs::exists(device_.Root() / "Storage Card" / "Install.ini"));
  EXPECT_FALSE(fs::exists(device_.Mark()));
  const auto checkBar = kit_test::Events(device_.Log(), "progress");
  ASSERT_FALSE(checkBar.empty());
  // The check drives its own bar on a scale of 1000 and ends it full before refusing.
  EXPECT_EQ(checkBar.back().Number("max"), 1000);
  EXPECT_EQ(checkBar.back().Number("pos"), 1000);

  fs::remove(device_.UiLog());
  device_.WritePackage(sealed);
  EXPECT_EQ(device_.Run(), 0);
  EXPECT_EQ(device_.Messages(), std::vector<std::string>{kCompletion});
  EXPECT_EQ(ReadHost(device_.Root() / "FlashDisk" / "a.txt"), "a");
  const auto installBar = kit_test::Events(device_.Log(), "progress");
  ASSERT_FALSE(installBar.empty());
  // Once the check passes, the bar is set to the package's TOTAL of 1.
  EXPECT_EQ(installBar.back().Number("max"), 1);
}

// The dialog closed just as the completion message is answered: the worker ends at about the
// moment the dialog does, and the program still ends with its code (0, or 7 when the close came
// first), never by an abort over a thread left running. Runs side by side, several rounds.
TEST(SabrelExitTest, ClosedAsTheCompletionIsAnsweredTheProgramEndsWithItsCode) {
  constexpr int kDevices = 8;
  constexpr int kRounds = 3;
  kit_test::ScopedTempDir dir("kit-sabrel-exit");
  std::vector<std::unique_ptr<Device>> devices;
  for (int d = 0; d < kDevices; ++d) {
    devices.push_back(std::make_unique<Device>(dir.Path() / std::to_string(d)));
    devices.back()->WritePackage(SmallPackage());
    WriteHost(devices.back()->Root() / "Storage Card" / "Install-OS.ini", "ini");
  }
  std::map<int, int> codes;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<kit_test::ChildProcess> runs(kDevices);
    // The script "ok,close" answers the completion box and then closes the dialog, so the close
    // races the worker's end.
    for (int d = 0; d < kDevices; ++d) devices[d]->Start(runs[d], "ok,close");
    for (int d = 0; d < kDevices; ++d) {
      ASSERT_TRUE(runs[d].AwaitEnd(std::chrono::seconds(60)));
      const int status = runs[d].Status();
      // An abort would show as a signal rather than an exit, and the failure message names that
      // signal.
      ASSERT_TRUE(WIFEXITED(status)) << "device " << d << ", round " << round << ": signal "
                                     << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      // Exit codes are tallied across all rounds; only 0 and 7 are accepted below.
      ++codes[WEXITSTATUS(status)];
    }
  }
  for (const auto& [code, count] : codes) {
    EXPECT_TRUE(code == 0 || code == 7) << code;
    std::printf("exit code %d: %d runs\n", code, count);
  }
}

TEST_F(SabrelTest, HelpAndAMissingDeviceRoot) {
  // With --help, the program writes usage mentioning exit codes to stdout and exits 0. Started
  // without KIT_DEVICE_ROOT being set, it exits 2 and names that variable on stderr.
  kit_test::ChildProcess help((device_.Kit() / "Sabrel_noauto.exe").string(),
                              {.args = {"--help"}, .stdoutPath = dir_ / "help.txt"});
  EXPECT_EQ(help.Wait(std::chrono::seconds(20)), 0);
  EXPECT_NE(ReadHost(dir_ / "help.txt").find("exit codes"), std::string::npos);
  kit_test::ChildProcess noRoot((device_.Kit() / "Sabrel_noauto.exe").string(),
                                {.stderrPath = dir_ / "err.txt"});
  EXPECT_EQ(noRoot.Wait(std::chrono::seconds(20)), 2);
  EXPECT_NE(ReadHost(dir_ / "err.txt").find("KIT_DEVICE_ROOT"), std::string::npos);
}

}  // namespace
}  // namespace sabrel_test
