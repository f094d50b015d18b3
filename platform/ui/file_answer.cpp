// file_answer.cpp - host and device paths of a chosen file.
#include "platform/ui/file_answer.h"

#include <filesystem>

#include "platform/core/host_env.h"
#include "platform/fs/device_path.h"
#include "platform/ui/ui_log.h"

namespace platform {
namespace {

bool IsDevicePath(std::string_view path) {
  // A leading backslash marks a device path such as "\Storage Card\fw.bin".
  return !path.empty() && path.front() == '\\';
}

std::string AbsoluteHostPath(std::string_view given) {
  std::error_code ec;
  auto full = std::filesystem::absolute(std::filesystem::path(given), ec);
  // If the path cannot be made absolute, the given text is returned unchanged.
  return ec ? std::string(given) : full.lexically_normal().string();
}

}  // namespace

std::optional<std::string> FileAnswerToProgramPath(std::string_view given) {
  // Checked in order: empty is a cancel; with no device root the host path is made absolute; a
  // device path is kept as given; a host path is mapped inside the root, or refused with a log
  // line and answered as a cancel.
  if (given.empty()) return std::nullopt;
  if (!DeviceRoot()) return AbsoluteHostPath(given);
  if (IsDevicePath(given)) return std::string(given);
  std::string host = AbsoluteHostPath(given);
  if (auto device = HostToDevicePath(host)) return device;
  UiEvent("filerefused")
      .Text("path", host)
      .Text("reason", "not on the device: outside KIT_DEVICE_ROOT")
      .Write();
  return std::nullopt;
}

std::optional<std::string> ProgramPathToHost(std::string_view programPath) {
  // With no device root the program path is already a host path and is returned unchanged.
  if (!DeviceRoot()) return std::string(programPath);
  return DeviceToHostPath(programPath);
}

}  // namespace platform
