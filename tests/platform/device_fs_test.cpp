// Device file system: containment, case-insensitive resolution, error codes, listing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fs/device_file.h"
#include "platform/fs/device_fs.h"
#include "platform/fs/device_path.h"
#include "platform/fs/fs_fault.h"
#include "platform/fs/staged_file.h"
#include "platform/os/program_identity.h"
#include "tests/support/scoped_temp.h"

namespace fs = std::filesystem;
using platform::FsError;

namespace {

std::string ReadHost(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteHost(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

std::string ReadDevice(const std::string& path) {
  platform::DeviceFile file;
  if (file.Open(path, platform::FileOpen::kRead) != FsError::kOk) return "<unopened>";
  std::string text(4096, '\0');
  auto got = file.Read(text.data(), text.size());
  text.resize(got.value);
  return text;
}

FsError WriteDevice(const std::string& path, const std::string& text) {
  platform::DeviceFile file;
  if (FsError e = file.Open(path, platform::FileOpen::kCreateAlways); e != FsError::kOk) return e;
  if (FsError e = file.Write(text.data(), text.size()); e != FsError::kOk) return e;
  return file.Close();
}

// A fresh device root "<tmp>/dev" beside a folder "<tmp>/outside" that no device path may reach.
class DeviceFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Ok());
    base_ = temp_.Path();
    root_ = base_ / "dev";
    outside_ = base_ / "outside";
    fs::create_directories(root_);
    fs::create_directories(outside_);
    WriteHost(outside_ / "secret.txt", "secret");
    env_.Set("KIT_DEVICE_ROOT", root_.string());
  }
  // Everything under <tmp>/outside, to prove that nothing was written there.
  std::string OutsideListing() {
    std::string all;
    for (auto& e : fs::recursive_directory_iterator(outside_))
      all += e.path().string() + "=" + (e.is_regular_file() ? ReadHost(e.path()) : "") + ";";
    return all;
  }
  kit_test::ScopedTempDir temp_{"kit-devfs"};
  kit_test::ScopedEnv env_;
  fs::path base_, root_, outside_;
};

// Containment runs through both walks: openat2's, and the one used where the kernel lacks it
// (which follows no link at all).
class ContainmentTest : public DeviceFsTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    DeviceFsTest::SetUp();
    platform::SetFsFallbacks({.withoutOpenat2 = WithoutOpenat2()});
  }
  void TearDown() override {
    platform::SetFsFallbacks({});
    DeviceFsTest::TearDown();
  }
  bool WithoutOpenat2() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(BothWalks, ContainmentTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Fallback" : "Openat2"; });

TEST_P(ContainmentTest, InvalidAndEscapingPathsFailWithInvalidName) {
  fs::create_directories(root_ / "a");
  const std::string before = OutsideListing();
  const std::string cases[] = {
      "\\..\\outside\\secret.txt",
      "\\a\\..\\..\\outside\\x",
      "\\.\\a",
      "\\a\\.",
      "..",
      "\\a\\..",
      "D:\\a",
      "\\a\\b*",
      "\\a\\b?",
      "\\a\\x\x01y",
      "\\a/b",  // "/" is no separator on the device, and no name may hold it
      "/a",
      "\\" + std::string(256, 'n'),
      "\\a" + std::string(5000, '\\') + std::string(200, 'x') + "\\" + std::string(4000, 'y'),
  };
  for (const auto& path : cases) {
    SCOPED_TRACE(path.substr(0, 60));
    EXPECT_EQ(platform::GetAttributes(path).error, FsError::kInvalidName);
    EXPECT_EQ(WriteDevice(path, "x"), FsError::kInvalidName);
    EXPECT_EQ(platform::MakeFolder(path), FsError::kInvalidName);
    EXPECT_EQ(platform::RemoveFile(path), FsError::kInvalidName);
    EXPECT_EQ(platform::MovePath("\\a", path, true), FsError::kInvalidName);
  }
  EXPECT_EQ(OutsideListing(), before);
  EXPECT_TRUE(fs::is_directory(root_ / "a"));
}

TEST_P(ContainmentTest, LinksAreNotFollowedOutOfTheRoot) {
  fs::create_symlink(outside_, root_ / "out");                  // a folder link planted inside
  fs::create_symlink(outside_ / "secret.txt", root_ / "leak");  // a file link planted inside
  fs::create_symlink("../../outside", root_ / "rel");           // relative, still leads out
  fs::create_directories(root_ / "in");
  WriteHost(root_ / "in" / "data.txt", "inside");
  fs::create_symlink("in/data.txt", root_ / "alias");  // stays inside: followed
  const std::string before = OutsideListing();

  EXPECT_EQ(ReadDevice("\\out\\secret.txt"), "<unopened>");
  EXPECT_EQ(ReadDevice("\\leak"), "<unopened>");
  EXPECT_EQ(ReadDevice("\\rel\\secret.txt"), "<unopened>");
  // A link that stays inside is followed by openat2's walk only.
  EXPECT_EQ(ReadDevice("\\ALIAS"), WithoutOpenat2() ? "<unopened>" : "inside");
  EXPECT_EQ(platform::GetAttributes("\\out\\secret.txt").error, FsError::kInvalidName);
  EXPECT_EQ(WriteDevice("\\out\\new.txt", "x"), FsError::kInvalidName);
  EXPECT_EQ(platform::MakeFolder("\\out\\sub"), FsError::kInvalidName);
  EXPECT_EQ(platform::RemoveFile("\\out\\secret.txt"), FsError::kInvalidName);
  EXPECT_EQ(platform::MovePath("\\in\\data.txt", "\\out\\moved.txt", true), FsError::kInvalidName);
  EXPECT_EQ(platform::CopyFile("\\leak", "\\in\\copy.txt", false), FsError::kInvalidName);
  EXPECT_EQ(platform::ListFolder("\\out").error, FsError::kInvalidName);
  // A file created at a link's name replaces the link; nothing is written where it led.
  EXPECT_EQ(WriteDevice("\\leak", "replaced"), FsError::kOk);
  EXPECT_EQ(ReadHost(root_ / "leak"), "replaced");
  EXPECT_FALSE(fs::is_symlink(root_ / "leak"));

  // Listing shows a link as a file; removing it removes the link, never what it leads to.
  auto listing = platform::ListFolder("\\");
  ASSERT_TRUE(listing.ok());
  for (const auto& e : listing.value) {
    if (e.name == "out") {
      EXPECT_EQ(e.attributes & platform::kAttributeDirectory, 0u);
    }
  }
  EXPECT_EQ(platform::RemoveFile("\\out"), FsError::kOk);
  EXPECT_EQ(platform::RemoveFile("\\leak"), FsError::kOk);
  EXPECT_EQ(OutsideListing(), before);
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "out")));
}

TEST_F(DeviceFsTest, NamesMatchInAnyCaseAndNewNamesKeepTheirCase) {
  ASSERT_EQ(platform::MakeFolder("\\FlashDisk"), FsError::kOk);
  ASSERT_EQ(platform::MakeFolder("\\flashdisk\\App"), FsError::kOk);
  ASSERT_EQ(WriteDevice("\\FLASHDISK\\app\\New.TXT", "one"), FsError::kOk);
  EXPECT_TRUE(fs::is_regular_file(root_ / "FlashDisk" / "App" / "New.TXT"));
  EXPECT_EQ(ReadDevice("\\flashdisk\\APP\\new.txt"), "one");
  EXPECT_EQ(platform::GetAttributes("\\FLASHDISK\\APP").value, platform::kAttributeDirectory);

  // Truncating keeps the stored name; a replacing move leaves the new case only.
  ASSERT_EQ(WriteDevice("\\flashdisk\\app\\new.txt", "two"), FsError::kOk);
  EXPECT_EQ(ReadHost(root_ / "FlashDisk" / "App" / "New.TXT"), "two");
  ASSERT_EQ(WriteDevice("\\flashdisk\\app\\staged", "three"), FsError::kOk);
  ASSERT_EQ(platform::MovePath("\\flashdisk\\app\\staged", "\\flashdisk\\app\\new.txt", true),
            FsError::kOk);
  auto names = platform::ListFolder("\\FlashDisk\\App");
  ASSERT_TRUE(names.ok());
  ASSERT_EQ(names.value.size(), 1u);
  EXPECT_EQ(names.value[0].name, "new.txt");
  EXPECT_EQ(ReadDevice("\\FlashDisk\\App\\NEW.TXT"), "three");

  // A name added on the host after the folder was looked at is still found in another case.
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(WriteDevice("\\flashdisk\\app\\f" + std::to_string(i), ""), FsError::kOk);
  WriteHost(root_ / "FlashDisk" / "App" / "Host.Bin", "host");
  EXPECT_EQ(ReadDevice("\\flashdisk\\app\\HOST.BIN"), "host");
  // The index answers for absent names: one made on the host in its exact case, a folder or a
  // read-only file, is not taken for absent.
  ASSERT_EQ(platform::GetAttributes("\\flashdisk\\app\\exact.bin").error, FsError::kFileNotFound);
  WriteHost(root_ / "FlashDisk" / "App" / "exact.bin", "exact");
  EXPECT_EQ(ReadDevice("\\flashdisk\\app\\exact.bin"), "exact");
  fs::create_directories(root_ / "FlashDisk" / "App" / "sub");
  EXPECT_EQ(platform::GetAttributes("\\flashdisk\\app\\sub").value, platform::kAttributeDirectory);
  platform::DeviceFolder folder;
  ASSERT_EQ(folder.Open("\\flashdisk\\app"), FsError::kOk);
  EXPECT_EQ(folder.CheckReplaceable("sub"), FsError::kAccessDenied);
  WriteHost(root_ / "FlashDisk" / "App" / "ro.bin", "ro");
  fs::permissions(root_ / "FlashDisk" / "App" / "ro.bin", fs::perms::owner_write,
                  fs::perm_options::remove);
  EXPECT_EQ(folder.CheckReplaceable("ro.bin"), FsError::kAccessDenied);
}

// A replace under a name stored in other cases (one from the device, more from a host or a
// process ended half-way through an earlier replace) leaves one file, the new one, under the new
// name's case, which every spelling of the name then finds.
TEST_F(DeviceFsTest, AReplaceLeavesOneFileUnderTheNewCase) {
  struct Case {
    const char* what;
    std::vector<std::string> before;  // names in the folder, each holding "old <name>"
  } cases[] = {
      {"the same case", {"f089.bin"}},
      {"another case", {"F089.BIN"}},
      {"a twin left beside the new case", {"F089.BIN", "f089.bin"}},
      {"twins in three cases", {"F089.BIN", "F089.bin", "f089.bin"}},
      {"twins, none in the new case", {"F089.BIN", "f089.BIN"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "d");
    fs::create_directories(root_ / "d");
    for (const auto& name : c.before) WriteHost(root_ / "d" / name, "old " + name);
    WriteHost(root_ / "d" / "other.txt", "other");
    ASSERT_EQ(platform::GetAttributes("\\d\\F089.Bin").error, FsError::kOk);  // indexed now
    ASSERT_EQ(WriteDevice("\\d\\staged", "new"), FsError::kOk);
    EXPECT_EQ(platform::MovePath("\\d\\staged", "\\d\\f089.bin", true), FsError::kOk);
    std::string names;
    for (const auto& entry : platform::ListFolder("\\d").value) names += entry.name + ";";
    EXPECT_EQ(names, "f089.bin;other.txt;");
    for (const char* spelling : {"\\d\\f089.bin", "\\d\\F089.BIN", "\\d\\F089.bin"})
      EXPECT_EQ(ReadDevice(spelling), "new") << spelling;
  }
}

TEST_F(DeviceFsTest, ErrorCodes) {
  fs::create_directories(root_ / "dir" / "sub");
  WriteHost(root_ / "dir" / "file.txt", "x");
  struct Case {
    const char* what;
    FsError got;
    FsError want;
  } cases[] = {
      {"missing file", platform::GetAttributes("\\dir\\none").error, FsError::kFileNotFound},
      {"missing folder", platform::GetAttributes("\\none\\x").error, FsError::kPathNotFound},
      {"file as folder", platform::GetAttributes("\\dir\\file.txt\\x").error,
       FsError::kPathNotFound},
      {"open missing", WriteDevice("\\none\\x", "x"), FsError::kPathNotFound},
      {"folder exists", platform::MakeFolder("\\DIR\\SUB"), FsError::kAlreadyExists},
      {"folder not empty", platform::RemoveFolder("\\dir"), FsError::kDirNotEmpty},
      {"remove folder as file", platform::RemoveFile("\\dir\\sub"), FsError::kAccessDenied},
      {"remove file as folder", platform::RemoveFolder("\\dir\\file.txt"), FsError::kDirectoryName},
      {"remove the root", platform::RemoveFolder("\\"), FsError::kAccessDenied},
      {"move onto a taken name", platform::MovePath("\\dir\\sub", "\\dir\\FILE.TXT", false),
       FsError::kAlreadyExists},
      {"move a missing file", platform::MovePath("\\dir\\none", "\\dir\\x", true),
       FsError::kFileNotFound},
      {"copy onto a taken name", platform::CopyFile("\\dir\\file.txt", "\\dir\\File.txt", true),
       FsError::kFileExists},
      {"list a missing folder", platform::ListFolder("\\none").error, FsError::kPathNotFound},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

  platform::DeviceFile file;
  EXPECT_EQ(file.Open("\\dir\\FILE.txt", platform::FileOpen::kCreateNew), FsError::kFileExists);
  EXPECT_EQ(file.Open("\\dir\\sub", platform::FileOpen::kRead), FsError::kAccessDenied);
  EXPECT_EQ(file.Open("\\dir\\none", platform::FileOpen::kWrite), FsError::kFileNotFound);

  env_.Set("KIT_DEVICE_ROOT", (base_ / "no-such-root").string());
  EXPECT_EQ(platform::GetAttributes("\\dir").error, FsError::kNotReady);
}

// The device neither deletes nor overwrites a read-only file; the attribute is checked, so a
// process running as root is refused too.
TEST_F(DeviceFsTest, ReadOnlyFilesAreNeitherDeletedNorReplaced) {
  fs::create_directories(root_ / "d");
  WriteHost(root_ / "d" / "ro.txt", "kept");
  WriteHost(root_ / "d" / "new.txt", "new");
  fs::permissions(root_ / "d" / "ro.txt", fs::perms::owner_read);
  EXPECT_EQ(platform::GetAttributes("\\d\\RO.TXT").value,
            platform::kAttributeArchive | platform::kAttributeReadOnly);
  EXPECT_EQ(platform::RemoveFile("\\d\\ro.txt"), FsError::kAccessDenied);
  EXPECT_EQ(WriteDevice("\\d\\ro.txt", "x"), FsError::kAccessDenied);
  EXPECT_EQ(platform::MovePath("\\d\\new.txt", "\\d\\ro.txt", true), FsError::kAccessDenied);
  EXPECT_EQ(platform::CopyFile("\\d\\new.txt", "\\d\\ro.txt", false), FsError::kAccessDenied);
  platform::DeviceFile file;
  EXPECT_EQ(file.Open("\\d\\ro.txt", platform::FileOpen::kReadWrite), FsError::kAccessDenied);
  EXPECT_EQ(ReadDevice("\\d\\ro.txt"), "kept");
  EXPECT_EQ(ReadHost(root_ / "d" / "new.txt"), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "d"), fs::directory_iterator()), 2);
}

TEST_F(DeviceFsTest, ListingSkipsDotsAndMatchesPatterns) {
  fs::create_directories(root_ / "kit" / "Folder");
  WriteHost(root_ / "kit" / "a.TXT", "12345");
  WriteHost(root_ / "kit" / "noext", "");
  auto all = platform::FindEntries("\\KIT\\*.*");
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all.value.size(), 3u);
  EXPECT_EQ(all.value[0].name, "Folder");
  EXPECT_EQ(all.value[0].attributes, platform::kAttributeDirectory);
  EXPECT_EQ(all.value[1].name, "a.TXT");
  EXPECT_EQ(all.value[1].size, 5u);
  auto txt = platform::FindEntries("\\kit\\*.txt");
  ASSERT_TRUE(txt.ok());
  ASSERT_EQ(txt.value.size(), 1u);
  EXPECT_TRUE(platform::NameMatchesPattern("noext", "*.*"));
  EXPECT_TRUE(platform::NameMatchesPattern("Sabrel_noauto.exe", "s?brel*.EXE"));
  EXPECT_FALSE(platform::NameMatchesPattern("a.bin", "*.txt"));
}

TEST_F(DeviceFsTest, HostAndDevicePathsMapBothWays) {
  fs::create_directories(root_ / "Storage Card");
  EXPECT_EQ(platform::HostToDevicePath((root_ / "Storage Card" / "ZK").string()),
            "\\Storage Card\\ZK");
  EXPECT_EQ(platform::HostToDevicePath(root_.string()), "\\");
  EXPECT_FALSE(platform::HostToDevicePath((outside_ / "secret.txt").string()));
  EXPECT_EQ(platform::DeviceToHostPath("\\storage card\\ZK"),
            (root_ / "Storage Card" / "ZK").string());
}

// A new file's name is resolved before the file is written and used when it is linked in. What
// appeared under that name meanwhile, in any case, is replaced, never doubled.
TEST_F(DeviceFsTest, StagedFileCommittedUnderANameResolvedBefore) {
  struct Case {
    const char* what;
    const char* appearing;  // made on the host while the file is written ("" none)
    const char* expected;   // the folder's listing after the commit
  };
  const Case cases[] = {
      {"still absent", "", "new.TXT=new;"},
      {"the same name", "new.TXT", "new.TXT=new;"},
      {"another case", "NEW.txt", "new.TXT=new;"},  // replaced, as a rename over it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "f");
    fs::create_directories(root_ / "f");
    WriteHost(root_ / "f" / "other", "x");
    platform::DeviceFolder folder;
    ASSERT_EQ(folder.Open("\\f"), FsError::kOk);
    platform::ResolvedPath target;
    ASSERT_EQ(folder.CheckReplaceable("new.TXT", &target), FsError::kOk);
    platform::StagedFile staged;
    ASSERT_EQ(staged.Create(folder), FsError::kOk);
    ASSERT_EQ(staged.file().Write("new", 3), FsError::kOk);
    if (*c.appearing) WriteHost(root_ / "f" / c.appearing, "old");
    ASSERT_EQ(staged.Commit(target), FsError::kOk);
    std::string listing;
    for (const auto& e : fs::directory_iterator(root_ / "f")) {
      if (e.path().filename() != "other")
        listing += e.path().filename().string() + "=" + ReadHost(e.path()) + ";";
    }
    EXPECT_EQ(listing, c.expected);
  }
}

TEST_F(DeviceFsTest, InjectedWriteFaultLeavesTheOldTarget) {
  WriteHost(root_ / "Install-OS.ini", "new settings");
  WriteHost(root_ / "Install.ini", "old settings");
  {
    platform::ScopedFsFault fault([](platform::FsOp op, std::string_view) {
      return op == platform::FsOp::kWrite ? FsError::kDiskFull : FsError::kOk;
    });
    EXPECT_EQ(platform::CopyFile("\\install-os.ini", "\\install.ini", false), FsError::kDiskFull);
  }
  EXPECT_EQ(ReadHost(root_ / "Install.ini"), "old settings");
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 2);
  EXPECT_EQ(platform::CopyFile("\\install-os.ini", "\\install.ini", false), FsError::kOk);
  EXPECT_EQ(ReadHost(root_ / "Install.ini"), "new settings");
}

TEST(DeviceFsHostMode, WithoutDeviceRootPathsAreHostPaths) {
  kit_test::ScopedEnv noRoot("KIT_DEVICE_ROOT", std::nullopt);
  kit_test::ScopedTempDir temp("kit-hostfs");
  ASSERT_TRUE(temp.Ok());
  const fs::path& dir = temp.Path();
  std::string devicePath = dir.string() + "\\sub";
  EXPECT_EQ(platform::MakeFolder(devicePath), FsError::kOk);
  EXPECT_EQ(WriteDevice(dir.string() + "/sub/mcurom.bin", "fw"), FsError::kOk);
  EXPECT_EQ(ReadHost(dir / "sub" / "mcurom.bin"), "fw");
  EXPECT_EQ(platform::GetAttributes(dir.string() + "/sub/MCUROM.BIN").error,
            FsError::kFileNotFound);
}

}  // namespace

namespace {

TEST_F(DeviceFsTest, ProgramIdentityIsTheHostPathOutsideTheRoot) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(platform::ProgramPath(), self);
  EXPECT_EQ(platform::ProgramCaption(), "test_platform");
  // The same executable seen through a root that holds it gives its device path.
  env_.Set("KIT_DEVICE_ROOT", fs::path(self).parent_path().string());
  EXPECT_EQ(platform::ProgramPath(), "\\test_platform");
}

}  // namespace
