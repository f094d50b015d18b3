// device_fs.cpp - file and folder operations on top of the device path resolver.
#include "platform/fs/device_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <optional>
#include <vector>

#include "platform/core/unique_dir.h"
#include "platform/core/unique_fd.h"
#include "platform/fs/device_file.h"
#include "platform/fs/device_folder.h"
#include "platform/fs/device_path.h"
#include "platform/fs/fs_fault.h"

namespace platform {
namespace {

constexpr size_t kCopyChunk = 64 * 1024;  // larger single writes into the page cache are slower

std::uint32_t AttributesOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return kAttributeDirectory;
  std::uint32_t attributes = kAttributeArchive;
  if (!(st.st_mode & S_IWUSR)) attributes |= kAttributeReadOnly;
  return attributes;
}

bool SameFolder(int a, int b) {
  struct stat sa {
  }, sb{};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool SameEntry(const ResolvedPath& a, const ResolvedPath& b) {
  return a.exists && b.exists && a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino;
}

FsError Resolve(std::string_view path, ResolvedPath* where) {
  return ResolvePath(path, where);
}

size_t LastSeparator(std::string_view path) {
  return path.find_last_of("\\/");
}

// The path up to and including its last separator ("" for a bare name).
std::string FolderOf(std::string_view path) {
  size_t cut = LastSeparator(path);
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

}  // namespace

FsResult<std::uint32_t> GetAttributes(std::string_view path) {
  ResolvedPath where;
  if (FsError error = Resolve(path, &where); error != FsError::kOk) return {error, 0};
  if (!where.exists) return {FsError::kFileNotFound, 0};
  if (S_ISLNK(where.st.st_mode)) {  // a link inside the root: what it leads to, if it stays inside
    UniqueFd fd(OpenResolved(where, O_PATH, 0));
    struct stat st {};
    if (!fd.valid()) return {FsErrorFromErrno(errno), 0};
    if (::fstat(fd.get(), &st) != 0) return {FsErrorFromErrno(errno), 0};
    return {FsError::kOk, AttributesOf(st)};
  }
  return {FsError::kOk, AttributesOf(where.st)};
}

FsError RemoveFile(std::string_view path) {
  if (FsError fault = InjectedFsFault(FsOp::kRemoveFile, path); fault != FsError::kOk) return fault;
  ResolvedPath where;
  if (FsError error = Resolve(path, &where); error != FsError::kOk) return error;
  return RemoveResolvedFile(where);
}

FsError RemoveResolvedFile(ResolvedPath& where) {
  if (!where.exists) return FsError::kFileNotFound;
  if (where.isRoot || S_ISDIR(where.st.st_mode) || where.IsReadOnlyFile())
    return FsError::kAccessDenied;
  CaptureFolderTime(where);
  if (::unlinkat(where.ParentFd(), where.name.c_str(), 0) != 0) return FsErrorFromErrno(errno);
  NoteFolderChange(where, where.name, {});
  return FsError::kOk;
}

FsError MovePath(std::string_view from, std::string_view to, bool replace) {
  if (FsError fault = InjectedFsFault(FsOp::kMove, from); fault != FsError::kOk) return fault;
  ResolvedPath source, target;
  if (FsError error = Resolve(from, &source); error != FsError::kOk) return error;
  if (!source.exists) return FsError::kFileNotFound;
  if (FsError error = Resolve(to, &target); error != FsError::kOk) return error;
  return MoveResolved(source, target, replace);
}

namespace {

// Renames `from` in the folder of `source` to `to` in the folder of `target`, replacing an
// entry of that name when `replace`, and keeps the folder indexes in step.
FsError RenameEntry(ResolvedPath& source, const std::string& from, ResolvedPath& target,
                    const std::string& to, bool replace) {
  CaptureFolderTime(source);
  if (target.parent == source.parent) {
    target.parentMtime = source.parentMtime;  // one folder: one look at it
  } else {
    CaptureFolderTime(target);
  }
  if (::renameat2(source.ParentFd(), from.c_str(), target.ParentFd(), to.c_str(),
                  replace ? 0 : RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return FsError::kAlreadyExists;
    if (errno == EXDEV) return FsError::kNotSameDevice;
    return FsErrorFromErrno(errno);
  }
  const bool oneFolder =
      source.parent == target.parent || SameFolder(source.ParentFd(), target.ParentFd());
  if (oneFolder) {
    NoteFolderChange(target, from, to);
    source.parentMtime = target.parentMtime;
  } else {
    NoteFolderChange(source, from, {});
    NoteFolderChange(target, {}, to);
  }
  return FsError::kOk;
}

// Replaces a file stored under other cases of the new name (`twins`, sorted) so that at every
// instant a lookup of the name in any case finds one whole file, old or new, and at the end one
// file remains under the new name. Renaming the new file over the twin that lookups find, and
// that twin to the new name, are each one step; a twin beyond the first (left by a host or by a
// process ended half-way) is removed first, while the first still answers for the name.
FsError ReplaceCaseTwins(ResolvedPath& source, ResolvedPath& target,
                         const std::vector<std::string>& twins, bool replaceReadOnly) {
  const std::string& newName = target.givenName;
  std::optional<std::string> kept;
  for (const std::string& twin : twins) {
    struct stat st {};
    if (::fstatat(target.ParentFd(), twin.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // A folder, or a read-only file unless those are replaced too, is not ours to remove.
    const bool readOnly = S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
    if (S_ISDIR(st.st_mode) || (readOnly && !replaceReadOnly)) continue;
    if (!kept) {
      kept = twin;
      continue;
    }
    CaptureFolderTime(target);
    if (::unlinkat(target.ParentFd(), twin.c_str(), 0) == 0) NoteFolderChange(target, twin, {});
  }
  if (!kept) return RenameEntry(source, source.name, target, newName, true);
  if (FsError error = RenameEntry(source, source.name, target, *kept, true); error != FsError::kOk)
    return error;
  ResolvedPath folder = target;  // the moved file now lives in the target's folder
  return RenameEntry(folder, *kept, target, newName, true);
}

}  // namespace

FsError MoveResolved(ResolvedPath& source, ResolvedPath& target, bool replace,
                     bool replaceReadOnly) {
  if (!source.exists) return FsError::kFileNotFound;
  if (source.isRoot || target.isRoot) return FsError::kAccessDenied;

  const bool sameEntry = SameEntry(source, target);  // a change of case only
  if (sameEntry && source.name == target.givenName) return FsError::kOk;
  if (target.exists && !sameEntry) {
    if (!replace) return FsError::kAlreadyExists;
    if (S_ISDIR(target.st.st_mode) || S_ISDIR(source.st.st_mode) ||
        (target.IsReadOnlyFile() && !replaceReadOnly))
      return FsError::kAccessDenied;
    // The replaced file may be stored under another case, or under several (see below).
    std::vector<std::string> twins = OtherCaseNames(target);
    const bool oneFolder =
        source.parent == target.parent || SameFolder(source.ParentFd(), target.ParentFd());
    if (oneFolder) std::erase(twins, source.name);  // the file being moved is no twin
    if (!twins.empty()) return ReplaceCaseTwins(source, target, twins, replaceReadOnly);
  }
  return RenameEntry(source, source.name, target, target.givenName, replace);
}

std::string TempFileName() {
  static std::atomic<unsigned> counter{0};
  static const std::string kPrefix = ".~kit" + std::to_string(::getpid()) + "-";
  return kPrefix + std::to_string(counter.fetch_add(1, std::memory_order_relaxed)) + ".tmp";
}

int TempFileOwner(std::string_view name) {
  constexpr std::string_view kPrefix = ".~kit", kSuffix = ".tmp";
  if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kSuffix))
    return 0;
  name = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  const size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size()) return 0;
  long pid = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (i == dash) continue;
    if (c < '0' || c > '9') return 0;
    if (i < dash && (pid = pid * 10 + (c - '0')) > INT32_MAX) return 0;
  }
  return static_cast<int>(pid);
}

std::string TempPathBeside(std::string_view path) {
  return FolderOf(path) + TempFileName();
}

FsError CopyFile(std::string_view from, std::string_view to, bool failIfExists, bool keepReadOnly) {
  DeviceFile source;
  if (FsError error = source.Open(from, FileOpen::kRead); error != FsError::kOk) return error;
  // A replaced file keeps its stored name, as when it is overwritten in place.
  std::string finalPath(to);
  {
    ResolvedPath target;
    if (FsError error = Resolve(to, &target); error != FsError::kOk) return error;
    if (target.isRoot || target.IsFolder()) return FsError::kAccessDenied;
    if (failIfExists && target.exists) return FsError::kFileExists;
    if (target.IsReadOnlyFile()) return FsError::kAccessDenied;
    if (target.exists) finalPath = FolderOf(to) + target.name;
  }
  {
    // A copy ended half-way by a kill leaves its staged file: the next copy into the folder
    // removes it, so repeated aborted runs do not fill the disk.
    DeviceFolder folder;
    if (folder.Open(FolderOf(to)) == FsError::kOk) folder.RemoveStaleStagedFiles();
  }
  std::string temp = TempPathBeside(to);
  DeviceFile copy;
  if (FsError error = copy.Open(temp, FileOpen::kCreateNew); error != FsError::kOk) return error;
  std::vector<unsigned char> chunk(kCopyChunk);
  FsError error = FsError::kOk;
  for (;;) {
    auto got = source.Read(chunk.data(), chunk.size());
    if (!got.ok()) {
      error = got.error;
      break;
    }
    if (got.value == 0) break;
    error = copy.Write(chunk.data(), got.value);
    if (error != FsError::kOk) break;
  }
  if (error == FsError::kOk) error = copy.Close();
  if (error == FsError::kOk) error = MovePath(temp, finalPath, !failIfExists);
  if (error != FsError::kOk) {
    // Clean-up after a failure already reported: the target is untouched either way.
    (void)copy.Close();
    (void)RemoveFile(temp);
    return error;
  }
  // The attribute comes last: a read-only staged file left by a failure could not be swept.
  struct stat st {};
  if (keepReadOnly && source.Stat(&st) == FsError::kOk && !(st.st_mode & S_IWUSR)) {
    DeviceFile made;
    error = made.Open(finalPath, FileOpen::kRead);
    if (error == FsError::kOk) error = made.MakeReadOnly();
  }
  return error;
}

bool IsDeviceRoot(std::string_view path) {
  ResolvedPath where;
  if (Resolve(path, &where) != FsError::kOk) return false;
  if (where.isRoot) return true;
  if (!where.exists || where.hostMode) return false;
  UniqueFd folder(OpenResolved(where, O_PATH | O_DIRECTORY, 0));
  return folder.valid() && SameFolder(folder.get(), where.RootFd());
}

FsError MakeFolder(std::string_view path) {
  if (FsError fault = InjectedFsFault(FsOp::kMakeFolder, path); fault != FsError::kOk) return fault;
  ResolvedPath where;
  if (FsError error = Resolve(path, &where); error != FsError::kOk) return error;
  if (where.exists || where.isRoot) return FsError::kAlreadyExists;
  CaptureFolderTime(where);
  if (::mkdirat(where.ParentFd(), where.name.c_str(), 0777) != 0) {
    return errno == EEXIST ? FsError::kAlreadyExists : FsErrorFromErrno(errno);
  }
  NoteFolderChange(where, {}, where.name);
  return FsError::kOk;
}

FsError RemoveFolder(std::string_view path) {
  if (FsError fault = InjectedFsFault(FsOp::kRemoveFolder, path); fault != FsError::kOk)
    return fault;
  ResolvedPath where;
  if (FsError error = Resolve(path, &where); error != FsError::kOk) return error;
  if (where.isRoot) return FsError::kAccessDenied;
  if (!where.exists) return FsError::kFileNotFound;
  if (!S_ISDIR(where.st.st_mode)) return FsError::kDirectoryName;
  CaptureFolderTime(where);
  if (::unlinkat(where.ParentFd(), where.name.c_str(), AT_REMOVEDIR) != 0) {
    return errno == ENOTEMPTY || errno == EEXIST ? FsError::kDirNotEmpty : FsErrorFromErrno(errno);
  }
  NoteFolderChange(where, where.name, {});
  return FsError::kOk;
}

FsResult<std::vector<FolderEntry>> ListFolder(std::string_view path) {
  FsResult<std::vector<FolderEntry>> result;
  ResolvedPath where;
  if (FsError error = Resolve(path, &where); error != FsError::kOk) {
    result.error = error == FsError::kFileNotFound ? FsError::kPathNotFound : error;
    return result;
  }
  if (!where.exists) {
    result.error = FsError::kPathNotFound;
    return result;
  }
  int fd = where.isRoot ? ::openat(where.ParentFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                        : OpenResolved(where, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) {
    result.error = errno == ENOTDIR ? FsError::kPathNotFound : FsErrorFromErrno(errno);
    return result;
  }
  UniqueDir dir = UniqueDir::FromFd(UniqueFd(fd));
  if (!dir.valid()) {
    result.error = FsErrorFromErrno(errno);
    return result;
  }
  while (dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;  // gone
    FolderEntry item{std::string(name), AttributesOf(st),
                     S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0};
    result.value.push_back(std::move(item));
  }
  std::sort(result.value.begin(), result.value.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return result;
}

FsResult<std::vector<FolderEntry>> FindEntries(std::string_view pattern) {
  size_t cut = LastSeparator(pattern);
  std::string_view folder =
      cut == std::string_view::npos ? std::string_view("\\") : pattern.substr(0, cut + 1);
  std::string_view wanted = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
  auto listing = ListFolder(folder);
  if (!listing.ok() || wanted.empty()) return listing;
  auto& entries = listing.value;
  entries.erase(
      std::remove_if(entries.begin(), entries.end(),
                     [&](const FolderEntry& e) { return !NameMatchesPattern(e.name, wanted); }),
      entries.end());
  return listing;
}

bool NameMatchesPattern(std::string_view name, std::string_view pattern) {
  if (pattern == "*" || pattern == "*.*") return true;
  std::string n = FoldCase(name), p = FoldCase(pattern);
  // A pattern ending in ".*" also matches a name without any dot, as on the device.
  if (p.size() >= 2 && p.compare(p.size() - 2, 2, ".*") == 0 && n.find('.') == std::string::npos)
    p.resize(p.size() - 2);
  size_t ni = 0, pi = 0, starP = std::string::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
      ++ni;
      ++pi;
    } else if (pi < p.size() && p[pi] == '*') {
      starP = pi++;
      starN = ni;
    } else if (starP != std::string::npos) {
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace platform
