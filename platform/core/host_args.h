// host_args.h - the arguments a host build answers before the program proper starts.
//
// The device's programs take no arguments. On the host, "--help" (or "-h") and "--version" as
// the first argument print what a person needs and end the program with exit code 0, without
// touching a port, a window or the device. The dialog programs take nothing else: any other
// argument is a usage error, so that a mistyped option never starts a flash or an install.
#pragma once

#include <optional>
#include <string_view>

namespace platform {

// The kit's version, as "--version" prints it.
std::string_view KitVersion();

// Prints `usage` (for --help) or "<program> <version>" (for --version) on stdout and returns
// true when the program should now exit with code 0; false for any other command line.
[[nodiscard]] bool HandleHostArgs(int argc, char** argv, std::string_view usage);

// The exit code of a usage error in the dialog programs and in most tools.
inline constexpr int kExitUsageError = 2;

// For a program that takes no arguments: --help and --version as HandleHostArgs (exit code 0);
// any other argument is named on stderr with the usage's first line (kExitUsageError). Nothing
// when there are no arguments and the program should run.
[[nodiscard]] std::optional<int> HandleProgramArgs(int argc, char** argv, std::string_view usage);

// The program's name as the user typed it, without its folder ("zkpack").
std::string_view ProgramBaseName(const char* argv0);

// "<program>: <message>" on stderr, then the usage (after a blank line) when it is given: the
// problem comes before the usage, so that it is not scrolled away.
void ComplainWithUsage(std::string_view program, std::string_view message, std::string_view usage);

}  // namespace platform
