// The flat copy of the kit's settings tree into \DATA\VER_SETTING.
#include "launcher/settings_copy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/launcher/trace_capture.h"
#include "tests/support/scoped_temp.h"

namespace {

// The device root and state folder point into a fresh temporary folder. The source and destination
// trees are built by each test.
class SettingsCopyTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Ok());
    env_.Set("KIT_DEVICE_ROOT", temp_ / "device").Set("KIT_STATE_DIR", temp_ / "state");
  }
  std::string Content(const std::string& relative) const {
    std::ifstream in(temp_ / relative);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // Names at the top level of \DATA\VER_SETTING, sorted because directory_iterator gives no fixed
  // order.
  std::vector<std::string> Destination() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(temp_ / "device/DATA/VER_SETTING"))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  kit_test::TraceCapture trace_;
  kit_test::ScopedTempDir temp_{"kit-settings"};
  kit_test::ScopedEnv env_;
};

TEST_F(SettingsCopyTest, CopiesTheTreeFlatAndTheLaterFileWins) {
  const std::string kit = "device/Storage Card/DIREVEVIVOVE/VER_SETTING/";
  temp_.Write(kit + "top.ini", "top");
  temp_.Write(kit + "a/b/x.dat", "deep");
  temp_.Write(kit + "a/dup.txt", "from a");
  temp_.Write(kit + "z/dup.txt", "from z");
  std::filesystem::create_directories(temp_ / (kit + "empty/inner"));
  temp_.Write("device/DATA/VER_SETTING/top.ini", "old");
  temp_.Write("device/DATA/VER_SETTING/keep.me", "kept");

  EXPECT_TRUE(launcher::CopySettingsFolder("\\storage card\\DIREVEVIVOVE\\VER_SETTING"));
  // Subfolders are not recreated: x.dat comes up from a\b, empty folders add nothing, and keep.me
  // shows the destination is not cleared first.
  EXPECT_EQ(Destination(), (std::vector<std::string>{"dup.txt", "keep.me", "top.ini", "x.dat"}));
  EXPECT_EQ(Content("device/DATA/VER_SETTING/x.dat"), "deep");
  // Both a and z hold dup.txt under one flat name. z's copy is the one left.
  EXPECT_EQ(Content("device/DATA/VER_SETTING/dup.txt"), "from z");
  EXPECT_EQ(Content("device/DATA/VER_SETTING/top.ini"), "top");
  EXPECT_EQ(Content("device/DATA/VER_SETTING/keep.me"), "kept");
}

TEST_F(SettingsCopyTest, NothingToListIsFalseAndFailedCopiesAreTraced) {
  std::filesystem::create_directories(temp_ / "device/card/empty");
  // An empty path, a missing folder and a folder with no files each return false.
  EXPECT_FALSE(launcher::CopySettingsFolder(""));
  EXPECT_FALSE(launcher::CopySettingsFolder("\\card\\missing"));
  EXPECT_FALSE(launcher::CopySettingsFolder("\\card\\empty"));

  // No destination folder: every copy fails, still true, one trace line each.
  temp_.Write("device/card/set/one.ini", "1");
  // With no DATA folder on the device, each copy fails and is traced, yet the call still returns
  // true because there was something to list.
  EXPECT_TRUE(launcher::CopySettingsFolder("\\card\\set"));
  EXPECT_FALSE(std::filesystem::exists(temp_ / "device/DATA"));
  EXPECT_NE(trace_.Lines().find("CopySettingsFolder: copy \\card\\set\\one.ini"),
            std::string::npos);

  // A subfolder that cannot be listed (a name the device cannot hold) loses its files: traced.
  temp_.Write("device/card/set/bad:name/two.ini", "2");
  EXPECT_TRUE(launcher::CopySettingsFolder("\\card\\set"));
  // The folder named bad:name is skipped with a trace line giving the error number, and the call
  // still returns true.
  EXPECT_NE(trace_.Lines().find("CopySettingsFolder: list \\card\\set\\bad:name failed, error 688"),
            std::string::npos)
      << trace_.Lines();
  // A missing kit settings folder is a kit without settings: no trace for it.
  EXPECT_EQ(trace_.Lines().find("list \\card\\missing"), std::string::npos);
}

}  // namespace
