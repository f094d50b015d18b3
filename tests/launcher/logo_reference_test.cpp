// Whole logos through the converter's real path (windowed reads, batched writes, files on the
// device, the kernel stand-in), each compared with a plain conversion written here: the file read
// whole, every pixel looked up by its offset. The unit table holds images of a few pixels; these
// are large enough that rows straddle the read window and the writes come in batches.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "launcher/logo.h"
#include "tests/launcher/bmp_builder.h"
#include "tests/support/scoped_temp.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Le(const Bytes& f, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    size_t k = at + static_cast<size_t>(i);
    v = v << 8 | (k < f.size() ? f[k] : 0u);
  }
  return v;
}

// The device's conversion, one pixel at a time from the whole file; bytes past its end read 0.
Bytes PlainConversion(const Bytes& f, int depth) {
  const uint32_t offset = Le(f, 10, 4), infoSize = Le(f, 14, 4);
  const auto width = static_cast<int32_t>(Le(f, 18, 4)),
             height = static_cast<int32_t>(Le(f, 22, 4));
  const int bits = static_cast<int>(Le(f, 28, 2));
  Bytes out;
  if (width <= 0 || height <= 0) return out;
  const size_t stride = static_cast<size_t>((bits * width + 31) / 8 / 4 * 4);
  auto byteAt = [&](size_t at) -> uint32_t { return at < f.size() ? f[at] : 0u; };
  auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  auto putColour = [&](uint32_t r, uint32_t g, uint32_t b) {
    if (depth == 16)
      put(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3), 2);
    else
      put(r << 16 | g << 8 | b, 4);
  };
  for (int32_t k = 0; k < height; ++k) {
    const size_t row = offset + static_cast<size_t>(height - 1 - k) * stride;
    for (int32_t x = 0; x < width; ++x) {
      const auto ux = static_cast<size_t>(x);
      if (bits <= 8) {
        uint32_t index = bits == 8   ? byteAt(row + ux)
                         : bits == 4 ? (byteAt(row + ux / 2) >> (ux % 2 == 0 ? 4 : 0)) & 0x0F
                                     : (byteAt(row + ux / 8) >> (7 - ux % 8)) & 1;
        const size_t entry = 54 + 4 * static_cast<size_t>(index);
        putColour(byteAt(entry + 2), byteAt(entry + 1), byteAt(entry));
      } else if (bits == 16) {
        const uint32_t p = byteAt(row + 2 * ux) | byteAt(row + 2 * ux + 1) << 8;
        const bool fiveFiveFive = offset == infoSize + 14;
        if (depth == 16) {
          put(fiveFiveFive ? ((p & 0x001F) | (p & 0xFFE0) << 1) & 0xFFFF : p, 2);
        } else {
          const uint32_t r = fiveFiveFive ? (p >> 10) & 0x1F : p >> 11;
          const uint32_t g = fiveFiveFive ? ((p >> 5) & 0x1F) << 1 : (p >> 5) & 0x3F;
          put((r << 19) | (g << 10) | ((p & 0x1F) << 3), 4);
        }
      } else {
        const size_t at = row + ux * static_cast<size_t>(bits / 8);
        putColour(byteAt(at + 2), byteAt(at + 1), byteAt(at));
      }
    }
  }
  return out;
}

struct WholeImage {
  const char* name;
  int32_t width;
  int32_t height;
  uint16_t bits;
  int depth;
  uint32_t pixelOffset = 0;  // 0: behind headers and palette
  size_t cutBytes = 0;       // taken off the end of the file
  const char* screen = "800x480";
};

// A BMP of random pixels (padding included) and, at 8 bits or less, a random full palette.
Bytes MakeImage(const WholeImage& c, std::mt19937& random) {
  kit_test::BmpSpec bmp{.width = c.width,
                        .height = c.height,
                        .bitsPerPixel = c.bits,
                        .pixelOffset = c.pixelOffset,
                        .coloursUsed = c.bits == 8 ? 16u : 0u};
  if (c.bits <= 8)
    for (int i = 0; i < (1 << c.bits); ++i) bmp.palette.push_back(random() & 0xFFFFFF);
  const size_t stride = static_cast<size_t>((c.bits * c.width + 31) / 8 / 4 * 4);
  for (int32_t y = 0; y < (c.height < 0 ? -c.height : c.height); ++y) {
    Bytes row(stride);
    for (uint8_t& b : row) b = static_cast<uint8_t>(random());
    bmp.rows.push_back(std::move(row));
  }
  Bytes bytes = kit_test::MakeBmp(bmp);
  bytes.resize(bytes.size() - c.cutBytes);
  return bytes;
}

// Where two outputs first differ, so that a failure names one pixel instead of a megabyte.
std::optional<size_t> FirstDifference(const Bytes& a, const Bytes& b) {
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] != b[i]) return i;
  if (a.size() != b.size()) return std::min(a.size(), b.size());
  return std::nullopt;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LogoWholeImageTest, ConverterMatchesAPlainWholeFileConversion) {
  const std::vector<WholeImage> cases = {
      {"1 bit, full screen", 800, 480, 1, 16},
      {"4 bits, full screen", 800, 480, 4, 32},
      {"8 bits, full screen, 256 colours though 16 are declared", 800, 480, 8, 16},
      {"16 bits 5-5-5 (pixels behind the info header)", 800, 480, 16, 16, 54},
      {"16 bits 5-6-5 (colour masks stored)", 800, 480, 16, 16, 66},
      {"16 bits 5-6-5 to 32", 800, 480, 16, 32, 66},
      {"24 bits, full screen", 800, 480, 24, 16},
      {"24 bits, full screen, to 32", 800, 480, 24, 32},
      {"32 bits, full screen", 800, 480, 32, 16},
      {"24 bits, 799 wide: padded rows, stride 2400 cuts across every 64 KiB", 799, 480, 24, 16},
      {"24 bits, odd pixel offset: no row starts on an even byte", 333, 480, 24, 16, 1001},
      {"a row longer than a read window and a write batch", 20000, 3, 32, 32, 0, 0, "20000x3"},
      {"cut off in the middle of a row", 800, 480, 24, 16, 0, 1000 * 1000 + 7},
      {"top-down (negative height): nothing converted", 800, -480, 24, 16},
  };
  kit_test::ScopedTempDir temp("kit-logo-whole");
  ASSERT_TRUE(temp.Ok());
  std::filesystem::create_directories(temp / "device/Data");
  kit_test::ScopedEnv env;
  env.Set("KIT_DEVICE_ROOT", temp / "device")
      .Set("KIT_STATE_DIR", temp / "state")
      .Set("KIT_TRACE", "/dev/null")
      .Set("KIT_KERNEL_FAIL", std::nullopt);
  std::mt19937 random(688);
  for (const WholeImage& c : cases) {
    SCOPED_TRACE(c.name);
    env.Set("KIT_SCREEN", c.screen);
    const Bytes bmp = MakeImage(c, random);
    temp.Write("device/LOGO.bmp", std::string(bmp.begin(), bmp.end()));
    const Bytes expected = PlainConversion(bmp, c.depth);
    ASSERT_EQ(launcher::BmpToRaw("\\LOGO.bmp", "\\Data\\out.raw", c.depth), launcher::kLogoOk);
    EXPECT_EQ(FirstDifference(ReadFile(temp / "device/Data/out.raw"), expected), std::nullopt);
    if (c.depth == 16 && !expected.empty()) {  // what the kernel gets from ResetLogo
      std::filesystem::remove(temp / "state/kernel/logo.raw");
      ASSERT_EQ(launcher::ResetLogo("\\LOGO.bmp", launcher::kLogoKind), launcher::kLogoOk);
      EXPECT_EQ(FirstDifference(ReadFile(temp / "state/kernel/logo.raw"), expected), std::nullopt);
    }
  }
}

}  // namespace
