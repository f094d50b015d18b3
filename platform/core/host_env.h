// host_env.h - where the emulated device lives on this host.
//
// KIT_DEVICE_ROOT names the folder that stands for the device's root "\"; the state folder keeps
// host-only state (registry, locks, window station, kernel stand-in output) out of its reach.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// KIT_SCREEN=WIDTHxHEIGHT, default 800x480 (also when malformed: programs refuse a malformed
// one at start, see HostSettingsProblem).
ScreenSize Screen();

// "WIDTHxHEIGHT": two positive decimal numbers up to 100000 and nothing else; nothing for any
// other text ("10x", "800x480px", "0x5").
std::optional<ScreenSize> ParseScreenSize(std::string_view text);

// Why the device root cannot be used, naming `source` (the variable or the option it came
// from) and the path: "KIT_DEVICE_ROOT=/x: no such folder". Nothing when it is a folder, or
// when no device root is set.
std::optional<std::string> DeviceRootProblem(std::string_view source = "KIT_DEVICE_ROOT");

// Why KIT_SCREEN cannot be used ("KIT_SCREEN='10x': not WIDTHxHEIGHT"); nothing when it is
// unset or well formed.
std::optional<std::string> ScreenSettingProblem();

// For a tool that only keeps host state: the device root's problem when the state folder is
// derived from it (KIT_STATE_DIR unset); such a tool mentions it and goes on.
std::optional<std::string> StateDirProblem();

// What a dialog program cannot run with: DeviceRootProblem, then ScreenSettingProblem.
std::optional<std::string> HostSettingsProblem();

}  // namespace platform
