// firmware_search_e2e_test.cpp - the firmware file: found beside the program under exact
// names only, or chosen through the file-open dialog; files that cannot be sent; an empty one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
  struct Case {
    bool deviceRoot;      // the kit lies in a device root (names compare ignoring case there)
    const char* program;  // the executable's file name
    const char* firmware;
    const char* shown;  // the path found, "" for none
  };
  const Case cases[] = {
      {true, "Velmora.exe", "MCUROM.BIN", "\\kit\\mcurom.bin"},
      {true, "Velmora.exe", "mcurom.bin", "\\kit\\mcurom.bin"},
      {true, "Velmora.exe", "McuRom.bin", ""},
      {true, "velmora.exe", "mcurom.bin", ""},
      {true, "Flasher.exe", "mcurom.bin", ""},
      // A host build has no extension; the host's names keep their case.
      {false, "Velmora", "MCUROM.BIN", "/kit/MCUROM.BIN"},
      {false, "Velmora", "mcurom.bin", "/kit/mcurom.bin"},
      {false, "Velmora", "McuRom.bin", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " beside " + c.firmware);
    std::string root = dir_ + "/device";
    std::filesystem::remove_all(root);
    std::string hostBase = c.deviceRoot ? root : dir_ + "/device";
    std::string program = InstallProgram(root + "/kit", c.program);
    std::vector<uint8_t> image = WriteImage(root + "/kit/" + c.firmware, 200);
    std::filesystem::remove(UiLogPath());
    McusimProcess sim;
    ASSERT_TRUE(StartSim(sim));

    std::map<std::string, std::string> env = {{"KIT_COM7", sim.link()}};
    if (c.deviceRoot) env["KIT_DEVICE_ROOT"] = root;
    std::optional<int> code = Run(program, "yes,ok,ok,close", env);

    std::string expected = c.shown;
    if (!c.deviceRoot && !expected.empty()) expected = hostBase + expected;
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
