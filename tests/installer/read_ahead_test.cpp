// The read-ahead hands over exactly the content the walk would have read itself, or nothing.
#include "installer/read_ahead.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "installer/word_sum.h"
#include "installer/xml/restoring_transform.h"
#include "tests/support/scoped_temp.h"

namespace installer_test {
namespace {

using installer::EntryContent;
using installer::PackageRange;
using installer::RangeSource;
using installer::ReadAhead;

// The ranges of a list; with a gate, the first is given only once the gate opens.
class ListedRanges final : public RangeSource {
 public:
  explicit ListedRanges(std::vector<PackageRange> ranges, std::shared_future<void> gate = {})
      : ranges_(std::move(ranges)), gate_(std::move(gate)) {}
  std::optional<PackageRange> Next() override {
    if (gate_.valid()) gate_.wait();
    if (next_ >= ranges_.size()) return std::nullopt;
    return ranges_[next_++];
  }

 private:
  std::vector<PackageRange> ranges_;
  std::shared_future<void> gate_;
  size_t next_ = 0;
};

std::unique_ptr<RangeSource> Listed(std::vector<PackageRange> ranges) {
  return std::make_unique<ListedRanges>(std::move(ranges));
}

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
    ahead.Settle();
    EntryContent content;
    ASSERT_TRUE(ahead.Take(ranges_[i], &content)) << "entry " << i;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(content.bytes.get()), kLen), plain_[i]);
    EXPECT_EQ(content.sum, installer::ComputeWordSum(
                               reinterpret_cast<const unsigned char*>(plain_[i].data()), kLen));
  }

  static constexpr int kCount = 40;
  static constexpr int kLen = static_cast<int>(ReadAhead::kBudget / 10);  // 40 overflow it
  kit_test::ScopedTempDir temp_{"kit-read-ahead"};
  platform::DeviceFile package_;
  std::vector<std::string> plain_;
  std::vector<PackageRange> ranges_;
};

TEST_F(ReadAheadTest, EveryPlannedEntryInOrderBeyondTheBudget) {
  ReadAhead ahead(package_, Listed(ranges_));
  for (int i = 0; i < kCount; ++i) ExpectTaken(ahead, i);
  EXPECT_EQ(ahead.Passed(), static_cast<size_t>(kCount));
}

// The walk meets what the plan did not foresee, or passes planned entries by: those it reads
// itself, and the read-ahead goes on with the entries after them.
TEST_F(ReadAheadTest, UnplannedAndPassedEntries) {
  ReadAhead ahead(package_, Listed(ranges_));
  ahead.Settle();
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
  ReadAhead ahead(package_, Listed(plan));
  ExpectTaken(ahead, 0);
  EntryContent content;
  EXPECT_FALSE(ahead.Take(plan[1], &content));
  EXPECT_FALSE(ahead.Take(plan[2], &content));
  ExpectTaken(ahead, 1);
}

// The walk can be ahead of the plan (the thread has only just started): what it asks for then
// counts as passed, and the read-ahead takes up the entries after it. A read-ahead restarted
// past the entries already passed begins where the walk is.
TEST_F(ReadAheadTest, WalkAheadOfThePlanAndRestartPastPassedEntries) {
  std::promise<void> open;
  ReadAhead ahead(package_, std::make_unique<ListedRanges>(ranges_, open.get_future().share()));
  EntryContent content;
  EXPECT_FALSE(ahead.Take(ranges_[0], &content));
  EXPECT_FALSE(ahead.Take(ranges_[1], &content));
  open.set_value();
  ExpectTaken(ahead, 2);
  EXPECT_EQ(ahead.Passed(), 3u);

  ReadAhead restarted(package_, Listed(ranges_), 5);
  ExpectTaken(restarted, 5);
  EXPECT_FALSE(restarted.Take(ranges_[4], &content));  // passed before the restart
  ExpectTaken(restarted, 6);
}

// An entry of more than half the budget after a small one: it waits until the small one is
// taken, and the thread neither stalls nor spins meanwhile.
TEST_F(ReadAheadTest, EntriesOfMoreThanHalfTheBudget) {
  std::string whole;
  for (const auto& content : plain_) whole += content;
  std::vector<PackageRange> plan;
  for (int i = 0, small = 1; i + 8 <= kCount; i += small ? 3 : 8, small = !small)
    plan.push_back({.start = ranges_[i].start, .len = (small ? 3 : 8) * kLen});
  ReadAhead ahead(package_, Listed(plan));
  for (size_t i = 0; i < plan.size(); ++i) {
    ahead.Settle();
    EntryContent content;
    ASSERT_TRUE(ahead.Take(plan[i], &content)) << "entry " << i;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(content.bytes.get()), plan[i].len),
              whole.substr(plan[i].start, plan[i].len));
  }
}

TEST_F(ReadAheadTest, StopsWithContentNotTaken) {
  for (int round = 0; round < 20; ++round) {
    ReadAhead ahead(package_, Listed(ranges_));
    if (round % 2) ExpectTaken(ahead, 0);
  }  // every destructor returns: nothing waits for a walk that has ended
}

}  // namespace
}  // namespace installer_test
