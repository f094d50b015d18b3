// firmware_search_e2e_test.cpp - the firmware file: found beside the program under exact
// names only, or chosen through the file-open dialog; files that cannot be sent; an empty one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "tests/e2e_velmora/velmora_run.h"

namespace kit_test {
namespace {

using testing::ElementsAre;

// The path shown in edit box 1002, if the program set one.
std::optional<std::string> ShownPath(const std::vector<JsonLine>& ui) {
  std::optional<std::string> path;
  for (const auto& line : Events(ui, "text"))
    if (line.Number("id") == 1002) path = line.Text("text");
  return path;
}

TEST_F(VelmoraTest, FirmwareBesideTheProgramUnderExactNamesOnly) {
  enum class Kit {
    kInDeviceRoot,       // the kit lies in a device root (names compare ignoring case there)
    kHost,               // no device root: host paths
    kHostBesideADevice,  // a device root is set, but the program lies outside it
  };
  struct Case {
    Kit kit;
    const char* program;  // the executable's file name
    const char* firmware;
    const char* shown;  // the path found, "" for none
  };
  const Case cases[] = {
      {Kit::kInDeviceRoot, "Velmora.exe", "MCUROM.BIN", "\\kit\\mcurom.bin"},
      {Kit::kInDeviceRoot, "Velmora.exe", "mcurom.bin", "\\kit\\mcurom.bin"},
      {Kit::kInDeviceRoot, "Velmora.exe", "McuRom.bin", ""},
      {Kit::kInDeviceRoot, "velmora.exe", "mcurom.bin", ""},
      {Kit::kInDeviceRoot, "Flasher.exe", "mcurom.bin", ""},
      // A host build has no extension; the host's names keep their case.
      {Kit::kHost, "Velmora", "MCUROM.BIN", "/kit/MCUROM.BIN"},
      {Kit::kHost, "Velmora", "mcurom.bin", "/kit/mcurom.bin"},
      {Kit::kHost, "Velmora", "McuRom.bin", ""},
      // Searched beside the program in host paths, as its own path is one.
      {Kit::kHostBesideADevice, "Velmora", "MCUROM.BIN", "/kit/MCUROM.BIN"},
      {Kit::kHostBesideADevice, "Velmora", "McuRom.bin", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " beside " + c.firmware);
    std::string root = dir_ + "/device";
    std::string kitBase = c.kit == Kit::kHostBesideADevice ? dir_ + "/host" : root;
    std::filesystem::remove_all(root);
    std::filesystem::remove_all(dir_ + "/host");
    std::filesystem::create_directories(root);
    std::string program = InstallProgram(kitBase + "/kit", c.program);
    std::vector<uint8_t> image = WriteImage(kitBase + "/kit/" + c.firmware, 200);
    std::filesystem::remove(UiLogPath());
    McusimProcess sim;
    ASSERT_TRUE(StartSim(sim));

    std::map<std::string, std::string> env = {{"KIT_COM7", sim.link()}};
    if (c.kit != Kit::kHost) env["KIT_DEVICE_ROOT"] = root;
    std::optional<int> code = Run(program, "yes,ok,ok,close", env);

    std::string expected = c.shown;
    if (c.kit != Kit::kInDeviceRoot && !expected.empty()) expected = kitBase + expected;
    if (expected.empty()) {
      EXPECT_EQ(code, 1);
      EXPECT_EQ(ShownPath(Ui()), std::nullopt);
      EXPECT_EQ(Messages().back(), "Please select mcu update file!");
      EXPECT_TRUE(SimRequests(sim).empty());
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(ShownPath(Ui()), expected);
      EXPECT_EQ(Messages().back(), "Update mcu firmware success!");
      EXPECT_EQ(ReadFile(sim.Path("image.bin")), image);
    }
  }
}

// Under a device root the file dialog answers in device paths, whichever kind the user gave;
// a host file outside the root is not on the device and counts as a cancel.
TEST_F(VelmoraTest, FileDialogUnderADeviceRootAnswersDevicePaths) {
  std::string root = dir_ + "/device";
  std::string program = InstallProgram(root + "/kit", "Velmora.exe");
  std::filesystem::create_directories(root + "/Storage Card");
  std::vector<uint8_t> image = WriteImage(root + "/Storage Card/fw.bin", 2 * 128 + 5);
  std::filesystem::create_directories(dir_ + "/outside");
  WriteImage(dir_ + "/outside/fw.bin", 10);
  struct Case {
    std::string given;
    std::optional<std::string> answer;
  } cases[] = {
      {"\\Storage Card\\fw.bin", "\\Storage Card\\fw.bin"},
      {root + "/Storage Card/fw.bin", "\\Storage Card\\fw.bin"},
      {root + "/kit/../Storage Card/fw.bin", "\\Storage Card\\fw.bin"},
      {dir_ + "/outside/fw.bin", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    std::filesystem::remove(UiLogPath());
    McusimProcess sim;
    ASSERT_TRUE(StartSim(sim));

    std::optional<int> code =
        Run(program, "yes,ok,ok,click:1003,file:" + c.given + ",click:1000,ok,close",
            {{"KIT_COM7", sim.link()}, {"KIT_DEVICE_ROOT", root}});

    auto dialogs = Events(Ui(), "filedialog");
    ASSERT_EQ(dialogs.size(), 1u);
    auto refused = Events(Ui(), "filerefused");
    if (c.answer) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(dialogs[0].Text("answer"), *c.answer);
      EXPECT_EQ(ShownPath(Ui()), *c.answer);
      EXPECT_EQ(Messages().back(), "Update mcu firmware success!");
      EXPECT_EQ(ReadFile(sim.Path("image.bin")), image);
      EXPECT_TRUE(refused.empty());
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_EQ(dialogs[0].Text("answer"), std::nullopt);
      ASSERT_EQ(refused.size(), 1u);
      EXPECT_EQ(refused[0].Text("path"), c.given);
      EXPECT_EQ(ShownPath(Ui()), std::nullopt);
      EXPECT_EQ(Messages().back(), "Please select mcu update file!");
      EXPECT_TRUE(SimRequests(sim).empty());
    }
  }
}

TEST_F(VelmoraTest, FileChosenThroughTheFileDialogIsSent) {
  McusimProcess sim;
  ASSERT_TRUE(StartSim(sim));
  std::string program = InstallProgram(dir_ + "/kit", "Velmora");
  std::string chosen = dir_ + "/images/update.nb0";
  std::filesystem::create_directories(dir_ + "/images");
  std::vector<uint8_t> image = WriteImage(chosen, 3 * 128);

  EXPECT_EQ(Run(program, "yes,ok,ok,click:1003,file:" + chosen + ",click:1000,ok,close",
                {{"KIT_COM7", sim.link()}}),
            0);

  EXPECT_THAT(
      Messages(),
      ElementsAre("Are you sure to update mcu firmware?", "All ready, now can update mcu firmware!",
                  "Please select mcu update file!", "Update mcu firmware success!"));
  auto dialogs = Events(Ui(), "filedialog");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].Text("filter"),
            "bin files (*.bin)|*.bin|nb0 files (*.nb0)|*.nb0|raw files (*.bin;*.nb0)|"
            "*.bin;*.nb0|all files|*.*||");
  EXPECT_EQ(dialogs[0].Text("initial"), "MCUROM.BIN");
  EXPECT_EQ(dialogs[0].Text("answer"), chosen);
  EXPECT_EQ(ShownPath(Ui()), chosen);
  EXPECT_EQ(ReadFile(sim.Path("image.bin")), image);
}

// Messages about the file come before any request, and leave nothing sent.
TEST_F(VelmoraTest, FileProblemsAreReportedBeforeAnyRequest) {
  struct Case {
    const char* name;
    size_t bytes;  // the file's size; SIZE_MAX: no such file
    std::string message;
  };
  std::string folder = dir_ + "/images";
  const Case cases[] = {
      {"gone.bin", SIZE_MAX, "Open " + folder + "/gone.bin file failed,error=2"},
      // 65536 blocks: one more than block numbers and the progress range can hold.
      {"huge.bin", 65536 * 128, "mcu file too large,size=8388608,max=8388480"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(folder);
    std::string path = folder + "/" + c.name;
    if (c.bytes != SIZE_MAX) {
      WriteImage(path, 0);
      std::filesystem::resize_file(path, c.bytes);
    }
    McusimProcess sim;
    ASSERT_TRUE(StartSim(sim));
    std::string program = InstallProgram(dir_ + "/kit", "Velmora");
    std::filesystem::remove(UiLogPath());

    EXPECT_EQ(Run(program, "yes,ok,click:1003,file:" + path + ",click:1000,ok,close",
                  {{"KIT_COM7", sim.link()}}),
              1);

    EXPECT_EQ(Messages().back(), c.message);
    EXPECT_TRUE(SimRequests(sim).empty());
  }
}

// The largest image, 65535 blocks, is sent: its range fits the progress bar and block 65534,
// the last, can be confirmed. Only the start of its long transfer is watched.
TEST_F(VelmoraTest, ImageOfExactly65535BlocksIsAccepted) {
  McusimProcess sim;
  ASSERT_TRUE(StartSim(sim));
  std::string program = InstallProgram(dir_ + "/kit", "Velmora");
  WriteImage(dir_ + "/kit/mcurom.bin", 0);
  std::filesystem::resize_file(dir_ + "/kit/mcurom.bin", 65535 * 128);

  pid_t pid = Spawn(program, "yes,ok,ok,close", {{"KIT_COM7", sim.link()}});
  ASSERT_GT(pid, 0);
  // Until the fourth request, or the program ended (as it does after refusing the image).
  auto ended = [pid] {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
  };
  auto deadline = Clock::now() + std::chrono::seconds(60);
  while (SimRequests(sim).size() < 4 && !ended() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::kill(pid, SIGKILL);
  WaitExit(pid, std::chrono::seconds(10));

  std::vector<std::string> requests = Describe(SimRequests(sim));
  ASSERT_GE(requests.size(), 4u);
  EXPECT_THAT(std::vector<std::string>(requests.begin(), requests.begin() + 4),
              ElementsAre("0x1A 0x88", "0x1A 0x99", "0x1B 0", "0x1B 1"));
  auto progress = Events(Ui(), "progress");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front().Number("max"), 65535);
  for (const std::string& text : Messages()) EXPECT_EQ(text.find("too large"), std::string::npos);
}

// An empty image has no block: the closing request follows the control requests at once.
TEST_F(VelmoraTest, EmptyImageSendsNoBlock) {
  McusimProcess sim;
  ASSERT_TRUE(StartSim(sim));
  std::string program = InstallProgram(dir_ + "/kit", "Velmora");
  WriteImage(dir_ + "/kit/mcurom.bin", 0);

  EXPECT_EQ(Run(program, "yes,ok,ok,close", {{"KIT_COM7", sim.link()}}), 0);

  EXPECT_THAT(Describe(SimRequests(sim)), ElementsAre("0x1A 0x88", "0x1A 0x99", "0x1C"));
  EXPECT_EQ(Messages().back(), "Update mcu firmware success!");
}

}  // namespace
}  // namespace kit_test
