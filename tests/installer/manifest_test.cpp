// ReadManifest's outcomes and messages, and the attribute conversions.
#include "installer/manifest_reader.h"

#include <climits>

#include "install_fixture.h"

namespace installer_test {
namespace {

using installer::MapTargetPath;
using installer::ParseDecimalAttribute;
using installer::ParseHexAttribute;

TEST_F(InstallTest, ReadManifestFailuresShowTheirMessage) {
  const std::string good = Manifest(Entry("\\flashdisk\\x", 0, 0), 7);
  struct Case {
    const char* what;
    std::string package;  // empty: no package at all
    std::string message;
  } cases[] = {
      {"package missing", "", "688: file not open !error path=\\Storage Card\\DIREVEVIVOVE\\ZK "},
      {"length above 1000000", PackageBuilder().Build(good, 1000001),
       "读配置文件失败！fdgdssadfds56759:f4241"},
      {"length far above", PackageBuilder().Build(good, 0xFFFFFFFFLL),
       "读配置文件失败！fdgdssadfds56759:ffffffff"},
      {"length 0", PackageBuilder().Build(good, 0), "读配置文件失败！fdgds4565"},
      {"not well formed", PackageBuilder().Build("<ZK><TOTAL TOTAL=\"1\"></ZK>"),
       "读配置文件失败！fdgds4565"},
      // Chosen: a package cut short inside its length field has no manifest to read.
      {"shorter than the header", std::string(1990, 'x'), "读配置文件失败！fdgds4565"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages_.clear();
    fs::remove(root_ / "Storage Card" / "DIREVEVIVOVE" / "ZK");
    if (!c.package.empty()) WritePackage(c.package);
    installer::InstallState state;
    state.packagePath = state_.packagePath;
    EXPECT_FALSE(installer::ReadManifest(state));
    EXPECT_EQ(messages_, std::vector<std::string>{c.message});
    EXPECT_EQ(state.totalEntries, 0);
  }
}

TEST_F(InstallTest, ReadManifestAcceptsTheLargestLengthAndReadsTotal) {
  // A manifest of exactly 1000000 bytes, padded with white space, is accepted.
  std::string manifest = Manifest(Entry("\\flashdisk\\x", 0, 0), 12);
  manifest.append(1000000 - manifest.size(), ' ');
  WritePackage(PackageBuilder().Build(manifest));
  ASSERT_TRUE(installer::ReadManifest(state_));
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(state_.totalEntries, 12);
  EXPECT_EQ(state_.baseoffset, 1000000 + 2017);
  // The cursor is back at the start: the first child found is TOTAL again.
  ASSERT_TRUE(state_.document.FindChildElement(u""));
  state_.document.EnterElement();
  EXPECT_EQ(state_.document.GetAttribute(u"TOTAL"), u"12");
}

TEST_F(InstallTest, TotalOnlyAsADirectChildOfTheRoot) {
  const char* manifests[] = {
      "<ZK><GROUP NAME=\"RQ\"/></ZK>",
      "<ZK><GROUP NAME=\"RQ\"><TOTAL TOTAL=\"5\"/></GROUP></ZK>",
  };
  for (const char* manifest : manifests) {
    WritePackage(PackageBuilder().Build(manifest));
    installer::InstallState state;
    state.packagePath = state_.packagePath;
    EXPECT_TRUE(installer::ReadManifest(state)) << manifest;
    EXPECT_EQ(state.totalEntries, 0) << manifest;
  }
}

TEST(AttributeConversion, Decimal) {
  struct Case {
    std::u16string text;
    int32_t value;
  } cases[] = {
      {u"", 0},
      {u"1", 1},
      {u"01", 1},
      {u" 1", 1},
      {u"\t\n+1", 1},
      {u"1a", 1},
      {u"abc", 0},
      {u"-1", -1},
      {u"- 1", 0},
      {u"2147483647", INT32_MAX},
      {u"2147483648", INT32_MAX},  // beyond 32 bits: saturates
      {u"-2147483649", INT32_MIN},
      {u"\u0131", 1},  // U+0131 counts by its low byte, "1"
      // Chosen: from 20 characters on, only the first 19 are read.
      {u"0000000000000000001234", 1},
      {u"                   7", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseDecimalAttribute(c.text), c.value) << platform::Utf16ToUtf8(c.text);
}

TEST(AttributeConversion, Hex) {
  struct Case {
    std::u16string text;
    uint32_t value;
  } cases[] = {
      {u"", 0},
      {u"123456789", 0},  // nine digits
      {u"ffffffff", 0xFFFFFFFF},
      {u"FFFFFFFF", 0xFFFFFFFF},
      {u"1A2b", 0x1A2B},
      {u"0", 0},
      {u"12345678", 0x12345678},
      {u"g", 0x67},  // a non-digit counts by its own code
      {u"zz", (0x7A * 16 + 0x7A) & 0xFF},
      {u"\u00C0", 0xE0},  // lower-cased first, beyond ASCII too: "À" counts as "à"
      {u"\u0416", 6},     // Cyrillic "Ж" as "ж", U+0436, whose low byte is the digit 6
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseHexAttribute(c.text), c.value) << platform::Utf16ToUtf8(c.text);
}

TEST(AttributeConversion, MapTargetPath) {
  struct Case {
    std::u16string text, mapped;
  } cases[] = {
      {u"d:\\ROOT\\flashdisk\\fboot\\fstd.dll", u"\\flashdisk\\fboot\\fstd.dll"},
      {u"D:\\ROOT\\flashdisk\\x", u"D:\\ROOT\\flashdisk\\x"},
      {u"d:\\root\\x", u"d:\\root\\x"},
      {u"\\flashdisk\\x", u"\\flashdisk\\x"},
      {u"xd:\\ROOT\\y", u"x\\y"},
      {u"d:\\ROOT\\d:\\ROOT\\x", u"\\\\x"},
      {u"d:\\ROOT", u"d:\\ROOT"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MapTargetPath(c.text), c.mapped) << platform::Utf16ToUtf8(c.text);
}

TEST(WordSum, Examples) {
  struct Case {
    std::vector<unsigned char> bytes;
    uint32_t sum;
  } cases[] = {
      {{}, 0},
      {{0x01, 0x00, 0x00, 0x00, 0x02}, 3},
      {{0x00, 0x01}, 256},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 0},
      {{0x01, 0x02, 0x03}, 0x030201},
  };
  for (const auto& c : cases)
    EXPECT_EQ(installer::ComputeWordSum(c.bytes.data(), c.bytes.size()), c.sum);

  // Summed in 64 KiB pieces, a stream gives the sum of the whole.
  std::vector<unsigned char> data(200003);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7919 >> 3);

  // Any start and length (steps of several words at a time, then words, then the tail) gives
  // what a word at a time gives.
  for (size_t start = 0; start < 4; ++start) {
    for (size_t length = 0; length < 70; ++length) {
      uint32_t expected = 0;
      size_t k = 0;
      for (; k + 4 <= length; k += 4)
        for (size_t b = 0; b < 4; ++b) expected += uint32_t{data[start + k + b]} << (8 * b);
      for (size_t b = 0; k + b < length; ++b) expected += uint32_t{data[start + k + b]} << (8 * b);
      EXPECT_EQ(installer::ComputeWordSum(data.data() + start, length), expected)
          << "start " << start << ", length " << length;
    }
  }
  installer::WordSum streamed;
  for (size_t at = 0; at < data.size(); at += 65536)
    streamed.Add(data.data() + at, std::min<size_t>(65536, data.size() - at));
  EXPECT_EQ(streamed.value(), installer::ComputeWordSum(data.data(), data.size()));
}

}  // namespace
}  // namespace installer_test
