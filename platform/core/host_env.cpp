// host_env.cpp - reads the KIT_* environment once per call; only the device root, asked for on
// every path, is kept.
#include "platform/core/host_env.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace platform {
namespace {

std::optional<std::string> NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string Absolute(const std::string& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  return WithoutTrailingSlashes(ec ? path : absolute.lexically_normal().string());
}

struct RootSetting {
  std::mutex mutex;
  bool configured = false;  // by ConfigureDeviceRoot; then the variable no longer counts
  std::optional<std::string> configuredRoot;
  std::string envValue;  // the KIT_DEVICE_ROOT that rootFromEnv was made from
  std::optional<std::string> rootFromEnv;
};

RootSetting& TheRootSetting() {
  static RootSetting setting;
  return setting;
}

}  // namespace

std::optional<std::string> DeviceRoot() {
  RootSetting& setting = TheRootSetting();
  std::lock_guard<std::mutex> hold(setting.mutex);
  if (setting.configured) return setting.configuredRoot;
  // Making the path absolute asks for the working folder; the answer changes only with the
  // variable, so it is kept per value.
  const char* value = std::getenv("KIT_DEVICE_ROOT");
  if (value == nullptr || *value == '\0') return std::nullopt;
  if (!setting.rootFromEnv || setting.envValue != value) {
    setting.envValue = value;
    setting.rootFromEnv = Absolute(value);
  }
  return setting.rootFromEnv;
}

void ConfigureDeviceRoot(std::optional<std::string> hostFolder) {
  RootSetting& setting = TheRootSetting();
  std::lock_guard<std::mutex> hold(setting.mutex);
  setting.configured = true;
  setting.configuredRoot.reset();
  if (hostFolder && !hostFolder->empty()) setting.configuredRoot = Absolute(*hostFolder);
}

std::string StateDirPath() {
  if (auto dir = NonEmptyEnv("KIT_STATE_DIR")) return WithoutTrailingSlashes(*dir);
  if (auto root = DeviceRoot()) return *root + ".state";
  if (auto runtime = NonEmptyEnv("XDG_RUNTIME_DIR"))
    return WithoutTrailingSlashes(*runtime) + "/kit";
  return "/tmp/kit-" + std::to_string(::getuid());
}

std::string EnsureStateDir() {
  std::string dir = StateDirPath();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return {};
  return dir;
}

ScreenSize Screen() {
  ScreenSize size{800, 480};
  if (auto text = NonEmptyEnv("KIT_SCREEN")) {
    int w = 0, h = 0;
    if (std::sscanf(text->c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0) size = {w, h};
  }
  return size;
}

}  // namespace platform
