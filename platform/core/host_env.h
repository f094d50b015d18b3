// host_env.h - where the emulated device lives on this host.
//
// KIT_DEVICE_ROOT names the folder that stands for the device's root "\"; the state folder keeps
// host-only state (registry, locks, window station, kernel stand-in output) out of its reach.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The device root as an absolute host path without a trailing slash, or nothing when
// KIT_DEVICE_ROOT is unset or empty.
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
