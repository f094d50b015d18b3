// zkpack_usage.h - what zkpack and each of its commands say for --help and for a usage error,
// kept in one table (a manual page can be made from it).
#pragma once

#include <string>
#include <string_view>

namespace zkpack {

struct CommandUsage {
  const char* name;      // "install"
  const char* synopsis;  // "zkpack install ZK --device-root DIR [--verbose]"
  const char* details;   // what it does and its options, a few lines
};

// The command named `name`; nullptr for an unknown one.
const CommandUsage* FindCommand(std::string_view name);

// The whole tool: every synopsis, the variables it reads, exit codes, an example.
std::string ToolUsage();

// One command: its synopsis, details, and the exit codes.
std::string CommandHelp(const CommandUsage& command);

// True when `arg` asks for help ("--help", "-h").
bool IsHelpArg(std::string_view arg);

// Names the problem, then prints the command's usage, both on stderr; returns kExitUsage.
int UsageError(std::string_view command, const std::string& problem);

}  // namespace zkpack
