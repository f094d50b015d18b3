// host_env.cpp - reads the KIT_* environment once per call; cheap enough not to cache.
#include "platform/core/host_env.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

}  // namespace

std::optional<std::string> DeviceRoot() {
  auto root = NonEmptyEnv("KIT_DEVICE_ROOT");
  if (!root) return std::nullopt;
  std::error_code ec;
  auto absolute = std::filesystem::absolute(*root, ec);
  return WithoutTrailingSlashes(ec ? *root : absolute.lexically_normal().string());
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
