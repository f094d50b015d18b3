// The whole kit's road as `make demo` runs it (scripts/demo.d/00-kit-road.sh): Corvand, Sabrel
// and Velmora on one emulated device, every result checked by the script itself.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/scoped_temp.h"

namespace {

TEST(KitRoad, RunsFromTheLogoToTheFlashedMicrocontroller) {
  kit_test::ScopedTempDir temp("kit-road");
  ASSERT_TRUE(temp.Ok());
  kit_test::ChildProcess road(
      "/bin/bash", {.args = {KIT_SOURCE_DIR "/scripts/demo.d/00-kit-road.sh"},
                    .env = {{"KIT_BIN_DIR", KIT_BIN_DIR}, {"DEMO_DIR", temp.Path().string()}},
                    .stdoutPath = temp / "out.txt",
                    .stderrPath = temp / "err.txt"});
  std::optional<int> exit = road.Wait(std::chrono::minutes(3));
  std::ifstream out(temp / "out.txt"), err(temp / "err.txt");
  std::string said{std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>()};
  std::string complained{std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>()};
  EXPECT_EQ(exit, std::optional<int>(0)) << said << complained;
  EXPECT_NE(said.find("kit road: the whole kit ran"), std::string::npos) << said << complained;
}

}  // namespace
