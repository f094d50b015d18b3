// read_ahead.cpp - ReadAhead: one thread, reading the plan in order within a memory budget.
#include "installer/read_ahead.h"

#include <algorithm>

#include "installer/word_sum.h"
#include "installer/xml/restoring_transform.h"

namespace installer {
namespace {

// How far past the last entry taken an asked-for range is looked for: a plan that went astray
// (an entry it did not foresee) costs a short search, not a walk over the whole plan.
constexpr size_t kSearchWindow = 16;

}  // namespace

ReadAhead::ReadAhead(platform::DeviceFile& package, std::unique_ptr<RangeSource> source,
                     size_t skip)
    : package_(package), source_(std::move(source)), skip_(skip) {
  thread_ = std::thread(&ReadAhead::Run, this);
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

size_t ReadAhead::Passed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return passed_;
}

bool ReadAhead::Take(const PackageRange& range, EntryContent* content) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t end = std::min(plan_.size(), passed_ + kSearchWindow);
  size_t found = passed_;
  while (found < end && !(plan_[found] == range)) ++found;
  if (found == end) {
    // The thread has not planned this far yet (it may have just started): most likely this is
    // the next entry, which it then need not read.
    if (plan_.size() <= passed_ && !planEnded_) ++passed_;
    return false;
  }
  passed_ = found + 1;
  // Never waits: content not read yet is read by the caller, which is as fast as waiting for it
  // and does not stall the walk when the other core is busy elsewhere.
  while (!ready_.empty() && ready_.front().index < found) Drop();
  bool taken = false;
  if (!ready_.empty() && ready_.front().index == found) {
    taken = ready_.front().ok;  // a failed read is read again by the caller, which reports it
    if (taken) *content = std::move(ready_.front().content);
    Drop();
  }
  return taken;
}

void ReadAhead::Settle() {
  std::unique_lock<std::mutex> lock(mutex_);
  settled_.wait(lock, [&] { return stop_ || done_ || waiting_; });
}

void ReadAhead::Drop() {
  buffered_ -= static_cast<size_t>(plan_[ready_.front().index].len);
  ready_.pop_front();
  // The thread sleeps while the budget is full and is woken once half of it is free and the
  // entry it waits with fits, so that it works in batches instead of once per entry; an empty
  // budget takes any entry.
  if (waiting_ &&
      (buffered_ == 0 || (buffered_ <= kBudget / 2 && buffered_ + waitingLen_ <= kBudget))) {
    waiting_ = false;
    changed_.notify_one();
  }
}

void ReadAhead::Run() {
  for (size_t i = 0; i < skip_ && source_->Next(); ++i) {
  }
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    next_ = std::max(next_, passed_);  // the walk went past these
    if (next_ >= plan_.size()) {
      if (planEnded_) break;
      lock.unlock();
      const std::optional<PackageRange> range = source_->Next();
      lock.lock();
      if (range) {
        plan_.push_back(*range);
      } else {
        planEnded_ = true;
      }
      continue;
    }
    const PackageRange range = plan_[next_];
    if (!Worth(range)) {
      ++next_;
      continue;
    }
    const size_t len = static_cast<size_t>(range.len);
    if (buffered_ > 0 && buffered_ + len > kBudget) {
      waiting_ = true;
      waitingLen_ = len;
      settled_.notify_all();
      changed_.wait(lock, [&] { return stop_ || !waiting_; });  // Drop clears waiting_
      continue;
    }
    Item item{.index = next_++};
    lock.unlock();
    item.content.bytes = std::make_unique_for_overwrite<unsigned char[]>(len);
    auto got = package_.ReadAt(static_cast<uint64_t>(range.start), item.content.bytes.get(), len);
    item.ok = got.ok() && got.value == len;
    if (item.ok) {
      RestoreBytes(item.content.bytes.get(), len);
      item.content.sum = ComputeWordSum(item.content.bytes.get(), len);
    }
    lock.lock();
    if (item.index >= passed_) {  // else the walk has read it itself meanwhile
      buffered_ += len;
      ready_.push_back(std::move(item));
    }
  }
  done_ = true;
  settled_.notify_all();
}

}  // namespace installer
