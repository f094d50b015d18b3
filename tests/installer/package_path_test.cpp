// Where the installer looks for its package: the program's folder, cut at its last "\".
#include <gtest/gtest.h>

#include "installer/card_folder.h"

namespace {

TEST(PackagePathTest, CutAtTheLastBackslashAfterTheSecondCharacter) {
  const struct {
    std::u16string program, package;
  } cases[] = {
      {u"\\storage card\\kit\\setup.exe", u"\\storage card\\kit\\ZK"},
      {u"\\Storage Card\\DIREVEVIVOVE\\Sabrel_noauto.exe", u"\\Storage Card\\DIREVEVIVOVE\\ZK"},
      {u"\\a\\b.exe", u"\\a\\ZK"},
      {u"\\Sabrel.exe", u"\\Sabrel.exe\\ZK"},  // the leading "\" is never the cut
      {u"a\\b.exe", u"a\\b.exe\\ZK"},          // nor the second character
      {u"ab\\c.exe", u"ab\\ZK"},
      {u"/host/path/Sabrel", u"/host/path/Sabrel\\ZK"},
      {u"", u"\\ZK"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(installer::PackagePathBeside(c.program), c.package)
        << std::string(c.program.begin(), c.program.end());
}

}  // namespace
