// install_options.h - the command line of zkpack install.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zkpack {

struct InstallOptions {
  std::string package;
  std::string root;                      // --device-root
  bool verbose = false;                  // --verbose: the device's trace lines on stderr
  std::vector<std::string> trustedKeys;  // --trust KEY.pub, each
};

// The problem with `args`, or nothing when they make a whole command.
std::optional<std::string> ParseInstallOptions(const std::vector<std::string>& args,
                                               InstallOptions* options);

}  // namespace zkpack
