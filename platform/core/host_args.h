// host_args.h - the arguments a host build answers before the program proper starts.
//
// The device's programs take no arguments. On the host, "--help" (or "-h") and "--version" as
// the first argument print what a person needs and end the program with exit code 0, without
// touching a port, a window or the device; every other argument is left to the program (the
// dialog programs ignore it, as on the device).
#pragma once

#include <string_view>

namespace platform {

// The kit's version, as "--version" prints it.
std::string_view KitVersion();

// Prints `usage` (for --help) or "<program> <version>" (for --version) on stdout and returns
// true when the program should now exit with code 0; false for any other command line.
[[nodiscard]] bool HandleHostArgs(int argc, char** argv, std::string_view usage);

}  // namespace platform
