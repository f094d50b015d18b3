// flash_options.h - kitflash's command line: the image, the ports and how to drive them.
#pragma once

#include <string>
#include <vector>

#include "updater/firmware_sender.h"

namespace kitflash {

inline constexpr int kExitAllFlashed = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitAllFailed = 3;
inline constexpr int kExitNoImage = 4;
inline constexpr int kExitInterrupted = 130;

struct FlashOptions {
  std::string image;
  std::vector<std::string> ports;  // in the order given, each once
  bool fast = false;
  int retries = updater::kBlockResends;
  bool json = false;
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name (KIT_SERIAL_FAST=1 also turns on fast reads).
// On a bad command line returns false with the reason, naming the option, in `error`.
bool ParseFlashOptions(const std::vector<std::string>& args, FlashOptions* options,
                       std::string* error);

extern const char kUsage[];

}  // namespace kitflash
