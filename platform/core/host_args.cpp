// host_args.cpp - --help and --version for every program and tool of the kit.
#include "platform/core/host_args.h"

#include <cstdio>
#include <string>

#ifndef KIT_VERSION
#define KIT_VERSION "unknown"
#endif

namespace platform {
namespace {

void Print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string_view BaseName(const char* path) {
  std::string_view name = path != nullptr ? path : "";
  size_t slash = name.find_last_of('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace

std::string_view KitVersion() {
  return KIT_VERSION;
}

bool HandleHostArgs(int argc, char** argv, std::string_view usage) {
  if (argc < 2 || argv[1] == nullptr) return false;
  std::string_view first = argv[1];
  if (first == "--help" || first == "-h") {
    Print(usage);
    if (!usage.empty() && usage.back() != '\n') Print("\n");
    return true;
  }
  if (first == "--version") {
    std::string line(BaseName(argv[0]));
    line.append(" (navigation device update kit, host port) ").append(KitVersion()).append("\n");
    Print(line);
    return true;
  }
  return false;
}

}  // namespace platform
