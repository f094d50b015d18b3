// fs_fault.h - the seams through which a test makes a file-system call fail or takes a fallback.
//
// Product code never installs a hook. A test sets one to make, say, the third write into a
// target fail with kDiskFull, and checks that nothing was lost. The hook sees the device path
// (or host path without a device root) and returns kOk to let the call go through.
#pragma once

#include <functional>
#include <string_view>

#include "platform/fs/fs_error.h"

namespace platform {

enum class FsOp { kOpen, kRead, kWrite, kMove, kRemoveFile, kMakeFolder, kRemoveFolder };

using FsFaultHook = std::function<FsError(FsOp op, std::string_view path)>;

// Installs `hook` for every thread (an empty function removes it).
void SetFsFaultHook(FsFaultHook hook);

// kOk unless a hook is installed and asks for a failure.
FsError InjectedFsFault(FsOp op, std::string_view path);

// Installs a hook for the lifetime of a scope.
class ScopedFsFault {
 public:
  explicit ScopedFsFault(FsFaultHook hook) { SetFsFaultHook(std::move(hook)); }
  ~ScopedFsFault() { SetFsFaultHook({}); }
  ScopedFsFault(const ScopedFsFault&) = delete;
  ScopedFsFault& operator=(const ScopedFsFault&) = delete;
};

// The fallbacks taken on hosts that lack a feature, forced so that tests run them here too.
struct FsFallbacks {
  bool withoutOpenat2 = false;       // resolve with the walk that follows no link at all
  bool withoutUnnamedFiles = false;  // stage new files under a temporary name, not O_TMPFILE
};
void SetFsFallbacks(FsFallbacks fallbacks);
FsFallbacks CurrentFsFallbacks();

class ScopedFsFallbacks {
 public:
  explicit ScopedFsFallbacks(FsFallbacks fallbacks) { SetFsFallbacks(fallbacks); }
  ~ScopedFsFallbacks() { SetFsFallbacks({}); }
  ScopedFsFallbacks(const ScopedFsFallbacks&) = delete;
  ScopedFsFallbacks& operator=(const ScopedFsFallbacks&) = delete;
};

}  // namespace platform
