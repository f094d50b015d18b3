// install_fixture.h - a temporary device root, a package builder and the recorded messages.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installer/install_state.h"
#include "installer/package_format.h"
#include "installer/package_seal.h"
#include "installer/word_sum.h"
#include "platform/core/text.h"
#include "tests/support/scoped_temp.h"

namespace installer_test {

namespace fs = std::filesystem;

inline std::string ReadHost(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteHost(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Builds an install package: header, lowered manifest, lowered data area.
class PackageBuilder {
 public:
  // Appends `content` to the data area; returns its attributes LEN="" OFFSET="" HJY="".
  std::string Add(const std::string& content) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
    char attributes[96];
    std::snprintf(attributes, sizeof attributes, "LEN=\"%zu\" OFFSET=\"%zu\" HJY=\"%x\"",
                  content.size(), data_.size(), installer::ComputeWordSum(bytes, content.size()));
    data_ += content;
    return attributes;
  }
  // The whole package; `storedLength` overrides the length field (for damaged headers).
  std::string Build(const std::string& manifest, long long storedLength = -1) const {
    const uint32_t length = storedLength < 0 ? static_cast<uint32_t>(manifest.size())
                                             : static_cast<uint32_t>(storedLength);
    std::string stored = installer::PlainHeaderBytes(length, 'h') + manifest +
                         installer::PlainGapAfterManifest('g') + data_;
    installer::LowerBytes(stored.data(), stored.size());
    return stored;
  }

 private:
  std::string data_;
};

// Seals a built package in place as zkpack does, signed when `key` is given.
inline std::string Sealed(std::string bytes, const installer::SigningKey* key) {
  installer::SealHasher hasher;
  hasher.Add(reinterpret_cast<const unsigned char*>(bytes.data()) + installer::kSealedStart,
             bytes.size() - installer::kSealedStart);
  std::string seal;
  EXPECT_TRUE(installer::MakeSeal(hasher.Finish(), key, &seal));
  return bytes.replace(0, seal.size(), seal);
}

// A manifest of one "RQ" group holding `entries` (start tags of entries), with TOTAL.
inline std::string Manifest(const std::string& entries, int total = 0) {
  return "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<ZK>\n<TOTAL TOTAL=\"" +
         std::to_string(total) + "\"/>\n<GROUP NAME=\"RQ\">\n" + entries + "</GROUP>\n</ZK>\n";
}

inline std::string Entry(const std::string& path, int flag, int del,
                         const std::string& extra = "") {
  return "<FILE CLASS=\"FILE\" FILE_PATH=\"" + path + "\" FILE_FLAG=\"" + std::to_string(flag) +
         "\" DELETE=\"" + std::to_string(del) + "\" " + extra + "/>\n";
}

// A fresh device root "<tmp>/dev" with "<tmp>/outside" beside it; messages are recorded.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Ok());
    base_ = temp_.Path();
    root_ = base_ / "dev";
    outside_ = base_ / "outside";
    fs::create_directories(root_ / "Storage Card" / "DIREVEVIVOVE");
    fs::create_directories(outside_);
    WriteHost(outside_ / "secret.txt", "secret");
    env_.Set("KIT_DEVICE_ROOT", root_.string());
    installer::SetMessageSink(
        [this](std::u16string_view text) { messages_.push_back(platform::Utf16ToUtf8(text)); });
    state_.packagePath = u"\\Storage Card\\DIREVEVIVOVE\\ZK";
  }
  void TearDown() override { installer::SetMessageSink({}); }
  void WritePackage(const std::string& bytes) {
    WriteHost(root_ / "Storage Card" / "DIREVEVIVOVE" / "ZK", bytes);
  }
  // Every file below the root, relative, with its content: "path=content;".
  std::string Tree(const fs::path& top) const {
    std::vector<std::string> items;
    for (auto& e : fs::recursive_directory_iterator(top)) {
      std::string rel = fs::relative(e.path(), top).string();
      if (rel.rfind("Storage Card", 0) == 0) continue;
      items.push_back(e.is_symlink()     ? rel + "@"
                      : e.is_directory() ? rel + "/"
                                         : rel + "=" + ReadHost(e.path()));
    }
    std::sort(items.begin(), items.end());
    std::string all;
    for (auto& i : items) all += i + ";";
    return all;
  }

  kit_test::ScopedTempDir temp_{"kit-install"};
  kit_test::ScopedEnv env_;
  fs::path base_, root_, outside_;
  std::vector<std::string> messages_;
  installer::InstallState state_;
};

}  // namespace installer_test
