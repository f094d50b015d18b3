// host_env.h - where the emulated device lives on this host.
//
// KIT_DEVICE_ROOT names the folder that stands for the device's root "\"; the state folder keeps
// host-only state (registry, locks, window station, kernel stand-in output) out of its reach.
#pragma once

#include <optional>
#include <string>

namespace platform {

// Sets the device root for the rest of the process, for a tool that takes it as an option:
// `hostFolder` (made absolute), or no device root at all with nothing. Programs do not call it;
// they take KIT_DEVICE_ROOT.
void ConfigureDeviceRoot(std::optional<std::string> hostFolder);

// The device root as an absolute host path without a trailing slash: the one configured, else
// KIT_DEVICE_ROOT; nothing when neither names a folder.
std::optional<std::string> DeviceRoot();

// KIT_STATE_DIR; else "<device root>.state"; else $XDG_RUNTIME_DIR/kit or /tmp/kit-<uid>.
std::string StateDirPath();

// StateDirPath(), created (with parents) if missing. Empty string when it cannot be created.
std::string EnsureStateDir();

struct ScreenSize {
  int width;
  int height;
};

// KIT_SCREEN=WIDTHxHEIGHT, default 800x480.
ScreenSize Screen();

}  // namespace platform
