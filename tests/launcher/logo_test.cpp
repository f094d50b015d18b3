// The logo conversion and its hand-over to the kernel stand-in, on files in a temporary device.
#include "launcher/logo.h"

#include <gtest/gtest.h>

#include "launcher/bmp_rows.h"
#include "platform/fs/fs_fault.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/launcher/bmp_builder.h"
#include "tests/launcher/trace_capture.h"
#include "tests/support/scoped_temp.h"

namespace {

using kit_test::BmpSpec;
using kit_test::MakeBmp;
using kit_test::Raw16;
using kit_test::Raw32;

// Each test gets a fresh temporary folder as the device root, with the settings below switched on
// in SetUp; the environment is put back when the test ends.
class LogoTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Ok());
    // The Data folder is made up front because the converter does not create folders: an output
    // path into a missing folder returns 9, as the last check of ResultCodesAndWhatTheyLeave
    // shows.
    std::filesystem::create_directories(temp_ / "device/Data");
    env_.Set("KIT_DEVICE_ROOT", temp_ / "device")
        .Set("KIT_STATE_DIR", temp_ / "state")
        .Set("KIT_SCREEN", "8x4")
        .Set("KIT_KERNEL_FAIL", std::nullopt);
  }

  // Writes the BMP as \LOGO.bmp on the device.
  void PutBmp(const std::vector<uint8_t>& bytes) {
    temp_.Write("device/LOGO.bmp", std::string(bytes.begin(), bytes.end()));
  }
  std::vector<uint8_t> Read(const std::string& relative) const {
    std::ifstream in(temp_ / relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  bool Exists(const std::string& relative) const {
    return std::filesystem::exists(temp_ / relative);
  }
  // Returns only what was traced since this fixture's trace_ was made, so the exact-match checks
  // see just this test's lines.
  std::string Trace() const { return trace_.Lines(); }

  // Declared first so that it records where the shared trace file ends before anything in the test
  // writes to it.
  kit_test::TraceCapture trace_;
  kit_test::ScopedTempDir temp_{"kit-logo"};
  kit_test::ScopedEnv env_;
};

// One conversion: the BMP to build, the output depth in bits (16 or 32), and the exact bytes the
// raw file must hold.
struct PixelCase {
  const char* name;
  BmpSpec bmp;
  int depth;
  std::vector<uint8_t> raw;
};

// Builds an n-entry palette whose entries are all distinct, so a pixel that reads the wrong index
// gives the wrong colour.
std::vector<uint32_t> Ramp(int n) {
  std::vector<uint32_t> palette;
  for (int i = 0; i < n; ++i) palette.push_back(0x010203u * static_cast<uint32_t>(i) ^ 0x00804020u);
  return palette;
}

TEST_F(LogoTest, ConvertsEveryDepthAsTheDeviceShowsIt) {
  std::vector<uint32_t> ramp16 = Ramp(16), ramp256 = Ramp(256);
  const uint32_t red = 0xFF0000, blue = 0x0000FF, mixed = 0x1080FF;
  // At 16 bits each component keeps its top bits as 5-6-5. In the first case blue FF gives 0x1F,
  // green 80 gives 0x20 and red 10 gives 2, which makes (2<<11)|(0x20<<5)|0x1F = 0x141F, stored
  // low byte first. Rows are given bottom row first, as a BMP stores them.
  std::vector<PixelCase> cases = {
      {"24 bits: blue FF green 80 red 10",
       {.width = 1, .rows = {{0xFF, 0x80, 0x10, 0}}},
       16,
       {0x1F, 0x14}},
      {"24 bits to 32", {.width = 1, .rows = {{0xFF, 0x80, 0x10, 0}}}, 32, {0xFF, 0x80, 0x10, 0}},
      {"32 bits, fourth byte ignored",
       {.width = 2, .bitsPerPixel = 32, .rows = {{0xFF, 0x80, 0x10, 0xAA, 0, 0, 0xFF, 0x55}}},
       16,
       Raw16({0x141F, 0xF800})},
      {"1 bit: 0x80 is index 1 then seven times 0",
       {.width = 8, .bitsPerPixel = 1, .palette = {blue, red}, .rows = {{0x80, 0, 0, 0}}},
       16,
       Raw16({0xF800, 0x001F, 0x001F, 0x001F, 0x001F, 0x001F, 0x001F, 0x001F})},
      {"4 bits: 0x3A is index 3 then 10",
       {.width = 2, .bitsPerPixel = 4, .palette = ramp16, .rows = {{0x3A, 0, 0, 0}}},
       32,
       Raw32({ramp16[3], ramp16[10]})},
      {"8 bits: 256 entries from byte 54 whatever colours-used says",
       {.width = 1,
        .bitsPerPixel = 8,
        .coloursUsed = 2,
        .palette = ramp256,
        .rows = {{200, 0, 0, 0}}},
       16,
       Raw16({kit_test::Rgb565Of(ramp256[200])})},
      {"16 bits right behind the info header: 5-5-5 widened",
       {.width = 1, .bitsPerPixel = 16, .pixelOffset = 54, .rows = {{0xFF, 0x7F, 0, 0}}},
       16,
       Raw16({0xFFDF})},
      {"16 bits behind colour masks: 5-6-5 unchanged",
       {.width = 1, .bitsPerPixel = 16, .pixelOffset = 66, .rows = {{0xFF, 0x7F, 0, 0}}},
       16,
       Raw16({0x7FFF})},
      {"16 bits 5-6-5 to 32: components widened by shifting",
       {.width = 1, .bitsPerPixel = 16, .pixelOffset = 66, .rows = {{0x1F, 0xF8, 0, 0}}},
       32,
       Raw32({0xF800F8})},
      {"16 bits 5-5-5 to 32",
       {.width = 1, .bitsPerPixel = 16, .pixelOffset = 54, .rows = {{0xE0, 0x03, 0, 0}}},
       32,
       Raw32({0x00F800})},
      {"3 wide at 24 bits: stride 12, raw rows 6 bytes, top row first",
       {.width = 3,
        .height = 2,
        .rows = {kit_test::Row24({red, red, red}), kit_test::Row24({blue, mixed, blue})}},
       16,
       Raw16({0x001F, 0x141F, 0x001F, 0xF800, 0xF800, 0xF800})},
  };
  // Every case writes over the same BMP and the same output name, so each check reads the file its
  // own case wrote.
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(c.name);
    PutBmp(MakeBmp(c.bmp));
    ASSERT_EQ(launcher::BmpToRaw("\\LOGO.bmp", "\\Data\\out.raw", c.depth), launcher::kLogoOk);
    EXPECT_EQ(Read("device/Data/out.raw"), c.raw);
  }
}

// Besides the return code, it records whether the raw file exists afterwards and, when it does,
// how many bytes it holds.
struct ResultCase {
  const char* name;
  std::vector<uint8_t> bmp;
  int depth;
  int result;
  bool rawCreated;
  size_t rawSize;
};

TEST_F(LogoTest, ResultCodesAndWhatTheyLeave) {
  // Fills every row with the padded stride for that width, so only the header fields decide the
  // result. Negative heights add no rows.
  auto image = [](int32_t w, int32_t h, uint16_t bits = 24) {
    BmpSpec s{.width = w, .height = h, .bitsPerPixel = bits};
    for (int32_t y = 0; y < std::max(h, 0); ++y)
      s.rows.push_back(std::vector<uint8_t>(launcher::BmpStride(w, bits), 0x5A));
    return MakeBmp(s);
  };
  BmpSpec notBm{.signatureBm = false};
  // Codes seen here: 0 converted, 2 not BM, 3 larger than the screen, 11 unsupported depth or a
  // file too short. With output depth 24 the raw file is already created, and left empty, when 11
  // comes back.
  std::vector<ResultCase> cases = {
      {"exactly the screen", image(8, 4), 16, 0, true, 8 * 4 * 2},
      {"one pixel wider", image(9, 4), 16, 3, false, 0},
      {"one pixel taller", image(8, 5), 16, 3, false, 0},
      {"not BM", MakeBmp(notBm), 16, 2, false, 0},
      {"2 bits per pixel", image(2, 2, 2), 16, 11, false, 0},
      {"output depth 24", image(2, 2), 24, 11, true, 0},
      {"height zero", image(2, 0), 16, 0, true, 0},
      {"top-down (negative height)", image(2, -2), 16, 0, true, 0},
      {"width zero", image(0, 2), 16, 0, true, 0},
      {"negative width", image(-5, 2), 32, 0, true, 0},
      {"only the signature", {'B', 'M'}, 16, 11, false, 0},
  };
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed first because a stale out.raw from an earlier case would make the rawCreated check
    // pass wrongly.
    std::filesystem::remove(temp_ / "device/Data/out.raw");
    PutBmp(c.bmp);
    EXPECT_EQ(launcher::BmpToRaw("\\LOGO.bmp", "\\Data\\out.raw", c.depth), c.result);
    ASSERT_EQ(Exists("device/Data/out.raw"), c.rawCreated);
    if (c.rawCreated) {
      EXPECT_EQ(Read("device/Data/out.raw").size(), c.rawSize);
    }
  }
  // A source file that does not exist returns 1.
  EXPECT_EQ(launcher::BmpToRaw("\\missing.bmp", "\\Data\\out.raw", 16), 1);
  PutBmp(image(2, 2));
  // A valid image whose output folder is missing returns 9.
  EXPECT_EQ(launcher::BmpToRaw("\\LOGO.bmp", "\\NoFolder\\out.raw", 16), 9);
}

// Rows a cut-off file lacks come out black, never as leftover memory.
TEST_F(LogoTest, TruncatedBmpConvertsMissingBytesAsZero) {
  const uint32_t white = 0xFFFFFF;
  std::vector<uint8_t> bytes =
      MakeBmp({.width = 2,
               .height = 3,
               .rows = {kit_test::Row24({white, white}), kit_test::Row24({white, white}),
                        kit_test::Row24({white, white})}});
  // Each 24-bit row of 2 pixels is 6 bytes padded to 8. Rows are stored bottom first, so cutting
  // 13 bytes drops the whole top row plus the middle row's 2 padding bytes and its second pixel's
  // 3 bytes.
  bytes.resize(bytes.size() - 8 - 5);  // the top row and the second pixel of the middle one
  PutBmp(bytes);
  ASSERT_EQ(launcher::BmpToRaw("\\LOGO.bmp", "\\Data\\out.raw", 16), 0);
  // Output goes top row first: the top row is black, the middle row is white then black, and the
  // bottom row is white.
  EXPECT_EQ(Read("device/Data/out.raw"), Raw16({0, 0, 0xFFFF, 0, 0xFFFF, 0xFFFF}));

  // The palette cut off after its first blue byte: the rest of it reads as zero.
  bytes = MakeBmp({.width = 1, .bitsPerPixel = 8, .pixelOffset = 30, .palette = {0xFFFFFF}});
  // Keeps the file up to and including byte 54, the blue byte of palette entry 0. Only index 0 can
  // give pure blue, so the pixel read at offset 30 must select that entry.
  bytes.resize(55);
  PutBmp(bytes);
  ASSERT_EQ(launcher::BmpToRaw("\\LOGO.bmp", "\\Data\\out.raw", 16), 0);
  EXPECT_EQ(Read("device/Data/out.raw"), Raw16({0x001F}));
}

TEST_F(LogoTest, ResetLogoHandsTheExactImageToTheKernelAndCleansUp) {
  const uint32_t mixed = 0x1080FF;
  PutBmp(MakeBmp({.width = 2, .height = 1, .rows = {kit_test::Row24({mixed, 0xFFFFFF})}}));
  EXPECT_EQ(launcher::ResetLogo("\\LOGO.bmp", 5), 0);
  EXPECT_EQ(Read("state/kernel/logo.raw"), Raw16({0x141F, 0xFFFF}));
  std::vector<uint8_t> info = Read("state/kernel/logo.txt");
  EXPECT_EQ(std::string(info.begin(), info.end()), "code 0x01012138\nlength 4\n");
  EXPECT_FALSE(Exists("device/Data/QV_Temp.raw"));
  // "file size=8" is one 24-bit row of 2 pixels padded to 8 bytes, and "raw size=4" is the
  // converted 2x16-bit image.
  EXPECT_EQ(Trace(),
            "ResetLogo : \\LOGO.bmp \r\nBmpToRaw: open \\LOGO.bmp \r\nBmpToRaw: file size=8! "
            "\r\nResetLogo: raw size=4! \r\n");
}

TEST_F(LogoTest, ResetLogoFailures) {
  PutBmp(MakeBmp({.width = 1, .rows = {kit_test::Row24({0xFFFFFF})}}));
  // With 4 as the second argument the call returns 3 after its first trace line, without
  // converting anything.
  EXPECT_EQ(launcher::ResetLogo("\\LOGO.bmp", 4), 3);
  EXPECT_FALSE(Exists("state/kernel/logo.raw"));
  EXPECT_EQ(Trace(), "ResetLogo : \\LOGO.bmp \r\n");

  {  // the kernel refuses: 5, the temporary file still goes
    kit_test::ScopedEnv fail("KIT_KERNEL_FAIL", "1");
    EXPECT_EQ(launcher::ResetLogo("\\LOGO.bmp", 5), 5);
    EXPECT_FALSE(Exists("device/Data/QV_Temp.raw"));
  }

  // An empty image never reaches the kernel.
  PutBmp(MakeBmp({.width = 4, .height = 0}));
  // A 4x0 image converts to 0 bytes, and that empty result also returns 5, with no kernel output
  // and no temporary file.
  EXPECT_EQ(launcher::ResetLogo("\\LOGO.bmp", 5), 5);
  EXPECT_FALSE(Exists("state/kernel/logo.raw"));
  EXPECT_FALSE(Exists("device/Data/QV_Temp.raw"));

  // A converter failure passes through; a temporary file it created stays.
  PutBmp(MakeBmp({.width = 9, .height = 1}));
  // A width of 9 is over the 8-pixel screen, and the converter's 3 is returned unchanged.
  EXPECT_EQ(launcher::ResetLogo("\\LOGO.bmp", 5), 3);
  // With Data gone the temporary file cannot be created, so the converter's 9 is what comes back.
  std::filesystem::remove_all(temp_ / "device/Data");
  PutBmp(MakeBmp({.width = 1, .rows = {kit_test::Row24({0})}}));
  EXPECT_EQ(launcher::ResetLogo("\\LOGO.bmp", 5), 9);
  EXPECT_FALSE(Exists("state/kernel/logo.raw"));
}

// A link placed at the temporary file's name is replaced, never written through: what it leads
// to keeps its bytes, whether it is a file or the BMP itself.
TEST_F(LogoTest, ALinkAtTheTemporaryNameIsReplacedNotWrittenThrough) {
  PutBmp(MakeBmp({.width = 2, .height = 1, .rows = {kit_test::Row24({0xFFFFFF, 0})}}));
  temp_.Write("device/Data/victim.bin", "victim");
  // The loop points the link first at another file, then back at the BMP being converted.
  for (const char* leadsTo : {"victim.bin", "../LOGO.bmp"}) {
    SCOPED_TRACE(leadsTo);
    const std::vector<uint8_t> bmp = Read("device/LOGO.bmp");
    // create_symlink fails if the name is already taken, so the second pass depends on the first
    // having removed the temporary file.
    std::filesystem::create_symlink(leadsTo, temp_ / "device/Data/QV_Temp.raw");
    EXPECT_EQ(launcher::ResetLogo("\\LOGO.bmp", 5), 0);
    EXPECT_EQ(Read("state/kernel/logo.raw"), Raw16({0xFFFF, 0x0000}));
    EXPECT_EQ(Read("device/Data/victim.bin"), std::vector<uint8_t>({'v', 'i', 'c', 't', 'i', 'm'}));
    EXPECT_EQ(Read("device/LOGO.bmp"), bmp);
    EXPECT_FALSE(std::filesystem::is_symlink(temp_ / "device/Data/QV_Temp.raw"));
    EXPECT_FALSE(Exists("device/Data/QV_Temp.raw"));
  }
}

// A full flash must not turn into a cut-off logo reported as converted.
TEST_F(LogoTest, RawFileThatCannotBeWrittenIsAFailure) {
  PutBmp(MakeBmp({.width = 2, .height = 1, .rows = {kit_test::Row24({0xFFFFFF, 0})}}));
  // Fails only writes to the temporary raw file with disk-full. Reading the BMP and everything
  // else still succeeds.
  platform::ScopedFsFault full([](platform::FsOp op, std::string_view path) {
    bool raw = path.find("QV_Temp.raw") != std::string_view::npos;
    return op == platform::FsOp::kWrite && raw ? platform::FsError::kDiskFull
                                               : platform::FsError::kOk;
  });
  // The write failure is returned as 9 and the kernel never gets a partly written logo.
  EXPECT_EQ(launcher::ResetLogo("\\LOGO.bmp", 5), 9);
  EXPECT_FALSE(Exists("state/kernel/logo.raw"));
  EXPECT_NE(Trace().find("BmpToRaw: write raw file error! \r\n"), std::string::npos);
}

}  // namespace
