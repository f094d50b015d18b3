// fs_fault.cpp - the test hook; a relaxed flag keeps the common path to one load.
#include "platform/fs/fs_fault.h"

#include <atomic>
#include <mutex>

namespace platform {
namespace {

// Mirrors whether Hook() holds a function, so InjectedFsFault can skip the mutex when no test has
// set a hook.
std::atomic<bool> g_hooked{false};
std::atomic<bool> g_withoutOpenat2{false};
std::atomic<bool> g_withoutUnnamedFiles{false};
std::mutex g_mutex;
// Function-local static, so the std::function is built on first use and never depends on the order
// of static initialisation.
FsFaultHook& Hook() {
  static FsFaultHook hook;
  return hook;
}

}  // namespace

void SetFsFaultHook(FsFaultHook hook) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Hook() = std::move(hook);
  g_hooked.store(static_cast<bool>(Hook()), std::memory_order_release);
}

FsError InjectedFsFault(FsOp op, std::string_view path) {
  // A hook removed after this load is caught by the second test under the lock. The hook runs with
  // g_mutex held, so it must not call SetFsFaultHook or InjectedFsFault.
  if (!g_hooked.load(std::memory_order_acquire)) return FsError::kOk;
  std::lock_guard<std::mutex> lock(g_mutex);
  return Hook() ? Hook()(op, path) : FsError::kOk;
}

void SetFsFallbacks(FsFallbacks fallbacks) {
  g_withoutOpenat2.store(fallbacks.withoutOpenat2, std::memory_order_relaxed);
  g_withoutUnnamedFiles.store(fallbacks.withoutUnnamedFiles, std::memory_order_relaxed);
}

FsFallbacks CurrentFsFallbacks() {
  return {.withoutOpenat2 = g_withoutOpenat2.load(std::memory_order_relaxed),
          .withoutUnnamedFiles = g_withoutUnnamedFiles.load(std::memory_order_relaxed)};
}

}  // namespace platform
