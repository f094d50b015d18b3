// device_folder.h - an open folder whose entries are used by name, without walking its path
// again: a file written beside another, read back and renamed over it costs one resolution.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/core/unique_fd.h"
#include "platform/fs/device_file.h"
#include "platform/fs/device_path.h"
#include "platform/fs/fs_error.h"

namespace platform {

class DeviceFolder {
 public:
  // Opens an existing folder by device path (host path without a device root). kPathNotFound
  // when it is missing or is a file; the rules of device_path.h apply.
  FsError Open(std::string_view path);

  // `name` is one component; the entry is matched ignoring case, as any device path.
  FsError OpenFile(std::string_view name, FileOpen how, DeviceFile* file) const;
  // Renames `from` to `to` inside this folder; `replace` as MovePath. `replaced`, when given,
  // receives the lstat of the entry that `to` named before (st_mode 0 when there was none), so
  // that a caller keeping resolutions knows whether a link or a file it holds went away.
  // `replaceReadOnly` as MoveResolved.
  FsError Rename(std::string_view from, std::string_view to, bool replace,
                 struct stat* replaced = nullptr, bool replaceReadOnly = false) const;
  FsError RemoveFile(std::string_view name) const;

  // Whether a file `name` could be created here or replace the one there: kInvalidName for a
  // name no device file may have, kAccessDenied for a folder or a read-only file of that name.
  // `resolved`, when given, receives the name's resolution, for StagedFile::Commit. With
  // `readOnlyToo` a read-only file counts as replaceable (see MoveResolved).
  FsError CheckReplaceable(std::string_view name, ResolvedPath* resolved = nullptr,
                           bool readOnlyToo = false) const;

  // Removes the staged files (".~kit<pid>-<n>.tmp") that processes no longer running left here
  // when they were ended half-way. Files of running processes are theirs and stay.
  void RemoveStaleStagedFiles() const;

  // The folder's path as given to Open.
  const std::string& path() const { return self_.given; }

 private:
  friend class StagedFile;
  FsError Child(std::string_view name, ResolvedPath* out) const;

  ResolvedPath self_;
  std::shared_ptr<UniqueFd> fd_;
};

}  // namespace platform
