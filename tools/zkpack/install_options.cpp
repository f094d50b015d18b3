// install_options.cpp - the command line of zkpack install.
#include "tools/zkpack/install_options.h"

namespace zkpack {

// Scans args left to right: --device-root and --trust each take the next argument (a repeated
// --device-root keeps the last, each --trust adds a key), and a lone "-" counts as the package. A
// second bare argument is refused. Fields are only filled in, so defaults already in *options stay
// unless an argument sets them.
std::optional<std::string> ParseInstallOptions(const std::vector<std::string>& args,
                                               InstallOptions* options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--device-root") {
      if (i + 1 >= args.size()) return std::string("--device-root needs a folder");
      options->root = args[++i];
    } else if (arg == "--trust") {
      if (i + 1 >= args.size()) return std::string("--trust needs a public key file");
      options->trustedKeys.push_back(args[++i]);
    } else if (arg == "--verbose" || arg == "-v") {
      options->verbose = true;
    } else if (arg.starts_with('-') && arg.size() > 1) {
      return "unknown option '" + arg + "'";
    } else if (options->package.empty()) {
      options->package = arg;
    } else {
      return "unexpected argument '" + arg + "' (one package at a time)";
    }
  }
  // These run after the loop, so an unknown option is reported before a missing package or root.
  if (options->package.empty()) return std::string("the package ZK is missing");
  if (options->root.empty()) return std::string("--device-root DIR is missing");
  return std::nullopt;
}

}  // namespace zkpack
