// Folder chains and folder tree removal.
#include "installer/folder_tree.h"

#include "install_fixture.h"

namespace installer_test {
namespace {

// Split clears the shared installer::pathComponents before each call, so the returned copy holds
// only this call's names.
std::vector<std::u16string> Split(std::u16string_view path, bool includeLast) {
  installer::pathComponents.clear();
  installer::SplitPathComponents(path, path.size(), includeLast);
  return installer::pathComponents;
}

TEST_F(InstallTest, SplitPathComponents) {
  using V = std::vector<std::u16string>;
  struct Case {
    std::u16string path;
    // When false, the final component is left out (x.bin in the first case); when true, it is kept
    // as a folder name (newdir).
    bool includeLast;
    V names;
  } cases[] = {
      {u"\\flashdisk\\app\\data\\x.bin", false, {u"flashdisk", u"app", u"data"}},
      {u"\\flashdisk\\a\\b.txt", false, {u"flashdisk", u"a"}},  // one-letter names count
      {u"\\flashdisk\\newdir", true, {u"flashdisk", u"newdir"}},
      {u"\\flashdisk\\newdir\\", true, {u"flashdisk", u"newdir"}},
      {u"\\\\flashdisk\\\\x\\", true, {u"flashdisk", u"x"}},
      {u"flashdisk\\x", false, {u"flashdisk"}},
      {u"D:\\x\\y", false, {u"D:", u"x"}},
      {u"", true, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Split(c.path, c.includeLast), c.names) << platform::Utf16ToUtf8(c.path);
  EXPECT_TRUE(messages_.empty());

  // The examination stops at the 100th separator and says so.
  std::u16string deep;
  // This builds 120 components "\d0" to "\d119", one separator each, which is more than the 100
  // separators the split examines.
  for (int i = 0; i < 120; ++i) deep += u"\\d" + platform::Utf8ToUtf16(std::to_string(i));
  V names = Split(deep, true);
  // The split stops at the 100th separator, so only d0 through d98 come back, 99 names, with the
  // rest dropped.
  ASSERT_EQ(names.size(), 99u);
  EXPECT_EQ(names.back(), u"d98");
  EXPECT_EQ(messages_, std::vector<std::string>{"ERROR:DSAGSDA9834394578!"});
}

TEST_F(InstallTest, CreateFolderChainKeepsTheCaseGivenAndReportsLongPaths) {
  fs::create_directories(root_ / "FlashDisk");
  // With includeLast false, x.bin is not made a folder. The existing "FlashDisk" is found through
  // "flashdisk", while App and Data are created in the case given.
  installer::CreateFolderChain(u"\\flashdisk\\App\\Data\\x.bin", false);
  EXPECT_EQ(Tree(root_), "FlashDisk/;FlashDisk/App/;FlashDisk/App/Data/;");
  EXPECT_TRUE(messages_.empty());
  // "\long\" plus 251 characters is 257 characters long enough for the long-path message, and the
  // folder is still made.
  std::u16string longPath = u"\\long\\" + std::u16string(251, u'n');
  installer::CreateFolderChain(longPath, true);
  EXPECT_EQ(messages_, std::vector<std::string>{"456094375230KDW"});
  EXPECT_TRUE(fs::is_directory(root_ / "long" / std::string(251, 'n')));  // still processed
}

// Mended: the whole tree goes, whatever its depth; a link inside goes as a link.
TEST_F(InstallTest, DeleteFolderTreeRemovesEveryLevel) {
  fs::path top = root_ / "FlashDisk" / "Tree";
  WriteHost(top / "a" / "b" / "c" / "d" / "e" / "deep.txt", "deep");
  WriteHost(top / "a" / "b" / "mid.txt", "mid");
  WriteHost(top / "top.txt", "top");
  fs::create_directories(top / "empty" / "x" / "y" / "z" / "w");
  // Because outside_ still holds secret.txt afterwards, the link is removed as a link, not
  // followed.
  fs::create_symlink(outside_, top / "a" / "out");
  WriteHost(root_ / "FlashDisk" / "TreeSibling.txt", "stays");
  // "TREE" and "flashdisk" still find FlashDisk/Tree whatever their case, and the sibling file
  // beside it stays.
  installer::DeleteFolderTree(u"\\flashdisk\\TREE");
  EXPECT_EQ(Tree(root_), "FlashDisk/;FlashDisk/TreeSibling.txt=stays;");
  EXPECT_EQ(Tree(outside_), "secret.txt=secret;");
  // A folder that does not exist leaves the tree unchanged.
  installer::DeleteFolderTree(u"\\flashdisk\\none");  // nothing visible
  EXPECT_EQ(Tree(root_), "FlashDisk/;FlashDisk/TreeSibling.txt=stays;");
}

}  // namespace
}  // namespace installer_test
