// walk_cache.cpp - WalkCache: one per ProcessManifest run, on the thread that runs it.
#include "installer/walk_cache.h"

#include <sys/stat.h>

namespace installer {
namespace {

thread_local WalkCache* tCurrent = nullptr;

// Each open folder holds a few descriptors; a walk over many folders keeps only the recent ones.
constexpr size_t kMaxOpenFolders = 32;

}  // namespace

WalkCache* WalkCache::Current() {
  return tCurrent;
}

platform::DeviceFile* WalkCache::Package(const InstallState& state) {
  if (package_.IsOpen()) return &package_;
  if (OpenPackage(state, &package_) != platform::FsError::kOk) return nullptr;
  struct stat st {};
  packageSize_ = {platform::FsError::kOk, 0};
  packageSize_.error = package_.Stat(&st);
  if (packageSize_.error == platform::FsError::kOk) {
    packageDev_ = st.st_dev;
    packageIno_ = st.st_ino;
    packageSize_.value = static_cast<std::uint64_t>(st.st_size);
  }
  if (ranges_) readAhead_ = std::make_unique<ReadAhead>(package_, ranges_(), planPassed_);
  return &package_;
}

bool WalkCache::TakeReadAhead(const PackageRange& range, EntryContent* content) {
  return readAhead_ != nullptr && readAhead_->Take(range, content);
}

platform::FsResult<std::uint64_t> WalkCache::PackageSize() const {
  if (!package_.IsOpen()) return {platform::FsError::kInvalidParameter, 0};
  return packageSize_;
}

bool WalkCache::IsPackage(const struct stat& st) const {
  return package_.IsOpen() && st.st_mode != 0 && st.st_dev == packageDev_ &&
         st.st_ino == packageIno_;
}

platform::FsError WalkCache::Folder(const std::string& path,
                                    const platform::DeviceFolder** folder) {
  auto it = opened_.find(path);
  if (it == opened_.end()) {
    platform::DeviceFolder fresh;
    if (platform::FsError error = fresh.Open(path); error != platform::FsError::kOk) return error;
    if (opened_.size() >= kMaxOpenFolders) opened_.clear();
    it = opened_.emplace(path, std::move(fresh)).first;
  }
  *folder = &it->second;
  return platform::FsError::kOk;
}

void WalkCache::Forget() {
  // What was read ahead may no longer be what the package holds (an entry may have replaced
  // it): the reading starts again from here once the package is open again.
  if (readAhead_ != nullptr) {
    planPassed_ += readAhead_->Passed();
    readAhead_.reset();
  }
  (void)package_.Close();  // read only: closing loses nothing
  opened_.clear();
  folders_.clear();
}

ScopedWalk::ScopedWalk() : previous_(tCurrent) {
  tCurrent = &cache_;
}

ScopedWalk::~ScopedWalk() {
  tCurrent = previous_;
}

}  // namespace installer
