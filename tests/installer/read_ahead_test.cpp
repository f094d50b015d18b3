// The read-ahead hands over exactly the content the walk would have read itself, or nothing.
#include "installer/read_ahead.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "installer/word_sum.h"
#include "installer/xml/restoring_transform.h"
#include "tests/support/scoped_temp.h"

namespace installer_test {
namespace {

using installer::EntryContent;
using installer::PackageRange;
using installer::ReadAhead;

class ReadAheadTest : public ::testing::Test {
 protected:
  // A package of `count` entries of `len` bytes each, stored lowered as in a real package.
  void SetUp() override {
    ASSERT_TRUE(temp_.Ok());
    for (int i = 0; i < kCount; ++i) {
      std::string content(kLen, '\0');
      for (int k = 0; k < kLen; ++k) content[k] = static_cast<char>(i * 31 + k * 7);
      plain_.push_back(content);
      ranges_.push_back({.start = static_cast<int64_t>(i) * kLen, .len = kLen});
    }
    std::string stored;
    for (const auto& content : plain_) stored += content;
    installer::LowerBytes(stored.data(), stored.size());
    const auto path = temp_.Path() / "ZK";
    std::ofstream(path, std::ios::binary) << stored;
    ASSERT_EQ(package_.OpenHostFile(path.string(), platform::FileOpen::kRead),
              platform::FsError::kOk);
  }

  // Takes entry `i` and checks it is its content, restored, with its sum.
  void ExpectTaken(ReadAhead& ahead, int i) {
    EntryContent content;
    ASSERT_TRUE(ahead.Take(ranges_[i], &content)) << "entry " << i;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(content.bytes.get()), kLen), plain_[i]);
    EXPECT_EQ(content.sum, installer::ComputeWordSum(
                               reinterpret_cast<const unsigned char*>(plain_[i].data()), kLen));
  }

  static constexpr int kCount = 40;
  static constexpr int kLen = 300 * 1024;  // 40 of them are more than the budget holds
  kit_test::ScopedTempDir temp_{"kit-read-ahead"};
  platform::DeviceFile package_;
  std::vector<std::string> plain_;
  std::vector<PackageRange> ranges_;
};

TEST_F(ReadAheadTest, EveryPlannedEntryInOrderBeyondTheBudget) {
  ReadAhead ahead(package_, ranges_);
  for (int i = 0; i < kCount; ++i) ExpectTaken(ahead, i);
  EXPECT_EQ(ahead.Passed(), static_cast<size_t>(kCount));
}

// The walk meets what the plan did not foresee, or passes planned entries by: those it reads
// itself, and the read-ahead goes on with the entries after them.
TEST_F(ReadAheadTest, UnplannedAndPassedEntries) {
  ReadAhead ahead(package_, ranges_);
  EntryContent content;
  EXPECT_FALSE(ahead.Take({.start = 1, .len = kLen}, &content));  // not planned
  ExpectTaken(ahead, 0);
  ExpectTaken(ahead, 3);                            // 1 and 2 passed by
  EXPECT_FALSE(ahead.Take(ranges_[1], &content));   // behind: not kept
  EXPECT_FALSE(ahead.Take(ranges_[30], &content));  // too far ahead to be looked for
  ExpectTaken(ahead, 4);
  ExpectTaken(ahead, 10);
  EXPECT_EQ(ahead.Passed(), 11u);
}

// A range the package cannot fill, and one too big to be read ahead: the caller reads them (and
// reports what fails); the entries after them still come.
TEST_F(ReadAheadTest, ShortAndBigRangesAreLeftToTheCaller) {
  std::vector<PackageRange> plan = {ranges_[0],
                                    {.start = ranges_.back().start, .len = 2 * kLen},
                                    {.start = 0, .len = ReadAhead::kMaxEntry + 4},
                                    ranges_[1]};
  ReadAhead ahead(package_, plan);
  ExpectTaken(ahead, 0);
  EntryContent content;
  EXPECT_FALSE(ahead.Take(plan[1], &content));
  EXPECT_FALSE(ahead.Take(plan[2], &content));
  ExpectTaken(ahead, 1);
}

TEST_F(ReadAheadTest, StopsWithContentNotTaken) {
  for (int round = 0; round < 20; ++round) {
    ReadAhead ahead(package_, ranges_);
    if (round % 2) ExpectTaken(ahead, 0);
  }  // every destructor returns: nothing waits for a walk that has ended
}

}  // namespace
}  // namespace installer_test
