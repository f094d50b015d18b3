// sim_options.cpp - parsing mcusim's command line.
#include "tools/mcusim/sim_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/core/number_text.h"

namespace mcusim {

// Each option listed here is one that ParseSimOptions recognises, so the text and the parser must
// change together.
const char kSimUsage[] =
    "usage: mcusim --link PATH [options]\n"
    "  --link PATH            symbolic link to the simulator's end of a new pseudo-terminal\n"
    "  --image-out FILE       write the received image to FILE after the closing request\n"
    "  --log FILE             append one JSON object per request received\n"
    "  --baud N               pace the line at N baud (10 bits a byte) in both directions\n"
    "  --exit-after-close     end after answering the closing request\n"
    "  --block-input          the line takes no byte (a sender's write stalls)\n"
    "faults:\n"
    "  --silent-88 K          no answer to the first K requests 0x1A 0x88\n"
    "  --silent-99 K          no answer to the first K requests 0x1A 0x99\n"
    "  --drop-every N         leave out every Nth reply\n"
    "  --corrupt-every N      send every Nth reply with a wrong checksum\n"
    "  --falsify-every N      send every Nth reply with a wrong value\n"
    "  --silent-from-block B  no answer to blocks numbered B or higher\n"
    "  --falsify-from-block B a wrong value to every block numbered B or higher\n"
    "  --hang-up-at-block B   close the line and end when block B arrives (a pulled cable)\n"
    "  --split-pause MS       send every reply in two writes, MS apart\n"
    "  --split-at K           bytes in the first write of a split reply (default 3)\n"
    "  --noise HEX            send these bytes ahead of a reply (e.g. 00A5FF)\n"
    "  --noise-every N        only ahead of every Nth reply (default 1)\n"
    "  --delay MS             wait MS before a reply\n"
    "  --delay-every N        only before every Nth reply (default 1)\n"
    "It reads no environment variables.\n"
    "exit codes: 0 ended by a signal or after --exit-after-close, 1 the line, the link, the\n"
    "log or the image cannot be made or written, 2 usage\n"
    "example: mcusim --link /tmp/com7 --image-out /tmp/got.bin --exit-after-close &\n"
    "         KIT_COM7=/tmp/com7 Velmora\n";

namespace {

// Turns an even-length run of hex digits into bytes, two digits to a byte: "00A5FF" gives 0x00,
// 0xA5, 0xFF. Empty or odd-length text is rejected before `bytes` is touched. A bad pair after
// good ones returns false with `bytes` already partly refilled.
bool ParseHex(const char* text, std::vector<uint8_t>* bytes) {
  size_t length = std::strlen(text);
  if (length == 0 || length % 2 != 0) return false;
  bytes->clear();
  for (size_t i = 0; i < length; i += 2) {
    // The third element ends the string, so strtol sees only these two characters.
    char pair[3] = {text[i], text[i + 1], 0};
    char* end = nullptr;
    long byte = std::strtol(pair, &end, 16);
    // A character strtol cannot read stops it early: for "0G", `end` points at 'G' and the whole
    // text is rejected.
    if (*end != '\0') return false;
    bytes->push_back(static_cast<uint8_t>(byte));
  }
  return true;
}

}  // namespace

// Walks argv from index 1 and sets the field each option names. Fields no option names keep the
// defaults from SimOptions. A repeated option overwrites the earlier value. The first bad argument
// ends the walk with `error` set, and `options` may already be partly changed.
bool ParseSimOptions(int argc, char** argv, SimOptions* options, std::string* error) {
  // `nonZero` marks the options where 0 is refused: --split-at, --noise-every and --delay-every.
  // The others accept 0.
  struct Numeric {
    const char* name;
    uint32_t* target;
    bool nonZero;
  };
  const Numeric numerics[] = {
      {"--baud", &options->baud, false},
      {"--silent-88", &options->silent88, false},
      {"--silent-99", &options->silent99, false},
      {"--drop-every", &options->dropEvery, false},
      {"--corrupt-every", &options->corruptEvery, false},
      {"--falsify-every", &options->falsifyEvery, false},
      {"--split-pause", &options->splitPauseMs, false},
      {"--split-at", &options->splitAt, true},
      {"--noise-every", &options->noiseEvery, true},
      {"--delay", &options->delayMs, false},
      {"--delay-every", &options->delayEvery, true},
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // The next argument is peeked before it is known whether the option takes a value. Whatever it
    // is, even text starting with "--", becomes the value: "--log --baud" sets `log` to "--baud".
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    // The lambda writes `error` only when the value is missing, and its result tells the caller
    // whether to go on.
    auto needValue = [&]() {
      if (value == nullptr) *error = arg + " needs a value";
      return value != nullptr;
    };
    if (arg == "--exit-after-close") {
      options->exitAfterClose = true;
      continue;
    }
    if (arg == "--block-input") {
      options->blockInput = true;
      continue;
    }
    if (arg == "--link" || arg == "--image-out" || arg == "--log") {
      if (!needValue()) return false;
      std::string& target = arg == "--link"        ? options->link
                            : arg == "--image-out" ? options->imageOut
                                                   : options->log;
      target = value;
      // Skips the value just consumed, so it is not read as an option.
      ++i;
      continue;
    }
    if (arg == "--noise") {
      if (!needValue()) return false;
      if (!ParseHex(value, &options->noise)) {
        *error = "--noise wants pairs of hex digits";
        return false;
      }
      ++i;
      continue;
    }
    if (arg == "--silent-from-block" || arg == "--falsify-from-block" ||
        arg == "--hang-up-at-block") {
      if (!needValue()) return false;
      // Block numbers are bounded to 0..65535. They are stored as int64_t because -1 in SimOptions
      // means the fault is off.
      std::optional<uint64_t> block = platform::ParseUnsigned(value, 0xFFFF);
      if (!block) {
        *error = arg + " wants a block number 0..65535";
        return false;
      }
      (arg == "--silent-from-block"    ? options->silentFromBlock
       : arg == "--falsify-from-block" ? options->falsifyFromBlock
                                       : options->hangUpAtBlock) = static_cast<int64_t>(*block);
      ++i;
      continue;
    }
    bool known = false;
    for (const Numeric& numeric : numerics) {
      if (arg != numeric.name) continue;
      known = true;
      if (!needValue()) return false;
      // The UINT32_MAX bound keeps the later cast to uint32_t lossless.
      std::optional<uint64_t> number = platform::ParseUnsigned(value, UINT32_MAX);
      if (!number || (numeric.nonZero && *number == 0)) {
        *error = arg + " wants a number" + (numeric.nonZero ? " above 0" : "");
        return false;
      }
      *numeric.target = static_cast<uint32_t>(*number);
      ++i;
      break;
    }
    // Positional arguments land here too, since every accepted argument is an option.
    if (!known) {
      *error = "unknown option " + arg;
      return false;
    }
  }
  // --link is checked only after every argument is read, so it may come anywhere on the line.
  if (options->link.empty()) {
    *error = "--link PATH is required";
    return false;
  }
  return true;
}

}  // namespace mcusim
