// staged_file.h - a new file written in a target's folder and given the target's name only
// once it is whole, so that a reader (or the next start after a crash) finds the old file or
// the new one, never a part of either.
//
// Where the file system allows it the file has no name at all while it is written (O_TMPFILE):
// a process killed half-way leaves nothing behind. Elsewhere it is ".~kit<pid>-<n>.tmp", which
// DeviceFolder::RemoveStaleStagedFiles removes once its process is gone.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/fs/device_file.h"
#include "platform/fs/device_folder.h"
#include "platform/fs/device_path.h"
#include "platform/fs/fs_error.h"

namespace platform {

class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile() { Discard(); }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates the file in `folder` (which must outlive it), open for writing and reading back.
  [[nodiscard]] FsError Create(const DeviceFolder& folder);

  DeviceFile& file() { return file_; }

  // Closes the file and gives it `name` in its folder in one step, replacing a file of that
  // name. `replaced` as DeviceFolder::Rename. On failure the staged file is gone.
  [[nodiscard]] FsError Commit(std::string_view name, struct stat* replaced = nullptr);
  // The same, with `target` the name's resolution in the folder from before the file was written
  // (DeviceFolder::CheckReplaceable): a new name whose folder has not changed since is not
  // looked up again.
  [[nodiscard]] FsError Commit(ResolvedPath& target, struct stat* replaced = nullptr);
  // The same, replacing also a read-only file of that name (see MoveResolved).
  [[nodiscard]] FsError CommitOverReadOnly(ResolvedPath& target, struct stat* replaced = nullptr);

  // Drops the file unless it was committed.
  void Discard();

 private:
  FsError Commit(std::string_view name, ResolvedPath* earlier, struct stat* replaced,
                 bool replaceReadOnly);
  // Links the unnamed file into the folder of `where` as `name`; kAlreadyExists when taken.
  // CaptureFolderTime(where) must come just before.
  FsError LinkAs(ResolvedPath& where, const std::string& name);
  // Links the unnamed file into its folder under tempName_.
  FsError GiveTemporaryName();
  // When no entry `name` exists, links the unnamed file in as `name` and closes it (`linked`).
  // `earlier`, when given, is the name's resolution from before.
  FsError LinkAsNewTarget(std::string_view name, ResolvedPath* earlier, bool* linked);

  const DeviceFolder* folder_ = nullptr;
  DeviceFile file_;
  std::string tempName_;
  bool named_ = false;  // tempName_ exists in the folder
};

}  // namespace platform
