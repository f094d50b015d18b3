// The kernel stand-in: keeps the logo it takes (raw, code and length, a picture), fails on
// request and for codes it does not know.
#include "platform/os/kernel_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/scoped_temp.h"

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(KernelIo, KeepsTheLogoItTakesAndFailsWhenTold) {
  kit_test::ScopedTempDir temp("kit-kernel");
  kit_test::ScopedEnv env("KIT_STATE_DIR", temp / "state");
  env.Set("KIT_SCREEN", "2x2").Set("KIT_KERNEL_FAIL", std::nullopt);
  const std::vector<uint8_t> image = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF};

  ASSERT_TRUE(platform::KernelIoControl(platform::kIoctlSetLogo, image));
  EXPECT_EQ(ReadAll(temp / "state/kernel/logo.raw"), image);
  std::vector<uint8_t> info = ReadAll(temp / "state/kernel/logo.txt");
  EXPECT_EQ(std::string(info.begin(), info.end()), "code 0x01012138\nlength 8\n");
  std::vector<uint8_t> png = ReadAll(temp / "state/kernel/logo.png");
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");

  // Not whole screen rows: kept, but no picture of a guessed shape.
  ASSERT_TRUE(platform::KernelIoControl(platform::kIoctlSetLogo, {image.data(), 6}));
  EXPECT_EQ(ReadAll(temp / "state/kernel/logo.raw").size(), 6u);
  EXPECT_FALSE(std::filesystem::exists(temp / "state/kernel/logo.png"));

  EXPECT_FALSE(platform::KernelIoControl(0x01012139, image));
  env.Set("KIT_KERNEL_FAIL", "1");
  EXPECT_FALSE(platform::KernelIoControl(platform::kIoctlSetLogo, image));
  EXPECT_EQ(ReadAll(temp / "state/kernel/logo.raw").size(), 6u);  // untouched by refused calls
}

}  // namespace
