// read_ahead.h - the package content of the coming entries, read, restored and summed on a
// second thread while the walk writes the current entry.
//
// Small files spend as long being read from the package as being written; with two cores the
// read of the next entry costs nothing. The walk asks for each entry's content by its place in
// the package and takes it when it was read ahead; anything else (an entry the plan did not
// foresee, a read that failed, a big entry) it reads itself as before, so what the user sees
// (messages, trace lines, progress, their order) does not depend on the read-ahead.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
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

class ReadAhead {
 public:
  // Entries longer than this are read piece by piece by the walk itself.
  static constexpr int32_t kMaxEntry = 1 << 20;
  // Content read but not yet taken; one entry is always allowed, however long.
  static constexpr size_t kBudget = 8u << 20;

  // Starts reading `plan` (the ranges of the coming entries, in walk order) from `package`,
  // which must stay open until the read-ahead is destroyed.
  ReadAhead(platform::DeviceFile& package, std::vector<PackageRange> plan);
  ~ReadAhead();  // stops the thread and drops what was not taken
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The content at `range`, when it is among the next planned entries and was read without
  // error; planned entries before it are dropped. False leaves the reading to the caller.
  bool Take(const PackageRange& range, EntryContent* content);

  // How many planned entries the walk has passed.
  size_t Passed() const;

 private:
  struct Item {
    size_t index = 0;
    bool ok = false;
    EntryContent content = {};
  };

  void Run();
  bool Worth(const PackageRange& range) const { return range.len > 0 && range.len <= kMaxEntry; }

  platform::DeviceFile& package_;
  const std::vector<PackageRange> plan_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> ready_;  // in plan order
  size_t next_ = 0;         // the next index the thread reads
  size_t passed_ = 0;       // indexes below this are not wanted any more
  size_t buffered_ = 0;     // bytes in ready_
  bool stop_ = false;
  std::thread thread_;  // last: started once everything above is set
};

}  // namespace installer
