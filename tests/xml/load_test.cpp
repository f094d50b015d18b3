// LoadFile: whole files and restored stretches, UTF-8 decoding and the load message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installer/xml/restoring_transform.h"
#include "installer/xml/utf8_decoder.h"
#include "installer/xml/xml_document.h"
#include "platform/core/text.h"

namespace installer {
namespace {

std::string Utf8(const std::u16string& s) {
  return platform::Utf16ToUtf8(s);
}

class XmlLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("xml_load_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::filesystem::path dir_;
};

// Stores bytes as the package does: each lowered by 688.
std::string Lowered(const std::string& bytes) {
  std::string out = bytes;
  for (char& b : out) b = static_cast<char>(static_cast<unsigned char>(b) - 688 % 256);
  return out;
}

TEST_F(XmlLoad, StretchIsRestoredAndDecoded) {
  const std::string manifest =
      "<ZK><TOTAL TOTAL='2'/><G NAME='\xE4\xB8\xAD\xF0\x9F\x98\x80'/></ZK>";
  const std::string path =
      Write("ZK", std::string(2013, 'x') + Lowered(manifest) + Lowered("tail<<<"));
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(path, 2013, static_cast<int32_t>(manifest.size())));
  EXPECT_EQ(doc.DocumentText(), platform::Utf8ToUtf16(manifest));
  // 7 bytes of 中 and 😀 become three UTF-16 units
  EXPECT_EQ(Utf8(doc.ResultText()), std::to_string(manifest.size()) + " bytes to " +
                                        std::to_string(manifest.size() - 4) + " wide chars");
  ASSERT_TRUE(doc.FindChildElement(u"TOTAL"));
  ASSERT_TRUE(doc.EnterElement());
  EXPECT_EQ(Utf8(doc.GetAttribute(u"TOTAL")), "2");
  ASSERT_TRUE(doc.LeaveElement());
  ASSERT_TRUE(doc.FindChildElement(u"G"));
  ASSERT_TRUE(doc.EnterElement());
  EXPECT_EQ(doc.GetAttribute(u"NAME"), u"\u4E2D\U0001F600");

  // a second load starts the cursor over
  ASSERT_TRUE(doc.LoadFile(path, 2013, static_cast<int32_t>(manifest.size())));
  EXPECT_EQ(doc.CurrentPos(), 0);
  EXPECT_EQ(doc.ParentPos(), 0);
}

TEST_F(XmlLoad, LongStretchDecodesAcrossReadParts) {
  // Multi-byte characters (and cut-off ones) at every alignment around 256 KiB, where the file
  // is read in parts.
  for (size_t shift = 0; shift < 5; ++shift) {
    std::string manifest = "<r a='";
    while (manifest.size() < 262144 - 8 + shift) manifest += 'x';
    for (int i = 0; i < 6; ++i) manifest += "\xE4\xB8\xAD\xF0\x9F\x98\x80\xE4\xB8";
    manifest += "'/>";
    const std::string path = Write("long", "HEAD" + Lowered(manifest));
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(path, 4, static_cast<int32_t>(manifest.size()))) << shift;
    EXPECT_EQ(doc.DocumentText(), platform::Utf8ToUtf16(manifest)) << shift;
  }
}

TEST_F(XmlLoad, LargeFileDecodesWhileItsPagesAreWarmed) {
  // Large enough for the text's pages to be faulted in on a helper thread during the read.
  std::string manifest = "<ZK>";
  int32_t entries = 0;
  while (manifest.size() < (size_t{9} << 20)) {
    manifest += "<F N='\xE4\xB8\xAD" + std::to_string(entries++) + "\xF0\x9F\x98\x80'/>\r\n";
  }
  manifest += "</ZK>";
  const std::string path = Write("large.xml", manifest);
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(path, 0, 0));
  EXPECT_TRUE(doc.DocumentText() == platform::Utf8ToUtf16(manifest));
  EXPECT_EQ(doc.NextFree(), entries + 2);
}

TEST_F(XmlLoad, WholeFileIsNotRestoredAndIgnoresLength) {
  const std::string path = Write("m.xml", "\xEF\xBB\xBF<r a='1'/>");
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(path, 0, 3));
  EXPECT_EQ(doc.DocumentText()[0], u'\uFEFF');
  EXPECT_EQ(Utf8(doc.ResultText()), "13 bytes to 11 wide chars");
  ASSERT_TRUE(doc.LoadFile(path, -5, 0));
}

TEST_F(XmlLoad, FailuresAndTheirMessages) {
  XmlDocument doc;
  ASSERT_TRUE(doc.SetDocument(u"<kept/>"));
  // a file that cannot be opened changes nothing
  EXPECT_FALSE(doc.LoadFile((dir_ / "missing").string(), 0, 0));
  EXPECT_FALSE(doc.LoadFile(dir_.string(), 0, 0));  // a folder is not a document
  EXPECT_EQ(doc.DocumentText(), u"<kept/>");
  EXPECT_TRUE(doc.IsWellFormed());

  EXPECT_FALSE(doc.LoadFile(Write("empty", ""), 0, 0));
  EXPECT_EQ(Utf8(doc.ResultText()), "0 bytes to 0 wide chars, Empty document");

  EXPECT_FALSE(doc.LoadFile(Write("short", "abc"), 100, 50));
  EXPECT_EQ(Utf8(doc.ResultText()), "50 bytes to 0 wide chars, Empty document");
  EXPECT_EQ(doc.DocumentText(), u"");

  // a negative length reads nothing (it once sized a buffer)
  EXPECT_FALSE(doc.LoadFile(Write("neg", "abc<r/>"), 3, -5));
  EXPECT_EQ(Utf8(doc.ResultText()), "-5 bytes to 0 wide chars, Empty document");

  // a stretch longer than the file takes what is there, whatever length is asked for
  const std::string path = Write("cut", "hd" + Lowered("<ZK><FILE a='1'></ZK>"));
  EXPECT_FALSE(doc.LoadFile(path, 2, 0x7FFFFFFF));
  EXPECT_EQ(Utf8(doc.ResultText()),
            "2147483647 bytes to 21 wide chars, End tag 'ZK' at offset 17 does not match start "
            "tag 'FILE' at offset 4");

  std::string big = "<?xml version='1.0'?>";
  while (big.size() < 40) big += ' ';
  big += "<FILE a='1'>";
  big.resize(1024, ' ');
  EXPECT_FALSE(doc.LoadFile(Write("notended", big), 0, 0));
  EXPECT_EQ(Utf8(doc.ResultText()),
            "1024 bytes to 1024 wide chars, Element 'FILE' at offset 40 "
            "not ended");
}

TEST_F(XmlLoad, InvalidUtf8BecomesReplacementCharacters) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(Write("bad", "<r a='\xFF\xC0\xAF\xE4\xB8'/>"), 0, 0));
  EXPECT_EQ(doc.GetAttribute(u"a"), u"");
  ASSERT_TRUE(doc.FindElement(u"r"));
  EXPECT_EQ(doc.GetAttribute(u"a"), u"\uFFFD\uFFFD\uFFFD\uFFFD");
}

// Restored eight bytes at a time: every byte value, at every length and alignment around a
// word, comes out as (s + 688) mod 256, and lowering takes it back.
TEST(RestoringTransform, EveryByteAtAnyLengthAndAlignment) {
  std::vector<unsigned char> all(256 + 24);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<unsigned char>(i * 7 + 3);
  for (size_t start = 0; start < 8; ++start)
    for (size_t count :
         {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{17}, all.size() - start}) {
      std::vector<unsigned char> bytes = all;
      installer::RestoreBytes(bytes.data() + start, count);
      for (size_t i = 0; i < bytes.size(); ++i) {
        const bool inside = i >= start && i < start + count;
        ASSERT_EQ(bytes[i], inside ? static_cast<unsigned char>((all[i] + 688) % 256) : all[i])
            << start << " " << count << " " << i;
      }
      installer::LowerBytes(bytes.data() + start, count);
      ASSERT_EQ(bytes, all) << start << " " << count;
    }
}

TEST(Utf8Decoder, AgreesWithThePlatformConversion) {
  const std::string pieces[] = {"a",        "\xC3\xA9", "\xE4\xB8\xAD",    "\xF0\x9F\x98\x80",
                                "\xFF",     "\xE4\xB8", "\xC0\xAF",        "\xED\xA0\x80",
                                "\xF5\x80", "\x80",     "0123456789abcdef"};
  // every pair of pieces at every alignment around the 8-, 16- and 32-byte paths
  for (const auto& a : pieces) {
    for (const auto& b : pieces) {
      for (size_t pad = 0; pad < 41; ++pad) {
        const std::string in = std::string(pad, 'x') + a + b + std::string(41 - pad, 'y');
        std::u16string out;
        DecodeUtf8(in, out);
        EXPECT_EQ(out, platform::Utf8ToUtf16(in));
      }
    }
  }
  // ASCII runs that end around the point where the decoder hands its buffer on
  for (size_t run = 4000; run < 4110; ++run) {
    const std::string in = std::string(run, 'x') + "\xE4\xB8\xAD\xFF" + std::string(40, 'y');
    std::u16string out;
    DecodeUtf8(in, out);
    EXPECT_EQ(out, platform::Utf8ToUtf16(in)) << run;
  }
}

}  // namespace
}  // namespace installer
