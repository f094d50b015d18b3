// kernel_io.h - the device kernel's adaptation layer, reached by I/O control codes.
//
// On the host a stand-in takes the calls. The logo code keeps what it was given in the state
// folder, in "kernel/": "logo.raw" (the buffer, byte for byte), "logo.txt" (the code and length)
// and "logo.png" (a picture of it, when its length is a whole number of screen-wide RGB565
// rows), and succeeds. KIT_KERNEL_FAIL (any value but "0" or empty) makes every call fail, as
// a kernel that refuses the image; so does an unknown code or a state folder that cannot be
// written.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace platform {

// The logo: raw RGB565 pixels, screen-wide rows, no header (device type 0x0101, function 2126).
inline constexpr uint32_t kIoctlSetLogo = 0x01012138;

// Passes `input` with `code` to the kernel; false when the kernel reports failure.
[[nodiscard]] bool KernelIoControl(uint32_t code, std::span<const uint8_t> input);

// The folder where the stand-in keeps what it took ("<state>/kernel").
std::string KernelStateDir();

}  // namespace platform
