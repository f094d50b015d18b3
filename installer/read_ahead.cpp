// read_ahead.cpp - ReadAhead: one thread, reading the plan in order within a memory budget.
#include "installer/read_ahead.h"

#include "installer/word_sum.h"
#include "installer/xml/restoring_transform.h"

namespace installer {
namespace {

// How far past the last entry taken an asked-for range is looked for: a plan that went astray
// (an entry it did not foresee) costs a short search, not a walk over the whole plan.
constexpr size_t kSearchWindow = 16;

}  // namespace

ReadAhead::ReadAhead(platform::DeviceFile& package, std::vector<PackageRange> plan)
    : package_(package), plan_(std::move(plan)) {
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
  std::unique_lock<std::mutex> lock(mutex_);
  size_t found = passed_;
  while (found < plan_.size() && found < passed_ + kSearchWindow && !(plan_[found] == range))
    ++found;
  if (found >= plan_.size() || found >= passed_ + kSearchWindow) return false;
  passed_ = found;
  while (!ready_.empty() && ready_.front().index < found) {
    buffered_ -= static_cast<size_t>(plan_[ready_.front().index].len);
    ready_.pop_front();
  }
  changed_.notify_all();  // the thread may skip ahead, or has room again
  if (Worth(range)) changed_.wait(lock, [&] { return stop_ || next_ > found; });
  passed_ = found + 1;
  if (ready_.empty() || ready_.front().index != found) return false;
  Item item = std::move(ready_.front());
  ready_.pop_front();
  buffered_ -= static_cast<size_t>(range.len);
  changed_.notify_all();
  if (!item.ok) return false;  // the caller reads it again and reports what fails
  *content = std::move(item.content);
  return true;
}

void ReadAhead::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    if (next_ < passed_) {
      next_ = passed_;  // the walk went past these
      changed_.notify_all();
    }
    if (next_ >= plan_.size()) break;
    const PackageRange range = plan_[next_];
    if (!Worth(range)) {
      ++next_;
      changed_.notify_all();
      continue;
    }
    const size_t len = static_cast<size_t>(range.len);
    if (buffered_ > 0 && buffered_ + len > kBudget) {
      changed_.wait(lock);
      continue;
    }
    Item item{.index = next_};
    lock.unlock();
    item.content.bytes = std::make_unique_for_overwrite<unsigned char[]>(len);
    auto got = package_.ReadAt(static_cast<uint64_t>(range.start), item.content.bytes.get(), len);
    item.ok = got.ok() && got.value == len;
    if (item.ok) {
      RestoreBytes(item.content.bytes.get(), len);
      item.content.sum = ComputeWordSum(item.content.bytes.get(), len);
    }
    lock.lock();
    next_ = item.index + 1;
    if (item.index >= passed_) {
      buffered_ += len;
      ready_.push_back(std::move(item));
    }
    changed_.notify_all();
  }
}

}  // namespace installer
