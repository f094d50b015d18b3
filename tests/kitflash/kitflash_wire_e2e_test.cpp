// kitflash_wire_e2e_test.cpp - one port of kitflash puts the same frames on the wire, in the same
// order, as Velmora does, also when blocks have to be sent again.
#include <gtest/gtest.h>

#include "tests/e2e_velmora/velmora_run.h"

namespace kit_test {
namespace {

using KitflashWire = VelmoraTest;

TEST_F(KitflashWire, OnePortIsVelmoraOnTheWire) {
  const std::vector<std::string> faults = {"--falsify-every", "4", "--noise", "A5",
                                           "--noise-every",   "3"};
  std::string program = InstallProgram(dir_ + "/kit", "Velmora");
  std::vector<uint8_t> image = WriteImage(dir_ + "/kit/mcurom.bin", 9 * 128 + 3);

  McusimProcess velmoraSim, kitflashSim;
  ASSERT_TRUE(StartSim(velmoraSim, faults));
  ASSERT_TRUE(StartSim(kitflashSim, faults));
  ASSERT_EQ(Run(program, "yes,ok,ok,close", {{"KIT_COM7", velmoraSim.link()}}), 0);
  ChildProcess kitflash(KIT_BIN_DIR "/kitflash",
                        {.args = {dir_ + "/kit/mcurom.bin", "--port", kitflashSim.link()},
                         .stdoutPath = dir_ + "/kitflash.jsonl"});
  ASSERT_EQ(kitflash.Wait(std::chrono::seconds(120)), 0);

  std::vector<SimRequest> byVelmora = SimRequests(velmoraSim);
  std::vector<SimRequest> byKitflash = SimRequests(kitflashSim);
  ASSERT_EQ(byKitflash.size(), byVelmora.size());
  for (size_t i = 0; i < byVelmora.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(byKitflash[i].command, byVelmora[i].command);
    EXPECT_EQ(byKitflash[i].data, byVelmora[i].data);
    EXPECT_TRUE(byKitflash[i].valid);
  }
  // Resent blocks are part of what both put on the wire.
  EXPECT_GT(byVelmora.size(), 2u + 10u + 1u);
  EXPECT_EQ(ReadFile(kitflashSim.Path("image.bin")), image);
  EXPECT_EQ(ReadFile(velmoraSim.Path("image.bin")), image);
}

}  // namespace
}  // namespace kit_test
