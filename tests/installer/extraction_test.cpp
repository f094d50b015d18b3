// The walk over the manifest and each entry's action on a temporary device root.
#include "installer/package_extractor.h"

#include <sys/wait.h>

#include <cstdio>

#include "install_fixture.h"
#include "installer/manifest_reader.h"
#include "platform/fs/device_fs.h"
#include "platform/fs/fs_fault.h"
#include "tests/support/captured_stderr.h"

namespace installer_test {
namespace {

class ExtractTest : public InstallTest {
 protected:
  // Builds the package from `entries`, reads it and walks it; returns ProcessManifest's verdict.
  bool Install(const std::string& entries, int total = 0) {
    WritePackage(builder_.Build(Manifest(entries, total)));
    EXPECT_TRUE(installer::ReadManifest(state_));
    return installer::ProcessManifest(state_);
  }
  PackageBuilder builder_;
};

TEST_F(ExtractTest, TheFourActions) {
  WriteHost(root_ / "FlashDisk" / "Old.txt", "old");
  WriteHost(root_ / "FlashDisk" / "Tree" / "a" / "f.txt", "f");
  const std::string entries =
      Entry("d:\\ROOT\\flashdisk\\old.TXT", 1, 1) +   // remove a file (any case)
      Entry("d:\\ROOT\\flashdisk\\gone.txt", 1, 1) +  // remove a missing file: nothing
      Entry("d:\\ROOT\\FlashDisk\\App\\Data\\X.bin", 1, 0, builder_.Add("payload")) +
      Entry("d:\\ROOT\\flashdisk\\TREE", 0, 1) +     // remove a folder tree
      Entry("d:\\ROOT\\FlashDisk\\NewDir\\", 0, 0);  // create a folder chain
  EXPECT_TRUE(Install(entries, 5));
  EXPECT_EQ(Tree(root_),
            "FlashDisk/;FlashDisk/App/;FlashDisk/App/Data/;FlashDisk/App/Data/x.bin=payload;"
            "FlashDisk/NewDir/;");
  EXPECT_EQ(state_.processedEntries, 5);
  EXPECT_EQ(state_.totalEntries, 5);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ExtractTest, OnlyFileEntriesOfRqGroupsAreHandledAndCounted) {
  const std::string manifest =
      "<ZK><TOTAL TOTAL=\"9\"/>"
      "<G NAME=\"rq\">" +
      Entry("\\lower", 0, 0) +
      "</G>"
      "<G NAME=\"RQ\">" +
      Entry("\\a1", 0, 0) +
      "<E CLASS=\"file\" FILE_PATH=\"\\lowerclass\" FILE_FLAG=\"0\"/>"
      "<E CLASS=\"DIR\" FILE_PATH=\"\\dir\" FILE_FLAG=\"0\"/>" +
      Entry("\\a2", 0, 0) +
      "</G>"
      "<G NAME=\"X\">" +
      Entry("\\x", 0, 0) +
      "</G>"
      "<G NAME=\"RQ\">" +
      Entry("\\a3", 0, 0) + "</G></ZK>";
  WritePackage(builder_.Build(manifest));
  ASSERT_TRUE(installer::ReadManifest(state_));
  EXPECT_TRUE(installer::ProcessManifest(state_));
  EXPECT_EQ(state_.processedEntries, 3);
  EXPECT_EQ(state_.totalEntries, 9);
  EXPECT_EQ(Tree(root_), "a1/;a2/;a3/;");
}

TEST_F(ExtractTest, FstdDllIsKeptAsFstd688AndWrittenInLowerCase) {
  WriteHost(root_ / "FlashDisk" / "FBoot" / "FSTD.DLL", "old dll");
  WriteHost(root_ / "FlashDisk" / "FBoot" / "Fstd.688", "older backup");
  EXPECT_TRUE(
      Install(Entry("d:\\ROOT\\FLASHDISK\\FBoot\\Fstd.Dll", 1, 0, builder_.Add("new dll"))));
  EXPECT_EQ(Tree(root_ / "FlashDisk" / "FBoot"), "fstd.688=old dll;fstd.dll=new dll;");
}

// The device moves a read-only driver aside (a move ignores the attribute) and writes the new one
// as a fresh file; the copy made instead keeps the attribute, and the new driver still lands.
TEST_F(ExtractTest, ReadOnlyFstdDllIsKeptAsFstd688AndReplaced) {
  const fs::path boot = root_ / "FlashDisk" / "FBoot";
  struct Case {
    const char* what;
    const char* storedAs;
  } cases[] = {{"stored in lower case", "fstd.dll"}, {"stored in another case", "FSTD.DLL"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(boot);
    WriteHost(boot / c.storedAs, "old dll");
    fs::permissions(boot / c.storedAs, fs::perms::owner_read | fs::perms::group_read);
    messages_.clear();
    EXPECT_TRUE(Install(Entry("\\FlashDisk\\FBoot\\fstd.dll", 1, 0, builder_.Add("new dll"))));
    EXPECT_TRUE(messages_.empty()) << messages_[0];
    EXPECT_EQ(Tree(boot), "fstd.688=old dll;fstd.dll=new dll;");
    EXPECT_EQ(fs::status(boot / "fstd.688").permissions() & fs::perms::owner_write,
              fs::perms::none);
    EXPECT_NE(fs::status(boot / "fstd.dll").permissions() & fs::perms::owner_write,
              fs::perms::none);
  }
}

TEST_F(ExtractTest, SimsunBackupIsCountedButNeverWritten) {
  EXPECT_TRUE(
      Install(Entry("d:\\ROOT\\FlashDisk\\Windows\\SIMSUN_BAK.TTC", 1, 0, builder_.Add("font"))));
  EXPECT_EQ(Tree(root_), "FlashDisk/;FlashDisk/Windows/;");
  EXPECT_EQ(state_.processedEntries, 1);
}

TEST_F(ExtractTest, SumMismatchIsReportedWithItsNumbersAndTheFileStays) {
  const std::string content = "abcdefgh";  // words 0x64636261 + 0x68676665
  const std::string entry =
      "<FILE CLASS=\"FILE\" FILE_PATH=\"\\FlashDisk\\Sum.bin\" FILE_FLAG=\"1\" "
      "LEN=\"8\" OFFSET=\"0\" HJY=\"1234abcd\"/>\n";
  builder_.Add(content);
  EXPECT_FALSE(Install(entry + Entry("\\flashdisk\\after", 0, 0)));
  const std::string manifest = Manifest(entry + Entry("\\flashdisk\\after", 0, 0));
  char detail[160];
  std::snprintf(detail, sizeof detail,
                "::HJY_First=%x,HJY=%x,HJY_2=%x  ,len=8,offset=0,baseoffset=%zu", 0xCCCAC8C6u,
                0xCCCAC8C6u, 0x1234ABCDu, manifest.size() + 2017);
  EXPECT_EQ(messages_, std::vector<std::string>{"\\flashdisk\\sum.bin ---CHECKSUM ERROR:54096::" +
                                                std::string(detail)});
  EXPECT_EQ(ReadHost(root_ / "FlashDisk" / "sum.bin"), content);
  EXPECT_TRUE(fs::is_directory(root_ / "FlashDisk" / "after"));  // the walk went on
  EXPECT_EQ(state_.processedEntries, 2);
}

TEST_F(ExtractTest, EmptyFileWithEmptyOrZeroSum) {
  EXPECT_TRUE(Install(Entry("\\f\\empty1", 1, 0, "LEN=\"0\" OFFSET=\"0\" HJY=\"\"") +
                      Entry("\\f\\empty2", 1, 0, "LEN=\"0\" OFFSET=\"0\" HJY=\"0\"")));
  EXPECT_EQ(Tree(root_), "f/;f/empty1=;f/empty2=;");
}

// Mended: a failed read, write or read-back leaves the old file as it was, and no staged file
// behind, whether the file system makes unnamed files or not.
TEST_F(ExtractTest, AFailingEntryLeavesTheOldFile) {
  WriteHost(root_ / "flashdisk" / "keep.bin", "old content");
  const std::string entry =
      Entry("\\flashdisk\\keep.bin", 1, 0, builder_.Add(std::string(200000, 'n')));
  struct Case {
    const char* what;
    platform::FsOp op;
    const char* path;  // the fault strikes calls on paths that contain this
    const char* message;
  } cases[] = {
      {"package read fails", platform::FsOp::kRead, "ZK",
       "\\flashdisk\\keep.bin688: package not read !error: code=30 "},
      {"write fails", platform::FsOp::kWrite, ".tmp",
       "\\flashdisk\\keep.bin688: file not written !error: code=112 "},
      {"package cannot be opened", platform::FsOp::kOpen, "ZK",
       "688: file not open !error: sdrwerwef7870 "},
      {"target cannot be replaced", platform::FsOp::kMove, ".tmp",
       "\\flashdisk\\keep.bin688: file not open !error: sdrwerwef7870 "},
      {"read-back fails", platform::FsOp::kRead, ".tmp",
       "\\flashdisk\\keep.bin688: file not open !error: sdrwerwef7870 "},
  };
  WritePackage(builder_.Build(Manifest(entry)));
  for (const bool named : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (named ? ", staged under a name" : ", staged unnamed"));
      platform::ScopedFsFallbacks staging({.withoutUnnamedFiles = named});
      messages_.clear();
      installer::InstallState state;
      state.packagePath = state_.packagePath;
      ASSERT_TRUE(installer::ReadManifest(state));
      int calls = 0;
      {
        platform::ScopedFsFault fault([&](platform::FsOp op, std::string_view path) {
          if (op != c.op || path.find(c.path) == std::string_view::npos)
            return platform::FsError::kOk;
          ++calls;
          return op == platform::FsOp::kRead    ? platform::FsError::kReadFault
                 : op == platform::FsOp::kWrite ? platform::FsError::kDiskFull
                                                : platform::FsError::kAccessDenied;
        });
        EXPECT_FALSE(installer::ProcessManifest(state));
      }
      EXPECT_GT(calls, 0);
      EXPECT_EQ(messages_, std::vector<std::string>{c.message});
      EXPECT_EQ(Tree(root_), "flashdisk/;flashdisk/keep.bin=old content;");
    }
}

// A new target is linked in under its own name; a failing commit leaves neither it nor a
// staged file, and a target of another case is replaced, not doubled.
TEST_F(ExtractTest, NewTargetsAndTheirFailingCommit) {
  fs::create_directories(root_ / "flashdisk");
  WriteHost(root_ / "flashdisk" / "OTHER.BIN", "old");
  const std::string entries = Entry("\\flashdisk\\new.bin", 1, 0, builder_.Add("new")) +
                              Entry("\\flashdisk\\other.bin", 1, 0, builder_.Add("other"));
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "staged under a name" : "staged unnamed");
    platform::ScopedFsFallbacks staging({.withoutUnnamedFiles = named});
    messages_.clear();
    {
      platform::ScopedFsFault fault([](platform::FsOp op, std::string_view) {
        return op == platform::FsOp::kMove ? platform::FsError::kAccessDenied
                                           : platform::FsError::kOk;
      });
      EXPECT_FALSE(Install(entries));
    }
    EXPECT_EQ(messages_.size(), 2u);
    EXPECT_EQ(Tree(root_), "flashdisk/;flashdisk/OTHER.BIN=old;");
    messages_.clear();
    EXPECT_TRUE(Install(entries));
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(Tree(root_), "flashdisk/;flashdisk/new.bin=new;flashdisk/other.bin=other;");
    fs::remove(root_ / "flashdisk" / "new.bin");
    fs::rename(root_ / "flashdisk" / "other.bin", root_ / "flashdisk" / "OTHER.BIN");
    WriteHost(root_ / "flashdisk" / "OTHER.BIN", "old");
  }
}

// A walk keeps folders and the package open from entry to entry; what an entry removes or
// replaces must be seen by the entries after it, exactly as without that.
TEST_F(ExtractTest, LaterEntriesSeeWhatEarlierEntriesRemoved) {
  const std::string entries =
      Entry("\\f\\a\\x.bin", 1, 0, builder_.Add("x")) +  // \f\a known to exist
      Entry("\\f\\a", 0, 1) +                            // and removed again
      Entry("\\f\\a\\y.bin", 1, 0, builder_.Add("y"));   // so the chain is made anew
  EXPECT_TRUE(Install(entries));
  EXPECT_EQ(Tree(root_), "f/;f/a/;f/a/y.bin=y;");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ExtractTest, AFileReplacingALinkEndsThePathThroughIt) {
  fs::create_directories(root_ / "f" / "real");
  fs::create_directory_symlink("real", root_ / "f" / "link");
  const std::string entries =
      Entry("\\f\\link\\a.bin", 1, 0, builder_.Add("a")) +  // through the link
      Entry("\\f\\link", 1, 0, builder_.Add("file")) +      // the link becomes a file
      Entry("\\f\\link\\b.bin", 1, 0, builder_.Add("b"));   // no folder there any more
  EXPECT_FALSE(Install(entries));
  EXPECT_EQ(Tree(root_), "f/;f/link=file;f/real/;f/real/a.bin=a;");
  EXPECT_EQ(messages_,
            std::vector<std::string>{"\\f\\link\\b.bin688: file not open !error: sdrwerwef7870 "});
}

TEST_F(ExtractTest, AnEntryReplacingThePackageIsReadFromByTheNextEntries) {
  const std::string entries =
      Entry("\\Storage Card\\DIREVEVIVOVE\\ZK", 1, 0, builder_.Add("12345")) +
      Entry("\\f\\after.bin", 1, 0, builder_.Add("after"));
  EXPECT_FALSE(Install(entries));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("\\f\\after.bin688: package too short !error: "), std::string::npos);
  EXPECT_NE(messages_[0].find(",size=5 "), std::string::npos);
  EXPECT_EQ(ReadHost(root_ / "Storage Card" / "DIREVEVIVOVE" / "zk"),
            "12345");  // the new name's case
}

// Mended: content beyond the package's end is never written; the old file stays.
TEST_F(ExtractTest, PackageShorterThanTheEntry) {
  WriteHost(root_ / "flashdisk" / "keep.bin", "old content");
  builder_.Add("12345");
  const std::string entries =
      Entry("\\flashdisk\\keep.bin", 1, 0, "LEN=\"6\" OFFSET=\"0\" HJY=\"0\"") +
      Entry("\\flashdisk\\far.bin", 1, 0, "LEN=\"1\" OFFSET=\"2000000000\"") +
      Entry("\\flashdisk\\neg.bin", 1, 0, "LEN=\"-1\" OFFSET=\"0\"");
  EXPECT_FALSE(Install(entries));
  const int base = state_.baseoffset;
  const long long size =
      static_cast<long long>(fs::file_size(root_ / "Storage Card" / "DIREVEVIVOVE" / "ZK"));
  auto message = [&](const char* path, int len, int offset) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "%s688: package too short !error: len=%d,offset=%d,baseoffset=%d,size=%lld ",
                  path, len, offset, base, size);
    return std::string(text);
  };
  EXPECT_EQ(messages_, (std::vector<std::string>{message("\\flashdisk\\keep.bin", 6, 0),
                                                 message("\\flashdisk\\far.bin", 1, 2000000000)}));
  EXPECT_EQ(Tree(root_), "flashdisk/;flashdisk/keep.bin=old content;");
  EXPECT_EQ(state_.processedEntries, 3);
}

// LEN 0 reads nothing, so wherever OFFSET points the file is made empty, with sum 0.
TEST_F(ExtractTest, EmptyFileWhereverOffsetPoints) {
  WriteHost(root_ / "f" / "old", "old content");
  EXPECT_TRUE(Install(Entry("\\f\\far", 1, 0, "LEN=\"0\" OFFSET=\"2000000000\" HJY=\"0\"") +
                      Entry("\\f\\negative", 1, 0, "LEN=\"0\" OFFSET=\"-100000\"") +
                      Entry("\\f\\old", 1, 0, "LEN=\"0\" OFFSET=\"-2147483648\"")));
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(Tree(root_), "f/;f/far=;f/negative=;f/old=;");
}

// A target the device could not create fails before its trace line, as on the device, and
// leaves what was there: a folder of that name, a read-only file, a name holding "/".
TEST_F(ExtractTest, TargetsThatCannotBeCreatedFailBeforeTheirTrace) {
  fs::create_directories(root_ / "f" / "folder" / "inside");
  WriteHost(root_ / "f" / "locked.bin", "locked");
  fs::permissions(root_ / "f" / "locked.bin", fs::perms::owner_read | fs::perms::group_read);
  WriteHost(root_ / "dd" / "old.txt", "old");
  const std::string entries = Entry("\\f\\Folder", 1, 0, builder_.Add("x")) +
                              Entry("\\f\\LOCKED.bin", 1, 0, builder_.Add("y")) +
                              Entry("\\f\\locked.bin", 1, 1) +  // nor deleted, silently
                              Entry("\\dd/new.txt", 1, 0, builder_.Add("z")) +
                              Entry("\\dd/old.txt", 1, 1) +  // "/" is no separator here either
                              Entry("\\f\\good.bin", 1, 0, builder_.Add("good"));
  kit_test::CapturedStderr trace;
  EXPECT_FALSE(Install(entries));
  const std::string traced = trace.Text();
  const std::string notOpen = "688: file not open !error: sdrwerwef7870 ";
  EXPECT_EQ(messages_,
            (std::vector<std::string>{"\\f\\folder" + notOpen, "\\f\\locked.bin" + notOpen,
                                      "\\dd/new.txt" + notOpen}));
  EXPECT_EQ(traced.find(" file name is \\f\\folder "), std::string::npos) << traced;
  EXPECT_EQ(traced.find(" file name is \\f\\locked.bin "), std::string::npos) << traced;
  EXPECT_EQ(traced.find(" file name is \\dd/new.txt "), std::string::npos) << traced;
  EXPECT_NE(traced.find(" file name is \\f\\good.bin \r\n"), std::string::npos) << traced;
  EXPECT_EQ(Tree(root_),
            "dd/;dd/old.txt=old;f/;f/folder/;f/folder/inside/;f/good.bin=good;"
            "f/locked.bin=locked;");
  EXPECT_EQ(fs::status(root_ / "f" / "locked.bin").permissions() & fs::perms::owner_write,
            fs::perms::none);
  EXPECT_EQ(state_.processedEntries, 6);
}

// Names beyond ASCII match in any case and are written lower-cased, as the device does.
TEST_F(ExtractTest, CaseBeyondAscii) {
  WriteHost(root_ / "Ωmega" / "ДОМ.TXT", "old");
  WriteHost(root_ / "Ωmega" / "Straße.TXT", "to delete");
  const std::string entries = Entry("\\X\\Ä.TXT", 1, 0, builder_.Add("a")) +
                              Entry("\\ωMEGA\\дом.Txt", 1, 0, builder_.Add("new")) +
                              Entry("\\ΩMEGA\\STRASSE.txt", 1, 1) +  // ß has no upper case
                              Entry("\\ωmega\\straße.txt", 1, 1);
  EXPECT_TRUE(Install(entries));
  EXPECT_EQ(Tree(root_), "X/;X/ä.txt=a;Ωmega/;Ωmega/дом.txt=new;");
}

// The device root's tree is every file on the device, this package included: such an entry is
// refused and the walk goes on.
TEST_F(ExtractTest, TheDeviceRootIsNeverDeletedAsATree) {
  WriteHost(root_ / "f" / "keep.txt", "keep");
  fs::create_directory_symlink("..", root_ / "f" / "top");  // the root again
  const std::string entries = Entry("", 0, 1) + Entry("d:\\ROOT\\", 0, 1) +
                              Entry("\\f\\top", 0, 1) + Entry("\\f\\made", 0, 0);
  EXPECT_FALSE(Install(entries));
  EXPECT_EQ(messages_,
            (std::vector<std::string>{"688: folder not deleted !error: device root ",
                                      "\\688: folder not deleted !error: device root ",
                                      "\\f\\top688: folder not deleted !error: device root "}));
  EXPECT_TRUE(fs::is_symlink(root_ / "f" / "top"));
  fs::remove(root_ / "f" / "top");
  EXPECT_EQ(Tree(root_), "f/;f/keep.txt=keep;f/made/;");
  EXPECT_TRUE(fs::exists(root_ / "Storage Card" / "DIREVEVIVOVE" / "ZK"));
  EXPECT_EQ(state_.processedEntries, 4);
}

// A staged file left by a process that was killed is removed by the next install into that
// folder; those of running processes are theirs.
TEST_F(ExtractTest, StaleStagedFilesOfDeadProcessesAreRemoved) {
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const std::string deadName = ".~kit" + std::to_string(dead) + "-7.tmp";
  const std::string liveName = ".~kit1-7.tmp";  // init runs as long as the machine
  const std::string ownName = ".~kit" + std::to_string(::getpid()) + "-999999.tmp";
  for (const auto& name : {deadName, liveName, ownName}) WriteHost(root_ / "f" / name, "part");
  WriteHost(root_ / "f" / "not.~kit.tmp", "other");
  EXPECT_TRUE(Install(Entry("\\f\\new.bin", 1, 0, builder_.Add("new"))));
  EXPECT_EQ(Tree(root_), "f/;f/" + liveName + "=part;f/" + ownName + "=part;f/new.bin=new;" +
                             "f/not.~kit.tmp=other;");

  // A folder that was clean when this process last listed it is looked at again.
  EXPECT_TRUE(Install(Entry("\\g\\one.bin", 1, 0, builder_.Add("1"))));
  WriteHost(root_ / "g" / deadName, "part");
  EXPECT_TRUE(Install(Entry("\\g\\2", 1, 0, builder_.Add("2"))));
  EXPECT_FALSE(fs::exists(root_ / "g" / deadName));

  // A copy (the card's "Install.ini") cleans up after copies killed half-way alike.
  WriteHost(root_ / "f" / deadName, "part");
  ASSERT_EQ(platform::CopyFile("\\f\\new.bin", "\\f\\copy.bin", false), platform::FsError::kOk);
  EXPECT_FALSE(fs::exists(root_ / "f" / deadName));
  EXPECT_TRUE(fs::exists(root_ / "f" / liveName));
}

// Mended: a file below a one-letter folder installs.
TEST_F(ExtractTest, OneLetterFolders) {
  EXPECT_TRUE(
      Install(Entry("\\flashdisk\\a\\b.txt", 1, 0, builder_.Add("b")) + Entry("\\x\\y", 0, 0)));
  EXPECT_EQ(Tree(root_), "flashdisk/;flashdisk/a/;flashdisk/a/b.txt=b;x/;x/y/;");
}

// Mended: ProcessManifest tells whether every entry succeeded.
TEST_F(ExtractTest, ProcessManifestReportsAFailedEntry) {
  EXPECT_TRUE(Install(Entry("\\ok", 0, 0)));
  installer::InstallState state;
  state.packagePath = state_.packagePath;
  WriteHost(root_ / "file", "a file where a folder should be");
  WritePackage(PackageBuilder().Build(Manifest(Entry("\\file\\sub", 0, 0) + Entry("\\ok2", 0, 0))));
  ASSERT_TRUE(installer::ReadManifest(state));
  EXPECT_FALSE(installer::ProcessManifest(state));
  EXPECT_EQ(state.processedEntries, 2);
}

// No entry reaches outside the device root; each such entry fails like a missing path and the
// walk goes on.
TEST_F(ExtractTest, EntriesCannotReachOutsideTheRoot) {
  fs::create_directories(root_ / "flashdisk");
  fs::create_symlink(outside_, root_ / "flashdisk" / "link");
  const std::string longName(300, 'l');
  const std::string bad[] = {
      "\\flashdisk\\..\\..\\outside\\evil.txt",
      "d:\\ROOT\\..\\outside\\evil.txt",
      "D:\\outside\\evil.txt",
      "\\flashdisk\\link\\evil.txt",
      "\\flashdisk\\link\\secret.txt",
      "\\flashdisk\\" + longName + "\\evil.txt",
  };
  std::string entries;
  for (const auto& path : bad) entries += Entry(path, 1, 0, builder_.Add("evil"));
  entries += Entry("\\..\\outside\\secret.txt", 1, 1);      // delete a file outside
  entries += Entry("\\flashdisk\\link\\secret.txt", 1, 1);  // through the link
  entries += Entry("\\flashdisk\\link", 0, 1);              // delete the tree behind the link
  entries += Entry("\\..\\outside", 0, 1);
  entries += Entry("\\flashdisk\\good.txt", 1, 0, builder_.Add("good"));
  EXPECT_FALSE(Install(entries));

  EXPECT_EQ(Tree(outside_), "secret.txt=secret;");
  EXPECT_EQ(ReadHost(root_ / "flashdisk" / "good.txt"), "good");
  EXPECT_EQ(state_.processedEntries, 11);
  int notOpen = 0;
  for (const auto& m : messages_)
    notOpen += m.find("688: file not open !error: sdrwerwef7870 ") != std::string::npos;
  EXPECT_EQ(notOpen, 6);
  EXPECT_NE(std::find(messages_.begin(), messages_.end(), "456094375230KDW"), messages_.end());
}

TEST(PathExists, MissingAndInvalidPathsDoNotExist) {
  kit_test::ScopedTempDir temp("kit-exists");
  ASSERT_TRUE(temp.Ok());
  const fs::path& root = temp.Path();
  kit_test::ScopedEnv env("KIT_DEVICE_ROOT", root.string());
  WriteHost(root / "Dir" / "File.txt", "x");
  EXPECT_TRUE(installer::PathExists(u"\\dir\\FILE.TXT"));
  EXPECT_TRUE(installer::PathExists(u"\\DIR"));
  EXPECT_FALSE(installer::PathExists(u"\\dir\\none"));
  EXPECT_FALSE(installer::PathExists(u"\\none\\none"));
  EXPECT_FALSE(installer::PathExists(u"\\dir\\..\\dir"));
}

}  // namespace
}  // namespace installer_test
