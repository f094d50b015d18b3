// program_identity_posix.cpp - /proc/self/exe, mapped into the device root when it lies there.
#include "platform/os/program_identity.h"

#include <limits.h>
#include <unistd.h>

#include "platform/fs/device_path.h"

namespace platform {
namespace {

std::string ExecutableHostPath() {
  char buffer[PATH_MAX];
  // One byte is kept back because readlink adds no terminator; the string is built from the
  // returned length.
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace

std::string ProgramPath() {
  std::string host = ExecutableHostPath();
  if (auto device = HostToDevicePath(host)) return *device;
  return host;
}

std::string ProgramCaption() {
  std::string path = ProgramPath();
  // Both separators are searched because the path may be a device path or a host path; "\Storage
  // Card\DIREVEVIVOVE\Sabrel_noauto.exe" yields "Sabrel_noauto".
  size_t cut = path.find_last_of("\\/");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  size_t dot = name.rfind('.');
  // The dot > 0 check keeps a name whose only dot comes first, such as ".profile", whole.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace platform
