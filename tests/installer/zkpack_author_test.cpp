// zkpack for kit authors: a package made from a folder tree, the comparison of two packages,
// the check of a device root against a package, and the warnings for hand-written manifests.
#include <sys/wait.h>

#include <cstdlib>

#include "install_fixture.h"

namespace installer_test {
namespace {

// Runs the built zkpack binary through the shell and keeps stdout and stderr apart, so tests can
// require an empty stderr after a clean run and look for problem messages only where they are
// written.
class ZkpackAuthorTest : public InstallTest {
 protected:
  // Runs zkpack with `args`; returns its exit code and keeps its stdout and stderr.
  int Zkpack(const std::string& args) {
    // Each run overwrites out.txt and err.txt, so out_ and err_ always describe the latest call
    // only. Arguments are pasted into shell text, which is why device folders in the tests are
    // wrapped in single quotes to keep their backslashes.
    const std::string command = std::string(KIT_BIN_DIR) + "/zkpack " + args + " >" +
                                (base_ / "out.txt").string() + " 2>" + (base_ / "err.txt").string();
    const int status = std::system(command.c_str());
    out_ = ReadHost(base_ / "out.txt");
    err_ = ReadHost(base_ / "err.txt");
    // std::system returns a wait status, not an exit code; a child ended by a signal maps to -1,
    // which matches no expected code, so a crash fails the assertion.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Absolute path of a name under the test's base folder, used for packages, manifests and trees.
  std::string Path(const std::string& name) const { return (base_ / name).string(); }
  std::string out_, err_;
};

// Tree -> pack -> install -> check is clean; each kind of damage on the device is one line.
TEST_F(ZkpackAuthorTest, TreeRoundTripChecksClean) {
  // The tree mixes case, a space and an ampersand, an empty file and an empty folder, so escaping,
  // LEN 0 and folder entries all appear in one manifest.
  const fs::path tree = base_ / "app";
  WriteHost(tree / "Nav.EXE", std::string(70001, 'n'));
  WriteHost(tree / "Maps" / "Europe & Asia.map", "map");
  WriteHost(tree / "Maps" / "empty.bin", "");
  fs::create_directories(tree / "Maps" / "Cache");
  // A file from an older kit below the target folder; with --delete-first the install removes it,
  // which the later Tree comparison shows by its absence.
  WriteHost(root_ / "FlashDisk" / "App" / "old.dll", "from an older kit");
  // With --total auto zkpack counts TOTAL itself: the App folder, Nav.EXE, Maps, the map,
  // empty.bin and Cache make the expected 6.
  const std::string pack = "pack --tree " + tree.string() +
                           " --to '\\FlashDisk\\App\\' --total auto --delete-first -o " +
                           Path("ZK") + " --manifest-out ";
  ASSERT_EQ(Zkpack(pack + Path("m.xml")), 0) << err_;
  // A tree with nothing to refuse or warn about leaves stderr empty.
  EXPECT_EQ(err_, "");
  const std::string manifest = ReadHost(base_ / "m.xml");
  // Files of a folder, then each subfolder before what it holds; the same tree, the same text.
  const char* inOrder[] = {
      "<TOTAL TOTAL=\"6\"/>",
      "FILE_PATH=\"d:\\ROOT\\FlashDisk\\App\" FILE_FLAG=\"0\" DELETE=\"1\"",
      "FILE_PATH=\"d:\\ROOT\\FlashDisk\\App\\Nav.EXE\" FILE_FLAG=\"1\" DELETE=\"0\" LEN=\"70001\"",
      "FILE_PATH=\"d:\\ROOT\\FlashDisk\\App\\Maps\" FILE_FLAG=\"0\" DELETE=\"0\"/>",
      "FILE_PATH=\"d:\\ROOT\\FlashDisk\\App\\Maps\\Europe &amp; Asia.map\" FILE_FLAG=\"1\"",
      "FILE_PATH=\"d:\\ROOT\\FlashDisk\\App\\Maps\\empty.bin\" FILE_FLAG=\"1\" DELETE=\"0\" "
      "LEN=\"0\"",
      "FILE_PATH=\"d:\\ROOT\\FlashDisk\\App\\Maps\\Cache\" FILE_FLAG=\"0\"",
  };
  // Searching from the previous match instead of from the start makes the loop check the order of
  // the fragments, not only their presence.
  size_t at = 0;
  for (const char* part : inOrder) {
    SCOPED_TRACE(part);
    const size_t found = manifest.find(part, at);
    ASSERT_NE(found, std::string::npos) << manifest;
    at = found;
  }
  // Packing the same tree a second time must give the same manifest text, so the walk order does
  // not depend on how the host lists a folder.
  ASSERT_EQ(Zkpack(pack + Path("m2.xml")), 0) << err_;
  EXPECT_EQ(ReadHost(base_ / "m2.xml"), manifest);

  // The expected tree shows the installed files with lowercased names while folders keep the
  // manifest's case, and old.dll gone.
  ASSERT_EQ(Zkpack("install " + Path("ZK") + " --device-root " + root_.string()), 0) << err_;
  EXPECT_EQ(Tree(root_),
            "FlashDisk/;FlashDisk/App/;FlashDisk/App/Maps/;FlashDisk/App/Maps/Cache/;"
            "FlashDisk/App/Maps/empty.bin=;FlashDisk/App/Maps/europe & asia.map=map;"
            "FlashDisk/App/nav.exe=" +
                std::string(70001, 'n') + ";");
  // Exit 0 means the device root matches what the package leaves.
  EXPECT_EQ(Zkpack("check " + Path("ZK") + " --device-root " + root_.string()), 0) << out_;
  EXPECT_NE(out_.find("5 targets as the package leaves them"), std::string::npos) << out_;

  // Four kinds of damage follow, one per expected line: changed content, a missing file, a file
  // where a folder goes, and a stray file below a folder the package deletes first.
  WriteHost(root_ / "FlashDisk" / "App" / "nav.exe", std::string(70001, 'N'));
  fs::remove(root_ / "FlashDisk" / "App" / "Maps" / "empty.bin");
  fs::remove(root_ / "FlashDisk" / "App" / "Maps" / "Cache");
  WriteHost(root_ / "FlashDisk" / "App" / "Maps" / "Cache", "a file where a folder goes");
  WriteHost(root_ / "FlashDisk" / "App" / "Maps" / "stray.txt", "left behind");
  // Exit 8 is the code the help text names for a device root that differs.
  EXPECT_EQ(Zkpack("check " + Path("ZK") + " --device-root " + root_.string()), 8) << out_;
  // Lines are matched as fragments; the nav.exe line stops at "sum " so its sum values need not be
  // spelled out, and the missing empty file shows LEN 0 sum 0.
  for (const char* line : {
           "changed  \\FlashDisk\\App\\Maps\\Cache  a file where the package makes a folder\n",
           "missing  \\flashdisk\\app\\maps\\empty.bin  file, package LEN 0 sum 0\n",
           "changed  \\flashdisk\\app\\nav.exe  LEN 70001 sum ",
           "left     \\FlashDisk\\App\\Maps\\stray.txt  below \\FlashDisk\\App, which the package "
           "deletes first\n",
           "4 differences from what the package leaves (5 targets) in ",
       })
    EXPECT_NE(out_.find(line), std::string::npos) << line << "\n" << out_;
}

// Every name the device would refuse is named at once, and nothing is written.
TEST_F(ZkpackAuthorTest, TreeNamesTheDeviceWouldRefuse) {
  // One acceptable file next to seven names the device would refuse, each refused for a different
  // reason.
  const fs::path tree = base_ / "app";
  WriteHost(tree / "good.bin", "g");
  WriteHost(tree / "a:b.txt", "x");
  WriteHost(tree / "what?", "x");
  WriteHost(tree / "back\\slash", "x");
  WriteHost(tree / "Sub" / "Same.txt", "x");
  WriteHost(tree / "Sub" / "same.TXT", "x");
  WriteHost(tree / "bad\xff.bin", "x");
  // The expected message for this 200-character folder holding a 100-character file names the
  // folder's device path under \flashdisk.
  WriteHost(tree / std::string(200, 'd') / std::string(100, 'f'), "x");
  // The link points outside the tree; it is refused, not followed.
  fs::create_symlink("/etc/passwd", tree / "link");
  // An empty folder named windows is not among the seven refusals counted below.
  fs::create_directories(tree / "windows");
  // Exit 3, with every refusal reported in the same run rather than stopping at the first.
  EXPECT_EQ(Zkpack("pack --tree " + tree.string() + " --to '\\flashdisk' -o " + Path("ZK")), 3);
  for (const std::string& part : {
           std::string("refused: \\a:b.txt: the character ':' in the name"),
           std::string("refused: \\what?: the character '?'"),
           std::string("refused: \\back\\slash: the character '\\'"),
           std::string("refused: \\Sub\\same.TXT: differs from \\Sub\\Same.txt only in case"),
           std::string("refused: \\bad\xff.bin: not UTF-8"),
           "refused: \\" + std::string(200, 'd') + "\\" + std::string(100, 'f') +
               ": \\flashdisk\\" + std::string(200, 'd'),
           std::string("refused: \\link: a symbolic link"),
           std::string("7 names in the tree the device would refuse; nothing written"),
       })
    EXPECT_NE(err_.find(part), std::string::npos) << part << "\n" << err_;
  // Any refused name means no package file is written at all.
  EXPECT_FALSE(fs::exists(base_ / "ZK"));

  // simsun_bak.ttc would be counted but never written.
  fs::remove_all(tree);
  // A single file whose target the installer skips makes pack refuse the tree with exit 3 as well.
  WriteHost(tree / "Simsun_Bak.ttc", "font");
  EXPECT_EQ(
      Zkpack("pack --tree " + tree.string() + " --to '\\FlashDisk\\Windows' -o " + Path("ZK")), 3);
  EXPECT_NE(err_.find("the installer never writes \\FlashDisk\\Windows\\Simsun_Bak.ttc"),
            std::string::npos)
      << err_;
}

// What the installer would silently do with a hand-written manifest; --strict refuses it.
TEST_F(ZkpackAuthorTest, HandWrittenManifestWarnings) {
  // a.bin and B.bin exist in the payload so the case-conflict entry has a file to match.
  WriteHost(base_ / "payload" / "a.bin", "a");
  WriteHost(base_ / "payload" / "B.bin", "b");
  // A valid file entry reused in each manifest below.
  const std::string a = Entry("d:\\ROOT\\a.bin", 1, 0);
  struct Case {
    std::string manifest;
    // says is an empty string for a manifest with nothing to report; code is the exit code without
    // --strict.
    std::string says;  // "" for a clean manifest
    int code;          // without --strict
  } cases[] = {
      {Manifest(a), "", 0},
      {"<ZK><G NAME=\"rq\">" + a + "</G><G NAME=\"RQ\">" + a + "</G></ZK>",
       "warning: group NAME=\"rq\" is not \"RQ\": the installer passes over its 1 entries", 0},
      {Manifest(a + "<F CLASS=\"FILE\" FILE_PATH=\"d:\\ROOT\\Maps\"/>"),
       "warning: d:\\ROOT\\Maps: no FILE_FLAG: the installer makes a folder of it", 0},
      {Manifest(a + Entry("D:\\ROOT\\b.bin", 1, 0)),
       "warning: D:\\ROOT\\b.bin: outside d:\\ROOT\\: the installer uses the path unchanged",
       2},  // and no payload file can lie at a path that does not start with "\\"
      {Manifest(a + Entry("d:\\ROOT\\A.bin", 1, 0)),
       "warning: d:\\ROOT\\A.bin: differs from \\a.bin only in case", 0},
      {Manifest("<F CLASS=\"file\" FILE_PATH=\"d:\\ROOT\\a.bin\" FILE_FLAG=\"1\"/>"),
       "error: no entry of CLASS \"FILE\" in a group named \"RQ\"", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest);
    WriteHost(base_ / "m.xml", c.manifest);
    const std::string pack =
        "pack --manifest " + Path("m.xml") + " --payload " + Path("payload") + " -o " + Path("ZK");
    // The package is removed before each run so the exists check reflects this run alone.
    fs::remove(base_ / "ZK");
    EXPECT_EQ(Zkpack(pack), c.code) << err_;
    if (c.says.empty()) {
      EXPECT_EQ(err_, "");
    } else {
      EXPECT_NE(err_.find(c.says), std::string::npos) << err_;
    }
    // A package exists only after exit 0: warnings alone still write one, exit 2 and 3 write none.
    EXPECT_EQ(fs::exists(base_ / "ZK"), c.code == 0);
    fs::remove(base_ / "ZK");
    // --strict turns any warning into exit 3 with no package, while a clean manifest still packs.
    EXPECT_EQ(Zkpack(pack + " --strict"), c.says.empty() ? 0 : 3) << err_;
    EXPECT_EQ(fs::exists(base_ / "ZK"), c.says.empty());
  }
}

// What installing B changes compared with A, as JSON lines or a table.
TEST_F(ZkpackAuthorTest, DiffNamesAddedRemovedChangedSame) {
  // Between A and B one file stays, one changes, one goes and one is added, giving one line of
  // each kind.
  const fs::path tree = base_ / "app";
  WriteHost(tree / "keep.bin", "keep");
  WriteHost(tree / "Change.bin", "old");
  WriteHost(tree / "gone.bin", "gone");
  ASSERT_EQ(Zkpack("pack --tree " + tree.string() + " --to '\\app' -o " + Path("A")), 0) << err_;
  fs::remove(tree / "gone.bin");
  WriteHost(tree / "Change.bin", "new!");
  WriteHost(tree / "new.bin", "n");
  // B targets '\APP' where A targets '\app'; diff still pairs the entries, and its output shows
  // the targets lowercased.
  ASSERT_EQ(Zkpack("pack --tree " + tree.string() + " --to '\\APP' -o " + Path("B")), 0) << err_;

  // One JSON object per line; a changed entry carries its old action, length and sum under "was".
  ASSERT_EQ(Zkpack("diff " + Path("A") + " " + Path("B")), 0) << err_;
  EXPECT_EQ(out_,
            "{\"change\":\"changed\",\"target\":\"\\\\app\\\\change.bin\",\"action\":\"install\","
            "\"len\":4,\"hjy\":\"2177656e\",\"was\":{\"action\":\"install\",\"len\":3,\"hjy\":"
            "\"646c6f\"}}\n"
            "{\"change\":\"same\",\"target\":\"\\\\app\\\\keep.bin\",\"action\":\"install\","
            "\"len\":4,\"hjy\":\"7065656b\"}\n"
            "{\"change\":\"added\",\"target\":\"\\\\app\\\\new.bin\",\"action\":\"install\","
            "\"len\":1,\"hjy\":\"6e\"}\n"
            "{\"change\":\"removed\",\"target\":\"\\\\app\\\\gone.bin\",\"action\":\"install\","
            "\"len\":4,\"hjy\":\"656e6f67\"}\n");
  // The table leaves out unchanged entries but still counts them in the summary line.
  ASSERT_EQ(Zkpack("diff " + Path("A") + " " + Path("B") + " --table"), 0) << err_;
  EXPECT_EQ(out_,
            "changed  install        \\app\\change.bin  now LEN=4 HJY=2177656e, was install "
            "LEN=3 HJY=646c6f\n"
            "added    install        \\app\\new.bin  LEN=1 HJY=6e\n"
            "removed  install        \\app\\gone.bin  LEN=4 HJY=656e6f67\n"
            "1 added, 1 removed, 1 changed, 1 same\n");
}

// Exit 1 marks usage errors and exit 2 inputs that are missing; each case names its cause in
// stderr.
TEST_F(ZkpackAuthorTest, BadInputsNameTheProblem) {
  WriteHost(base_ / "app" / "a.bin", "a");
  ASSERT_EQ(Zkpack("pack --tree " + Path("app") + " --to '\\app' -o " + Path("ZK")), 0) << err_;
  // The package built above gives diff and check a real file to work on, so each case fails only
  // for its stated reason.
  const std::string zk = Path("ZK"), tree = Path("app"), missing = Path("missing");
  struct Case {
    std::string args;
    int code;
    std::string says;
  } cases[] = {
      {"pack --tree " + tree + " -o " + zk, 1, "--to DEVICE_FOLDER is missing"},
      {"pack --tree " + tree + " --to app -o " + zk, 1, "a device folder starting with \\"},
      {"pack --tree " + tree + " --to '\\a\\..' -o " + zk, 1, "..: not a name on the device"},
      {"pack --tree " + tree + " --to '\\' --delete-first -o " + zk, 1,
       "--delete-first would remove the whole device"},
      {"pack --tree " + tree + " --to '\\a' --total many -o " + zk, 1, "auto or a count"},
      {"pack --tree " + tree + " --to '\\a' --manifest m.xml -o " + zk, 1,
       "cannot go with --manifest"},
      {"pack --manifest m.xml --payload p --total auto -o " + zk, 1, "go with --tree"},
      {"pack --tree " + missing + " --to '\\a' -o " + zk, 2,
       "tree folder missing: " + missing + ": no such"},
      {"diff " + zk, 1, "two packages A and B are needed"},
      {"diff " + zk + " " + zk + " --wide", 1, "unknown option '--wide'"},
      {"diff " + zk + " " + missing, 2, missing + ": no such file"},
      {"check " + zk, 1, "--device-root DIR is missing"},
      {"check --device-root " + root_.string(), 1, "the package ZK is missing"},
      {"check " + missing + " --device-root " + root_.string(), 2, missing + ": no such file"},
      {"check " + zk + " --device-root " + missing, 2, "--device-root " + missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Zkpack(c.args), c.code) << err_;
    EXPECT_NE(err_.find(c.says), std::string::npos) << err_;
    // For a usage error the message must come before the usage text.
    if (c.code == 1) {
      EXPECT_LT(err_.find(c.says), err_.find("usage")) << err_;
    }
  }
  // Help for diff and check goes to stdout, starts with its usage line, and lists exit code 8.
  for (const char* command : {"diff", "check"}) {
    EXPECT_EQ(Zkpack(std::string(command) + " --help"), 0);
    EXPECT_EQ(out_.find(std::string("usage: zkpack ") + command), 0u) << out_;
    EXPECT_NE(out_.find("8 check: the device root differs"), std::string::npos) << out_;
  }
}

}  // namespace
}  // namespace installer_test
