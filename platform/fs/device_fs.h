// device_fs.h - file and folder operations of the device file system.
//
// Every path is a device path resolved by device_path.h (case-insensitive, contained in the
// device root), or a host path when there is no device root. Results are FsError codes with the
// device's numbers; nothing here throws. Links are never followed by the operations that change
// the tree: removing a link removes the link, and listing reports a link as a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/fs_error.h"

namespace platform {

// Attribute bits as the device reports them.
inline constexpr std::uint32_t kAttributeReadOnly = 0x01;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeArchive = 0x20;
inline constexpr std::uint32_t kAttributeNormal = 0x80;

struct FolderEntry {
  std::string name;          // as stored on the host, never "." or ".."
  std::uint32_t attributes;  // kAttributeDirectory for folders, else kAttributeArchive
  std::uint64_t size;        // bytes, 0 for folders
};

// The attributes of an existing file or folder (the device root is a folder).
FsResult<std::uint32_t> GetAttributes(std::string_view path);

// Deletes a file (or a link, never its target). A folder gives kAccessDenied.
FsError RemoveFile(std::string_view path);

// Moves a file or folder to a new name. Without `replace` a taken name gives kAlreadyExists;
// with it an existing file is replaced in one rename, so readers see the old or the new file,
// never a mix. The new entry carries the case of `to`, even when it replaces a file whose name
// differs only in case.
FsError MovePath(std::string_view from, std::string_view to, bool replace);

// Copies a file's content to `to` (created, or replaced when `failIfExists` is false). The copy
// is written beside the target and renamed over it, so a failed copy leaves the old target.
// With `keepReadOnly` a read-only source gives a read-only copy, as a move would keep it.
FsError CopyFile(std::string_view from, std::string_view to, bool failIfExists,
                 bool keepReadOnly = false);

// A fresh name in the folder of `path` for a file that is written whole and then renamed over
// `path`. A process ended meanwhile may leave such a file behind (".~kit<pid>-<n>.tmp").
std::string TempPathBeside(std::string_view path);
// Just the fresh name.
std::string TempFileName();
// The process that made a temporary file of that name, or 0 when the name is no such file's.
int TempFileOwner(std::string_view name);

// True when `path` names the device root itself ("", "\", or a link that leads to it).
bool IsDeviceRoot(std::string_view path);

// Creates one folder; its parent must exist. kAlreadyExists when the name is taken.
FsError MakeFolder(std::string_view path);

// Removes an empty folder: kDirNotEmpty when it holds anything; the root cannot be removed.
FsError RemoveFolder(std::string_view path);

// The entries of a folder, sorted by name, without "." and "..".
FsResult<std::vector<FolderEntry>> ListFolder(std::string_view path);

// The entries of the folder of `pattern` whose names match its last component, which may hold
// "*" and "?" ("\dir\*.*" lists every entry, as on the device, also names without a dot).
FsResult<std::vector<FolderEntry>> FindEntries(std::string_view pattern);

// Wildcard match ignoring case (as device_path.h folds it); "*.*" and "*" match every name.
bool NameMatchesPattern(std::string_view name, std::string_view pattern);

}  // namespace platform
