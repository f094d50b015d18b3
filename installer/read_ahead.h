// read_ahead.h - the package content of the coming entries, read, restored and summed on a
// second thread while the walk writes the current entry.
//
// Small files spend as long being read from the package as being written; with two cores the
// read of the next entry costs nothing. The thread also finds out where the coming entries lie
// (walking its own copy of the manifest), so that the walk does not pay for that either. The
// walk asks for each entry's content by its place in the package and takes it when it was read
// ahead; anything else (an entry the plan did not foresee or has not reached yet, a read that
// failed, a big entry) it reads itself as before, so what the user sees (messages, trace lines,
// progress, their order) does not depend on the read-ahead.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/fs/device_file.h"

namespace installer {

// Where one entry's content lies in the package.
struct PackageRange {
  int64_t start = 0;
  int32_t len = 0;
  bool operator==(const PackageRange&) const = default;
};

// An entry's content as the walk writes it: restored, with the sum of the restored bytes.
struct EntryContent {
  std::unique_ptr<unsigned char[]> bytes = {};
  uint32_t sum = 0;
};

// The ranges of the entries the walk will stage, in walk order; asked for on the read-ahead's
// thread only, one at a time, and destroyed on the walk's thread once that thread has ended.
class RangeSource {
 public:
  virtual ~RangeSource() = default;
  virtual std::optional<PackageRange> Next() = 0;  // nothing: no more entries
};

class ReadAhead {
 public:
  // Entries longer than this are read piece by piece by the walk itself.
  static constexpr int32_t kMaxEntry = 1 << 20;
  // Content read but not yet taken; one entry is always allowed, however long.
  static constexpr size_t kBudget = 1u << 20;

  // Starts reading the ranges of `source`, past its first `skip` (entries the walk has passed
  // already), from `package`, which must stay open until the read-ahead is destroyed.
  ReadAhead(platform::DeviceFile& package, std::unique_ptr<RangeSource> source, size_t skip = 0);
  ~ReadAhead();  // stops the thread and drops what was not taken
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The content at `range`, when it is among the next planned entries and was read already,
  // without error; planned entries before it are dropped. False leaves the reading to the
  // caller; a range beyond what is planned so far counts as the next planned entry, passed by.
  // Never waits for the thread.
  bool Take(const PackageRange& range, EntryContent* content);

  // Waits until the thread has planned and read as far as it may (the end, or a full budget),
  // so that a test knows what Take finds.
  void Settle();

  // How many planned entries the walk has passed.
  size_t Passed() const;

 private:
  struct Item {
    size_t index = 0;
    bool ok = false;
    EntryContent content = {};
  };

  void Run();
  void Drop();  // the first ready item
  bool Worth(const PackageRange& range) const { return range.len > 0 && range.len <= kMaxEntry; }

  platform::DeviceFile& package_;
  const std::unique_ptr<RangeSource> source_;  // used by the thread alone, destroyed after it
  const size_t skip_;
  std::vector<PackageRange> plan_;  // what the source gave so far
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // room for the thread
  std::condition_variable settled_;  // the thread waits for room, or has ended
  std::deque<Item> ready_;           // in plan order
  size_t next_ = 0;                  // the next index the thread reads
  size_t passed_ = 0;                // indexes below this are not wanted any more
  size_t buffered_ = 0;              // bytes in ready_
  bool waiting_ = false;             // the thread waits for room for an entry of waitingLen_ bytes
  size_t waitingLen_ = 0;
  bool planEnded_ = false;  // the source has no more
  bool done_ = false;       // the thread read the whole plan
  bool stop_ = false;
  std::thread thread_;  // last: started once everything above is set
};

}  // namespace installer
