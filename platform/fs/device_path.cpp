// device_path.cpp - component-by-component resolution of device paths under the device root.
//
// Every folder on the way is opened with openat2(RESOLVE_BENEATH) relative to the root, so a
// link (planted or raced in) is followed only while it stays inside the root. Kernels without
// openat2 fall back to a walk that follows no link at all.
//
// Case-insensitive lookups that miss the exact name consult a per-folder index of folded names,
// checked against the folder's mtime and kept in step with this process's own changes, so that
// filling a folder of 20,000 files does not list it 20,000 times. (Recent kernels give a folder
// a fresh fine-grained mtime after it was looked at, which makes the mtime check reliable.)
#include "platform/fs/device_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/host_env.h"
#include "platform/core/text.h"
#include "platform/core/unique_dir.h"
#include "platform/core/unique_fd.h"
#include "platform/fs/device_fs.h"
#include "platform/fs/fs_fault.h"

namespace platform {
namespace {

constexpr size_t kMaxNameBytes = 255;

// Device paths have one separator; "/" is a character no device name may hold.
bool IsSeparator(char c) {
  return c == '\\';
}

// A device name the device itself would refuse, or one that could step out of the root.
bool IsValidName(std::string_view name) {
  if (name == "." || name == "..") return false;
  if (name.size() > kMaxNameBytes) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
        c == '|' || c == '/')
      return false;
  }
  return true;
}

FsError SplitComponents(std::string_view path, std::vector<std::string_view>* parts) {
  size_t i = 0;
  while (i < path.size()) {
    if (IsSeparator(path[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::string_view name = path.substr(i, end - i);
    if (!IsValidName(name)) return FsError::kInvalidName;
    parts->push_back(name);
    i = end;
  }
  return FsError::kOk;
}

// Whether another case of `name` could exist: ASCII letters, or anything beyond ASCII.
bool HasLetter(std::string_view name) {
  for (char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80)
      return true;
  }
  return false;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// ---- folder index ------------------------------------------------------------------------

struct FolderIndex {
  timespec mtime{};
  // folded name -> a name on disk that folds to it; several only for names made on the host.
  // One node a name: building the index of a big folder allocates little.
  std::unordered_multimap<std::string, std::string> byFolded;
  // The listing showed a staged file of another process (this process notes only its own).
  bool othersStaged = false;
};

using FolderKey = std::pair<dev_t, ino_t>;
std::mutex gIndexMutex;
std::map<FolderKey, FolderIndex>& Indexes() {
  static std::map<FolderKey, FolderIndex> indexes;
  return indexes;
}
constexpr size_t kMaxIndexes = 64;

void AddName(FolderIndex* index, std::string_view name) {
  std::string folded = FoldCase(name);
  auto [first, last] = index->byFolded.equal_range(folded);
  for (auto it = first; it != last; ++it) {
    if (it->second == name) return;
  }
  index->byFolded.emplace(std::move(folded), std::string(name));
}

void RemoveName(FolderIndex* index, std::string_view name) {
  auto [first, last] = index->byFolded.equal_range(FoldCase(name));
  for (auto it = first; it != last; ++it) {
    if (it->second == name) {
      index->byFolded.erase(it);
      return;
    }
  }
}

bool BuildIndex(int dirfd, FolderIndex* index) {
  UniqueFd listfd(::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listfd.valid()) return false;
  UniqueDir dir = UniqueDir::FromFd(std::move(listfd));
  if (!dir.valid()) return false;
  const int self = ::getpid();
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const int owner = TempFileOwner(name);
    if (owner > 0 && owner != self) index->othersStaged = true;
    names.emplace_back(name);
  }
  // A listing holds each name once: no need to look for it before adding it.
  index->byFolded.reserve(names.size());
  for (std::string& name : names) index->byFolded.emplace(FoldCase(name), std::move(name));
  return true;
}

// The current index of the folder open as `dirfd`, listed afresh when the folder changed; null
// when it cannot be listed. gIndexMutex must be held. `seen` as LookupIgnoringCase.
FolderIndex* CurrentIndex(int dirfd, timespec* seen) {
  struct stat dirStat {};
  if (::fstat(dirfd, &dirStat) != 0) return nullptr;
  if (seen != nullptr) *seen = dirStat.st_mtim;
  FolderKey key{dirStat.st_dev, dirStat.st_ino};
  auto& indexes = Indexes();
  auto it = indexes.find(key);
  if (it == indexes.end() || !SameTime(it->second.mtime, dirStat.st_mtim)) {
    FolderIndex fresh;
    fresh.mtime = dirStat.st_mtim;  // taken before listing: a change during it shows next time
    if (!BuildIndex(dirfd, &fresh)) return nullptr;
    if (indexes.size() >= kMaxIndexes) indexes.clear();
    it = indexes.insert_or_assign(key, std::move(fresh)).first;
  }
  return &it->second;
}

// The name on disk that matches `name` ignoring case, or nothing. `seen`, when given, receives
// the folder's mtime that the answer holds for.
std::optional<std::string> LookupIgnoringCase(int dirfd, std::string_view name,
                                              timespec* seen = nullptr) {
  std::string folded = FoldCase(name);
  std::lock_guard<std::mutex> lock(gIndexMutex);
  FolderIndex* index = CurrentIndex(dirfd, seen);
  if (index == nullptr) return std::nullopt;
  auto [first, last] = index->byFolded.equal_range(folded);
  if (first == last) return std::nullopt;
  // Several names of one fold (made on the host): the same choice every time.
  auto chosen = first;
  for (auto k = first; k != last; ++k) {
    if (k->second < chosen->second) chosen = k;
  }
  return chosen->second;
}

// What a current index of the folder says about `name`, without listing the folder: kUnknown
// when this process holds no index of it or the folder changed since.
enum class IndexAnswer { kUnknown, kAbsent, kPresent };
IndexAnswer AskCurrentIndex(int dirfd, std::string_view name, std::string* actual, timespec* seen) {
  struct stat dirStat {};
  if (::fstat(dirfd, &dirStat) != 0) return IndexAnswer::kUnknown;
  std::string folded = FoldCase(name);
  std::lock_guard<std::mutex> lock(gIndexMutex);
  auto& indexes = Indexes();
  auto it = indexes.find({dirStat.st_dev, dirStat.st_ino});
  if (it == indexes.end() || !SameTime(it->second.mtime, dirStat.st_mtim))
    return IndexAnswer::kUnknown;
  if (seen != nullptr) *seen = dirStat.st_mtim;
  auto [first, last] = it->second.byFolded.equal_range(folded);
  if (first == last) return IndexAnswer::kAbsent;
  // The exact name when it is there, else the same choice as LookupIgnoringCase.
  auto chosen = first;
  for (auto k = first; k != last; ++k) {
    if (k->second == name) {
      chosen = k;
      break;
    }
    if (k->second < chosen->second) chosen = k;
  }
  *actual = chosen->second;
  return IndexAnswer::kPresent;
}

// Finds `name` in the folder: the exact name first, then any case. `seen` as LookupIgnoringCase.
FsError MatchEntry(int dirfd, std::string_view name, std::string* actual, struct stat* st,
                   timespec* seen = nullptr) {
  // A folder being filled has a current index: a name it lacks in every case is absent without
  // a look-up of its own (the change that creates it fails if the name appeared meanwhile).
  if (HasLetter(name)) {
    std::string indexed;
    switch (AskCurrentIndex(dirfd, name, &indexed, seen)) {
      case IndexAnswer::kAbsent:
        return FsError::kFileNotFound;
      case IndexAnswer::kPresent:
        if (::fstatat(dirfd, indexed.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0) {
          *actual = std::move(indexed);
          return FsError::kOk;
        }
        break;  // gone since: ask the folder itself
      case IndexAnswer::kUnknown:
        break;
    }
  }
  std::string exact(name);
  if (::fstatat(dirfd, exact.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0) {
    *actual = std::move(exact);
    return FsError::kOk;
  }
  if (errno != ENOENT) return FsErrorFromErrno(errno);
  if (!HasLetter(name)) return FsError::kFileNotFound;
  auto other = LookupIgnoringCase(dirfd, name, seen);
  if (!other || ::fstatat(dirfd, other->c_str(), st, AT_SYMLINK_NOFOLLOW) != 0)
    return FsError::kFileNotFound;
  *actual = std::move(*other);
  return FsError::kOk;
}

std::atomic<bool> gNoOpenat2{false};

// -1 with errno ELOOP when `name` in `dirfd` is a link, else with errno as it was.
int FailAtLink(int dirfd, const std::string& name) {
  const int error = errno;
  struct stat st {};
  const bool link =
      ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
  errno = link ? ELOOP : error;
  return -1;
}

// Fallback without openat2: a walk that follows no link at all. A link anywhere on the way,
// the last component included, makes the path invalid (ELOOP), as a link out of the root does.
int OpenWithoutLinks(int rootfd, const std::string& rel, int flags, mode_t mode) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= rel.size()) {
    size_t end = rel.find('/', i);
    if (end == std::string::npos) end = rel.size();
    if (end > i) parts.push_back(rel.substr(i, end - i));
    i = end + 1;
  }
  if (parts.empty()) return ::openat(rootfd, ".", flags | O_CLOEXEC, mode);
  UniqueFd current(::dup(rootfd));
  if (!current.valid()) return -1;
  for (size_t k = 0; k + 1 < parts.size(); ++k) {
    int next =
        ::openat(current.get(), parts[k].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return FailAtLink(current.get(), parts[k]);
    current.Reset(next);
  }
  UniqueFd last(
      ::openat(current.get(), parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!last.valid()) return FailAtLink(current.get(), parts.back());
  if (flags & O_PATH) {  // O_PATH with O_NOFOLLOW opens a link itself instead of failing
    struct stat st {};
    if (::fstat(last.get(), &st) == 0 && S_ISLNK(st.st_mode)) {
      errno = ELOOP;
      return -1;
    }
  }
  return last.Release();
}

int OpenBeneath(int rootfd, const std::string& rel, int flags, mode_t mode) {
  if (!gNoOpenat2.load(std::memory_order_relaxed) && !CurrentFsFallbacks().withoutOpenat2) {
    struct open_how how {};
    how.flags = static_cast<unsigned>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const char* target = rel.empty() ? "." : rel.c_str();
    for (int attempt = 0; attempt < 8; ++attempt) {  // EAGAIN: a rename raced the walk
      long fd = ::syscall(SYS_openat2, rootfd, target, &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      if (errno != EAGAIN) break;
    }
    if (errno != ENOSYS) return -1;
    gNoOpenat2.store(true, std::memory_order_relaxed);
  }
  return OpenWithoutLinks(rootfd, rel, flags, mode);
}

std::string HostFromBackslashes(std::string_view path) {
  std::string host(path);
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  return host;
}

}  // namespace

FsError ResolveHostPath(std::string_view path, ResolvedPath* out) {
  *out = ResolvedPath{};
  out->given = std::string(path);
  out->hostMode = true;
  std::string host = HostFromBackslashes(path);
  if (host.empty()) return FsError::kPathNotFound;
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  out->hostPath = host;
  if (host == "/") {
    out->isRoot = true;
    out->parent = std::make_shared<UniqueFd>(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    out->exists = ::stat("/", &out->st) == 0;
    return FsError::kOk;
  }
  size_t slash = host.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
  out->name = slash == std::string::npos ? host : host.substr(slash + 1);
  out->givenName = out->name;
  if (out->name == "." || out->name == "..") return FsError::kInvalidName;
  int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    FsError error = FsErrorFromErrno(errno);
    return error == FsError::kFileNotFound ? FsError::kPathNotFound : error;
  }
  out->parent = std::make_shared<UniqueFd>(fd);
  if (::fstatat(fd, out->name.c_str(), &out->st, AT_SYMLINK_NOFOLLOW) == 0) {
    out->exists = true;
  } else if (errno != ENOENT) {
    return FsErrorFromErrno(errno);
  }
  return FsError::kOk;
}

std::string FoldCase(std::string_view name) {
  return FoldCaseUtf8(name);
}

bool NamesEqualIgnoringCase(std::string_view a, std::string_view b) {
  return FoldCase(a) == FoldCase(b);  // folding may change a name's length in bytes
}

FsError ResolvePath(std::string_view path, ResolvedPath* out) {
  *out = ResolvedPath{};
  out->given = std::string(path);
  auto root = DeviceRoot();
  if (!root) return ResolveHostPath(path, out);

  std::vector<std::string_view> parts;
  if (FsError error = SplitComponents(path, &parts); error != FsError::kOk) return error;
  size_t total = root->size();
  for (auto part : parts) total += part.size() + 1;
  if (total >= PATH_MAX) return FsError::kInvalidName;

  out->root = std::make_shared<UniqueFd>(::open(root->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!out->root->valid()) return FsError::kNotReady;
  const int rootFd = out->root->get();
  if (parts.empty()) {
    out->isRoot = true;
    out->exists = ::fstat(rootFd, &out->st) == 0;
    out->parent = out->root;
    out->hostPath = *root;
    return FsError::kOk;
  }

  // Each folder on the way: the exact name first (one openat2), any case on a miss.
  std::shared_ptr<UniqueFd> folder = out->root;
  int folderFd = rootFd;
  std::string rel;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string candidate = rel + std::string(parts[i]);
    int fd = OpenBeneath(rootFd, candidate, O_PATH | O_DIRECTORY, 0);
    if (fd < 0 && errno == ENOENT && HasLetter(parts[i])) {
      if (auto other = LookupIgnoringCase(folderFd, parts[i])) {
        candidate = rel + *other;
        fd = OpenBeneath(rootFd, candidate, O_PATH | O_DIRECTORY, 0);
      } else {
        errno = ENOENT;
      }
    }
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR) return FsError::kPathNotFound;
      return FsErrorFromErrno(errno);
    }
    folder = std::make_shared<UniqueFd>(fd);
    folderFd = fd;
    rel = std::move(candidate) + "/";
  }

  out->givenName = std::string(parts.back());
  std::string actual;
  FsError error = MatchEntry(folderFd, parts.back(), &actual, &out->st);
  if (error == FsError::kOk) {
    out->exists = true;
    out->name = std::move(actual);
  } else if (error == FsError::kFileNotFound) {
    out->st = {};
    out->name = std::string(parts.back());
  } else {
    return error;
  }
  out->parent = std::move(folder);
  out->parentRel = std::move(rel);
  out->hostPath = *root + "/" + out->Rel();
  return FsError::kOk;
}

FsError ResolveChild(const ResolvedPath& folder, const std::shared_ptr<UniqueFd>& folderHandle,
                     std::string_view name, ResolvedPath* out) {
  const int folderFd = folderHandle->get();
  *out = ResolvedPath{};
  out->hostMode = folder.hostMode;
  out->given = folder.given + (folder.hostMode ? "/" : "\\") + std::string(name);
  if (!IsValidName(name) || name.empty() || name.find_first_of("\\/") != std::string_view::npos)
    return FsError::kInvalidName;
  out->root = folder.root;
  out->parent = folderHandle;
  if (!folder.hostMode) out->parentRel = folder.isRoot ? std::string() : folder.Rel() + "/";
  out->givenName = std::string(name);
  std::string actual;
  FsError error = folder.hostMode
                      ? FsError::kOk
                      : MatchEntry(folderFd, name, &actual, &out->st, &out->lookupMtime);
  if (folder.hostMode) {
    actual = std::string(name);
    if (::fstatat(folderFd, actual.c_str(), &out->st, AT_SYMLINK_NOFOLLOW) != 0)
      error = errno == ENOENT ? FsError::kFileNotFound : FsErrorFromErrno(errno);
  }
  if (error == FsError::kOk) {
    out->exists = true;
    out->name = std::move(actual);
  } else if (error == FsError::kFileNotFound) {
    out->st = {};
    out->name = std::string(name);
  } else {
    return error;
  }
  out->hostPath = folder.hostPath + "/" + out->name;
  return FsError::kOk;
}

int OpenResolved(const ResolvedPath& where, int flags, mode_t mode) {
  if (where.hostMode) {
    if (where.isRoot) return ::open("/", flags | O_CLOEXEC, mode);
    return ::openat(where.ParentFd(), where.name.c_str(), flags | O_CLOEXEC, mode);
  }
  return OpenBeneath(where.RootFd(), where.Rel(), flags, mode);
}

void CaptureFolderTime(ResolvedPath& where) {
  struct stat dirStat {};
  if (!where.hostMode && where.ParentFd() >= 0 && ::fstat(where.ParentFd(), &dirStat) == 0)
    where.parentMtime = dirStat.st_mtim;
}

bool AbsenceStillHolds(ResolvedPath& where) {
  CaptureFolderTime(where);
  if (where.exists || where.isRoot) return false;
  // On the host, and for a name without letters, no other case of the name can exist: the
  // exact name is checked by the change itself (O_EXCL, linkat).
  if (where.hostMode || !HasLetter(where.givenName)) return true;
  const timespec never{};
  return !SameTime(where.lookupMtime, never) && SameTime(where.lookupMtime, where.parentMtime);
}

void NoteFolderChange(ResolvedPath& where, std::string_view removed, std::string_view added) {
  if (where.hostMode || where.ParentFd() < 0) return;
  struct stat dirStat {};
  if (::fstat(where.ParentFd(), &dirStat) != 0) return;
  const timespec seen = where.parentMtime;
  where.parentMtime = dirStat.st_mtim;
  std::lock_guard<std::mutex> lock(gIndexMutex);
  auto& indexes = Indexes();
  auto it = indexes.find({dirStat.st_dev, dirStat.st_ino});
  if (it == indexes.end()) return;
  FolderIndex& index = it->second;
  if (!SameTime(index.mtime, seen)) {  // someone else changed it meanwhile
    indexes.erase(it);
    return;
  }
  if (!removed.empty()) RemoveName(&index, std::string(removed));
  if (!added.empty()) AddName(&index, std::string(added));
  index.mtime = dirStat.st_mtim;
}

std::vector<std::string> OtherCaseNames(const ResolvedPath& where) {
  std::vector<std::string> names;
  if (where.hostMode || where.isRoot || where.ParentFd() < 0 || !HasLetter(where.givenName))
    return names;
  std::lock_guard<std::mutex> lock(gIndexMutex);
  FolderIndex* index = CurrentIndex(where.ParentFd(), nullptr);
  if (index == nullptr) return names;
  auto [first, last] = index->byFolded.equal_range(FoldCase(where.givenName));
  for (auto k = first; k != last; ++k) {
    if (k->second != where.givenName) names.push_back(k->second);
  }
  std::sort(names.begin(), names.end());  // the first is the one a lookup of another case finds
  return names;
}

bool IndexShowsNoStaleStagedFiles(int dirfd) {
  struct stat dirStat {};
  if (::fstat(dirfd, &dirStat) != 0) return false;
  std::lock_guard<std::mutex> lock(gIndexMutex);
  auto& indexes = Indexes();
  auto it = indexes.find({dirStat.st_dev, dirStat.st_ino});
  return it != indexes.end() && SameTime(it->second.mtime, dirStat.st_mtim) &&
         !it->second.othersStaged;
}

std::optional<std::string> DeviceToHostPath(std::string_view path) {
  ResolvedPath where;
  if (ResolvePath(path, &where) != FsError::kOk) return std::nullopt;
  return where.hostPath;
}

std::optional<std::string> HostToDevicePath(std::string_view hostPath) {
  auto root = DeviceRoot();
  if (!root || hostPath.empty()) return std::nullopt;
  char resolvedRoot[PATH_MAX];
  char resolvedHost[PATH_MAX];
  if (::realpath(root->c_str(), resolvedRoot) == nullptr) return std::nullopt;
  std::string host(hostPath);
  if (::realpath(host.c_str(), resolvedHost) == nullptr) {
    // A path that does not exist yet: map it as written.
    if (host.size() >= PATH_MAX) return std::nullopt;
    std::strcpy(resolvedHost, host.c_str());
  }
  std::string_view full = resolvedHost;
  std::string_view base = resolvedRoot;
  if (full == base) return std::string("\\");
  if (full.size() <= base.size() || full.substr(0, base.size()) != base ||
      (base != "/" && full[base.size()] != '/'))
    return std::nullopt;
  std::string device(full.substr(base == "/" ? 0 : base.size()));
  for (char& c : device) {
    if (c == '/') c = '\\';
  }
  return device;
}

}  // namespace platform
