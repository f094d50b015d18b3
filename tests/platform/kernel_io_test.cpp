// The kernel stand-in: keeps the logo it takes (raw, code and length, a picture), fails on
// request and for codes it does not know.
#include "platform/os/kernel_io.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/core/rgb565_png.h"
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

// The picture shows what the screen shows: pure RGB565 primaries and white at full strength.
TEST(Rgb565Png, WidensEachComponentToEightBits) {
  kit_test::ScopedTempDir temp("kit-png");
  const std::vector<uint8_t> pixels = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00,
                                       0xFF, 0xFF, 0x10, 0x84, 0x00, 0x00};  // 2 rows of 3
  ASSERT_TRUE(platform::WriteRgb565Png(temp / "p.png", pixels, 3, 2));
  EXPECT_FALSE(platform::WriteRgb565Png(temp / "q.png", pixels, 4, 2));  // sizes disagree

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, (temp / "p.png").c_str()), 0);
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0);
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  EXPECT_EQ(rgb, (std::vector<uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 255,  //
                                       255, 255, 255, 132, 130, 132, 0, 0, 0}));
}

}  // namespace
