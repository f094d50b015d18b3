// host_env.cpp - reads the KIT_* environment once per call; only the device root, asked for on
// every path, is kept.
#include "platform/core/host_env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace platform {
namespace {

// A variable that is set but empty counts as unset, so KIT_SCREEN= behaves like no KIT_SCREEN.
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
  // If the working folder cannot be found the path is kept as given. Otherwise "." and ".." are
  // folded: "a/b/.." in /w gives "/w/a/", and the trailing slash is then dropped.
  auto absolute = std::filesystem::absolute(path, ec);
  return WithoutTrailingSlashes(ec ? path : absolute.lexically_normal().string());
}

// Each field is read and written only under `mutex`.
struct RootSetting {
  std::mutex mutex;
  bool configured = false;  // by ConfigureDeviceRoot; then the variable no longer counts
  std::optional<std::string> configuredRoot;
  std::string envValue;  // the KIT_DEVICE_ROOT that rootFromEnv was made from
  std::optional<std::string> rootFromEnv;
};

RootSetting& TheRootSetting() {
  // A function-local static is built on first use, and its construction is thread-safe.
  static RootSetting setting;
  return setting;
}

}  // namespace

std::optional<std::string> DeviceRoot() {
  RootSetting& setting = TheRootSetting();
  std::lock_guard<std::mutex> hold(setting.mutex);
  // Once configured, the variable is ignored even when no root was configured, so DeviceRoot then
  // stays empty.
  if (setting.configured) return setting.configuredRoot;
  // Making the path absolute asks for the working folder; the answer changes only with the
  // variable, so it is kept per value.
  const char* value = std::getenv("KIT_DEVICE_ROOT");
  if (value == nullptr || *value == '\0') return std::nullopt;
  // The cache is rebuilt when the variable's text changed since the last call, for example after a
  // setenv in this process.
  if (!setting.rootFromEnv || setting.envValue != value) {
    setting.envValue = value;
    // The folder need not exist here; DeviceRootProblem is what checks that.
    setting.rootFromEnv = Absolute(value);
  }
  return setting.rootFromEnv;
}

void ConfigureDeviceRoot(std::optional<std::string> hostFolder) {
  RootSetting& setting = TheRootSetting();
  std::lock_guard<std::mutex> hold(setting.mutex);
  setting.configured = true;
  setting.configuredRoot.reset();
  // An empty folder name is treated like none: no device root.
  if (hostFolder && !hostFolder->empty()) setting.configuredRoot = Absolute(*hostFolder);
}

std::string StateDirPath() {
  if (auto dir = NonEmptyEnv("KIT_STATE_DIR")) return WithoutTrailingSlashes(*dir);
  // A root of "/srv/dev" gives "/srv/dev.state", a sibling folder outside the device tree.
  if (auto root = DeviceRoot()) return *root + ".state";
  if (auto runtime = NonEmptyEnv("XDG_RUNTIME_DIR"))
    return WithoutTrailingSlashes(*runtime) + "/kit";
  // The user id keeps users apart, for example "/tmp/kit-1000".
  return "/tmp/kit-" + std::to_string(::getuid());
}

std::string EnsureStateDir() {
  std::string dir = StateDirPath();
  std::error_code ec;
  // A folder that already exists is not an error, so its path is returned.
  std::filesystem::create_directories(dir, ec);
  if (ec) return {};
  return dir;
}

ScreenSize Screen() {
  if (auto text = NonEmptyEnv("KIT_SCREEN"))
    if (auto size = ParseScreenSize(*text)) return *size;
  return {800, 480};
}

std::optional<ScreenSize> ParseScreenSize(std::string_view text) {
  auto number = [&text](int& out) {
    size_t digits = 0;
    long value = 0;
    // At most 7 digits are read, which fits in a long; more digits leave text that makes the parse
    // fail. "800x480" reads 800, skips the 'x', reads 480 and ends with nothing left over.
    while (digits < text.size() && digits < 7 && text[digits] >= '0' && text[digits] <= '9')
      value = value * 10 + (text[digits++] - '0');
    text.remove_prefix(digits);
    out = static_cast<int>(value);
    // "x5" fails because it has no digits, and "0x5" fails because 0 is not positive.
    return digits > 0 && value > 0 && value <= 100000;
  };
  ScreenSize size{0, 0};
  if (!number(size.width) || text.empty() || text.front() != 'x') return std::nullopt;
  text.remove_prefix(1);
  if (!number(size.height) || !text.empty()) return std::nullopt;
  return size;
}

std::optional<std::string> DeviceRootProblem(std::string_view source) {
  auto root = DeviceRoot();
  if (!root) return std::nullopt;
  struct stat info {};
  std::string problem(source);
  // An option such as "--root" is followed by a space, a variable by '=', in the text that names
  // the source.
  problem.append(source.starts_with("--") ? " " : "=").append(*root).append(": ");
  if (::stat(root->c_str(), &info) != 0) {
    // errno is saved before the appends, which could change it.
    int error = errno;
    problem.append(error == ENOENT ? "no such folder" : std::strerror(error));
  } else if (!S_ISDIR(info.st_mode)) {
    problem.append("not a folder");
  } else {
    return std::nullopt;
  }
  return problem + " (it must name the folder that stands for the device's root)";
}

std::optional<std::string> ScreenSettingProblem() {
  auto text = NonEmptyEnv("KIT_SCREEN");
  if (!text || ParseScreenSize(*text)) return std::nullopt;
  return "KIT_SCREEN='" + *text + "': not a size WIDTHxHEIGHT such as 800x480";
}

std::optional<std::string> StateDirProblem() {
  // An explicit state folder does not depend on the device root, so a problem with the root does
  // not matter here.
  if (NonEmptyEnv("KIT_STATE_DIR")) return std::nullopt;
  return DeviceRootProblem();
}

std::optional<std::string> HostSettingsProblem() {
  // Only the first problem is reported; the screen is checked only when the root is usable.
  if (auto problem = DeviceRootProblem()) return problem;
  return ScreenSettingProblem();
}

}  // namespace platform
