// fs_fault.cpp - the test hook; a relaxed flag keeps the common path to one load.
#include "platform/fs/fs_fault.h"

#include <atomic>
#include <mutex>

namespace platform {
namespace {

std::atomic<bool> gHooked{false};
std::atomic<bool> gWithoutOpenat2{false};
std::atomic<bool> gWithoutUnnamedFiles{false};
std::mutex gMutex;
FsFaultHook& Hook() {
  static FsFaultHook hook;
  return hook;
}

}  // namespace

void SetFsFaultHook(FsFaultHook hook) {
  std::lock_guard<std::mutex> lock(gMutex);
  Hook() = std::move(hook);
  gHooked.store(static_cast<bool>(Hook()), std::memory_order_release);
}

FsError InjectedFsFault(FsOp op, std::string_view path) {
  if (!gHooked.load(std::memory_order_acquire)) return FsError::kOk;
  std::lock_guard<std::mutex> lock(gMutex);
  return Hook() ? Hook()(op, path) : FsError::kOk;
}

void SetFsFallbacks(FsFallbacks fallbacks) {
  gWithoutOpenat2.store(fallbacks.withoutOpenat2, std::memory_order_relaxed);
  gWithoutUnnamedFiles.store(fallbacks.withoutUnnamedFiles, std::memory_order_relaxed);
}

FsFallbacks CurrentFsFallbacks() {
  return {.withoutOpenat2 = gWithoutOpenat2.load(std::memory_order_relaxed),
          .withoutUnnamedFiles = gWithoutUnnamedFiles.load(std::memory_order_relaxed)};
}

}  // namespace platform
