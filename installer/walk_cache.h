// walk_cache.h - what one ProcessManifest run keeps from entry to entry: the open package, the
// folders files were staged in, the folder chains already known to exist, and the content of
// the coming entries read ahead.
//
// 20,000 small files otherwise cost the package's open and a walk from the root per entry. The
// walk drops everything it holds whenever it removes or moves something itself (a DELETE entry,
// a folder tree, the fstd.dll backup, a link or the package replaced by a new file), so that
// each entry sees what an uncached resolution would see. Outside a walk nothing is kept.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "installer/install_state.h"
#include "installer/read_ahead.h"
#include "platform/fs/device_file.h"
#include "platform/fs/device_folder.h"

namespace installer {

class WalkCache {
 public:
  // The walk running on this thread, or nullptr.
  static WalkCache* Current();

  // The package, opened on first use; nullptr when it cannot be opened (tried again next time).
  platform::DeviceFile* Package(const InstallState& state);
  // Where the content of the walk's file entries lies, in walk order: read ahead from the
  // package while it is open. Each call of `ranges` starts over from the walk's first entry.
  using RangeSourceMaker = std::function<std::unique_ptr<RangeSource>()>;
  void PlanReads(RangeSourceMaker ranges) { ranges_ = std::move(ranges); }
  // The content at `range` when it was read ahead (see ReadAhead::Take).
  bool TakeReadAhead(const PackageRange& range, EntryContent* content);

  // The open package's size, as when it was opened (the walk forgets the package when it
  // replaces it).
  platform::FsResult<std::uint64_t> PackageSize() const;
  // True when `st` (an entry just replaced) is the package file itself.
  bool IsPackage(const struct stat& st) const;

  // The folder at device path `path`, opened on first use.
  platform::FsError Folder(const std::string& path, const platform::DeviceFolder** folder);

  // Folder chains (device paths ending in "\") already seen to exist as folders.
  bool KnownFolder(const std::u16string& path) const { return folders_.count(path) != 0; }
  void NoteFolder(const std::u16string& path) { folders_.insert(path); }

  // True the first time a folder's path is asked about in this walk (its stale staged files are
  // swept then, once).
  bool FirstVisit(const std::string& path) { return swept_.insert(path).second; }

  // After the walk removed or moved something: nothing held may be trusted.
  void Forget();

 private:
  friend class ScopedWalk;
  WalkCache() = default;

  platform::DeviceFile package_;
  dev_t packageDev_ = 0;
  ino_t packageIno_ = 0;
  platform::FsResult<std::uint64_t> packageSize_ = {platform::FsError::kInvalidParameter, 0};
  std::unordered_map<std::string, platform::DeviceFolder> opened_;
  std::unordered_set<std::u16string> folders_;
  std::unordered_set<std::string> swept_;  // not forgotten: a swept folder stays swept
  RangeSourceMaker ranges_;
  size_t planPassed_ = 0;  // planned entries the walk has passed
  // Reads from package_, so it is declared after it: it stops before the package closes.
  std::unique_ptr<ReadAhead> readAhead_;
};

// Makes a cache current on this thread for its lifetime (a nested walk gets its own).
class ScopedWalk {
 public:
  ScopedWalk();
  ~ScopedWalk();
  ScopedWalk(const ScopedWalk&) = delete;
  ScopedWalk& operator=(const ScopedWalk&) = delete;

 private:
  WalkCache cache_;
  WalkCache* previous_;
};

}  // namespace installer
