// kernel_io_posix.cpp - the kernel stand-in: files in the state folder instead of a logo in
// the boot loader.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/core/fd_io.h"
#include "platform/core/host_env.h"
#include "platform/core/rgb565_png.h"
#include "platform/core/trace.h"
#include "platform/core/unique_fd.h"
#include "platform/os/kernel_io.h"

namespace platform {
namespace {

bool FailureRequested() {
  const char* value = std::getenv("KIT_KERNEL_FAIL");
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

// Written beside and renamed over, so a reader never sees half a file.
bool ReplaceFile(const std::string& path, std::span<const uint8_t> bytes) {
  std::string temp = path + ".tmp";
  bool ok;
  {
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ok =
        fd.valid() && WriteAll(fd.get(), bytes.data(), bytes.size()).ok() && ::fsync(fd.get()) == 0;
  }
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());  // nothing half-written stays in the state folder
  return ok;
}

bool KeepLogo(std::span<const uint8_t> image) {
  std::string dir = KernelStateDir();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return false;
  if (!ReplaceFile(dir + "/logo.raw", image)) return false;
  char info[96];
  int n =
      std::snprintf(info, sizeof info, "code 0x%08X\nlength %zu\n", kIoctlSetLogo, image.size());
  if (!ReplaceFile(dir + "/logo.txt",
                   {reinterpret_cast<const uint8_t*>(info), static_cast<size_t>(n)}))
    return false;

  // The call carries no size: the picture assumes rows as wide as the screen.
  std::string png = dir + "/logo.png";
  std::filesystem::remove(png, ec);
  size_t rowBytes = static_cast<size_t>(Screen().width) * 2;
  if (!image.empty() && image.size() % rowBytes == 0) {
    int rows = static_cast<int>(image.size() / rowBytes);
    if (!WriteRgb565Png(png, image, Screen().width, rows))
      Trace("kernel: no preview written to %s\r\n", png.c_str());
  }
  return true;
}

}  // namespace

std::string KernelStateDir() {
  return StateDirPath() + "/kernel";
}

bool KernelIoControl(uint32_t code, std::span<const uint8_t> input) {
  if (FailureRequested() || code != kIoctlSetLogo) return false;
  return KeepLogo(input);
}

}  // namespace platform
