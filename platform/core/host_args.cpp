// host_args.cpp - --help and --version for every program and tool of the kit.
#include "platform/core/host_args.h"

#include <cstdio>
#include <string>

#ifndef KIT_VERSION
// A build that does not define KIT_VERSION prints "unknown" as its version.
#define KIT_VERSION "unknown"
#endif

namespace platform {
namespace {

void Print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

std::string_view ProgramBaseName(const char* path) {
  std::string_view name = path != nullptr ? path : "";
  // Only '/' separates folders: "/usr/bin/zkpack" gives "zkpack", a name without a slash comes
  // back whole, and a null argv[0] gives an empty name.
  size_t slash = name.find_last_of('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

void ComplainWithUsage(std::string_view program, std::string_view message, std::string_view usage) {
  std::string text(program);
  text.append(": ").append(message).append("\n");
  if (!usage.empty()) {
    text.append("\n").append(usage);
    // A usage without a final newline gets one, so the message ends on a line of its own.
    if (usage.back() != '\n') text.append("\n");
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::optional<int> HandleProgramArgs(int argc, char** argv, std::string_view usage) {
  // --help and --version are tried first, so they are never reported as unexpected arguments.
  if (HandleHostArgs(argc, argv, usage)) return 0;
  if (argc < 2) return std::nullopt;
  // Only the first argument is named; any after it go unmentioned.
  std::string_view arg = argv[1] != nullptr ? argv[1] : "";
  std::string message = arg.starts_with('-') ? "unknown option '" : "unexpected argument '";
  message.append(arg).append("': the program takes no arguments besides --help and --version");
  // Only the usage's first line: the whole help is one --help away.
  ComplainWithUsage(ProgramBaseName(argv[0]), message, usage.substr(0, usage.find('\n') + 1));
  return kExitUsageError;
}

std::string_view KitVersion() {
  return KIT_VERSION;
}

bool HandleHostArgs(int argc, char** argv, std::string_view usage) {
  // A null first argument counts as no arguments at all.
  if (argc < 2 || argv[1] == nullptr) return false;
  std::string_view first = argv[1];
  if (first == "--help" || first == "-h") {
    Print(usage);
    if (!usage.empty() && usage.back() != '\n') Print("\n");
    return true;
  }
  if (first == "--version") {
    std::string line(ProgramBaseName(argv[0]));
    // For example "zkpack (navigation device update kit, host port) unknown" when no version was
    // built in.
    line.append(" (navigation device update kit, host port) ").append(KitVersion()).append("\n");
    Print(line);
    return true;
  }
  return false;
}

}  // namespace platform
