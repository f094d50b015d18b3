// sim_options.h - mcusim's command line: where the line is, what to record, which faults.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mcusim {

struct SimOptions {
  std::string link;      // symbolic link made to the pseudo-terminal's slave end
  std::string imageOut;  // the received image is written here after the closing request
  std::string log;       // one JSON object a line per request received
  uint32_t baud = 0;     // 0: no pacing
  bool exitAfterClose = false;
  bool blockInput = false;  // the line takes no byte at all

  // Faults, all deterministic. Counters are 1-based; "every N" hits the Nth, 2Nth, ...
  uint32_t silent88 = 0;  // no answer to the first K requests 0x1A 0x88
  uint32_t silent99 = 0;  // no answer to the first K requests 0x1A 0x99
  uint32_t dropEvery = 0;
  uint32_t corruptEvery = 0;
  uint32_t falsifyEvery = 0;
  int64_t silentFromBlock = -1;   // no answer to blocks numbered B and higher
  int64_t falsifyFromBlock = -1;  // a wrong value to blocks numbered B and higher
  int64_t hangUpAtBlock = -1;     // the line goes away when block B arrives (a pulled cable)
  uint32_t splitPauseMs = 0;      // every reply goes out in two writes with this pause
  uint32_t splitAt = 3;           // bytes in the first of them
  std::vector<uint8_t> noise;     // bytes sent ahead of a reply
  uint32_t noiseEvery = 1;
  uint32_t delayMs = 0;  // wait before a reply
  uint32_t delayEvery = 1;
};

// Parses argv; on a bad command line returns false and puts the reason into `error`.
bool ParseSimOptions(int argc, char** argv, SimOptions* options, std::string* error);

extern const char kSimUsage[];

}  // namespace mcusim
