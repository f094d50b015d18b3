// device_path.h - device paths ("\Storage Card\DIREVEVIVOVE\ZK") resolved on the host.
//
// With a device root (KIT_DEVICE_ROOT) a device path is matched component by component under
// the root: each component matches an existing entry of any case (simple Unicode case mapping),
// and a missing last component keeps the case given, so new entries are created as named. "\"
// is the only separator ("/" is a character no name may hold); empty components are skipped.
// Containment: ".", "..", names with a drive colon, "/", wildcard or control characters, names
// over 255 bytes and links that would lead out of the root are invalid (kInvalidName), so no
// device path reaches or writes outside the root.
//
// Without a device root (Velmora as a plain flasher) a path is a host path: "\" is read as "/",
// case is exact and links are followed as usual.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/unique_fd.h"
#include "platform/fs/fs_error.h"

namespace platform {

// Where a path's last component lives. Operations act on `name` inside `parent` with the *at
// calls, so nothing on the way is looked up twice.
struct ResolvedPath {
  bool hostMode = false;  // no device root: a host path
  bool isRoot = false;    // the device root itself (or "/" on the host)
  // Shared, so that the entries of one open folder need no descriptors of their own.
  std::shared_ptr<UniqueFd> root;    // the device root, O_PATH (device mode only)
  std::shared_ptr<UniqueFd> parent;  // the folder holding the last component, O_PATH
  std::string parentRel;             // that folder relative to the root, "" or "a/b/" (device mode)
  std::string name;       // the existing entry's name, or the name as given when it is absent
  std::string givenName;  // the last component as the caller wrote it
  bool exists = false;
  struct stat st {};               // lstat of the entry when it exists
  struct timespec parentMtime {};  // the folder's mtime just before a change (CaptureFolderTime)
  struct timespec lookupMtime {};  // the folder's mtime when the name was looked up in any case
  std::string given;               // the path as the caller wrote it
  std::string hostPath;            // the full host path, for tools and messages

  std::string Rel() const { return parentRel + name; }
  int RootFd() const { return root ? root->get() : -1; }
  int ParentFd() const { return parent ? parent->get() : -1; }
  bool IsFolder() const { return exists && S_ISDIR(st.st_mode); }
  // A file with the read-only attribute: the device neither deletes nor overwrites it, and
  // neither do we, even where the host would let this process (root) do so.
  bool IsReadOnlyFile() const { return exists && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR); }
};

// Resolves `path` for an operation on its last component. kPathNotFound when a folder on the
// way is missing or is a file, kInvalidName for the cases above, kNotReady when the device root
// itself cannot be opened.
FsError ResolvePath(std::string_view path, ResolvedPath* out);

// Resolves a host path, even when there is a device root (host tools reading their inputs).
FsError ResolveHostPath(std::string_view path, ResolvedPath* out);

// Resolves the entry `name` (one component) inside an open folder: `folder` is the folder's own
// resolution and `folderFd` the folder itself (O_PATH). No path is walked again.
FsError ResolveChild(const ResolvedPath& folder, const std::shared_ptr<UniqueFd>& folderFd,
                     std::string_view name, ResolvedPath* out);

// Opens the resolved entry (creating it with O_CREAT): beneath the root in device mode, so a
// link is followed only while it stays inside. Returns a descriptor or -1 with errno set.
int OpenResolved(const ResolvedPath& where, int flags, mode_t mode);

// Keeps the folder index (case-insensitive lookups) in step after this process removed and/or
// added a name (empty: none) in the folder of `where`, in one change of that folder.
// Call CaptureFolderTime just before the change. Updates where.parentMtime, so that several
// changes in a row can be noted.
void CaptureFolderTime(ResolvedPath& where);
void NoteFolderChange(ResolvedPath& where, std::string_view removed, std::string_view added);

// For an entry resolved as absent by ResolveChild a while ago: captures the folder's time (as
// CaptureFolderTime) and tells whether the resolution still holds, that is, no entry of another
// case of the name can have appeared since (the folder has not changed). The exact name is left
// to the change, which fails when it exists.
bool AbsenceStillHolds(ResolvedPath& where);

// The names in the folder of `where` that differ from where.givenName only in case (a device
// file system holds one of them; a host, or an earlier process ended half-way through a
// change of case, may leave several), sorted by byte: the first is what a lookup of any other
// spelling finds. Empty on the host, for the root and when the folder cannot be listed.
std::vector<std::string> OtherCaseNames(const ResolvedPath& where);

// True when this process holds a current index of the folder (open as `dirfd`) and its listing
// showed no staged file of another process: a sweep for the staged files of dead processes
// would find nothing. False whenever that is not known.
bool IndexShowsNoStaleStagedFiles(int dirfd);

// The operations of device_fs.h on entries already resolved.
FsError RemoveResolvedFile(ResolvedPath& where);
// A move that replaces a file keeps one file under the new name, even when the old one was stored
// under another case, and at no instant leaves that name without a whole file. A read-only
// target is refused unless `replaceReadOnly` (a move on the device ignores the attribute of
// the file it moves, which is how a read-only file is replaced there).
FsError MoveResolved(ResolvedPath& source, ResolvedPath& target, bool replace,
                     bool replaceReadOnly = false);

// The host path a device path stands for (the entry need not exist), or nothing when the path is
// invalid or a folder on the way is missing.
std::optional<std::string> DeviceToHostPath(std::string_view path);

// The device path ("\a\b") of a host path that lies under the device root, else nothing.
std::optional<std::string> HostToDevicePath(std::string_view hostPath);

// Simple Unicode case folding, as the device's file system compares names.
std::string FoldCase(std::string_view name);
bool NamesEqualIgnoringCase(std::string_view a, std::string_view b);

}  // namespace platform
