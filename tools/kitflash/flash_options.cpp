// flash_options.cpp - parsing kitflash's command line and its --ports-from file.
#include "tools/kitflash/flash_options.h"

#include <algorithm>
#include <fstream>
#include <optional>

#include "platform/core/number_text.h"
#include "updater/serial_link.h"

namespace kitflash {

// Printed for --help; the exit codes it lists are the kExit constants declared with FlashOptions.
const char kUsage[] =
    "usage: kitflash IMAGE --port DEV [--port DEV]... [--ports-from FILE] [--fast]\n"
    "                [--retries N] [--json]\n"
    "Flashes IMAGE into the microcontroller at the far end of every port at the same time, with\n"
    "the requests Velmora sends (38400 baud, 8 data bits, no parity, one stop bit).\n"
    "  --port DEV         a serial device (e.g. /dev/ttyUSB0 or an mcusim link); repeatable\n"
    "  --ports-from FILE  more ports, one a line; blank lines and lines starting with # skipped\n"
    "  --fast             hand each reply over as it arrives (as KIT_SERIAL_FAST=1); otherwise\n"
    "                     the device's reads, which end 100 ms after a reply's last byte\n"
    "  --retries N        send an unconfirmed block again at most N times in a row (default 10)\n"
    "  --json             one JSON line per event also on a terminal\n"
    "  --help, --version  this text; the kit's version\n"
    "On a terminal a live table (port, phase, block of blocks, bytes a second, state, message)\n"
    "and a summary; otherwise one JSON line per event and a summary line.\n"
    "\n"
    "environment:\n"
    "  KIT_SERIAL_FAST=1  as --fast\n"
    "  KIT_TRACE=FILE     the protocol trace lines of every port, mixed (default: none)\n"
    "\n"
    "exit codes:\n"
    "  0    every port flashed\n"
    "  1    some ports failed, the others flashed (the summary names the failed ones)\n"
    "  2    bad command line\n"
    "  3    every port failed\n"
    "  4    the image cannot be read or is too large; nothing was sent\n"
    "  130  interrupted (Ctrl-C): every transfer stopped and its port closed; a second Ctrl-C\n"
    "       ends at once\n"
    "\n"
    "example:\n"
    "  kitflash mcurom.bin --port /dev/ttyUSB0 --port /dev/ttyUSB1 --fast\n"
    "\n"
    "More in README.md, section \"kitflash: many microcontrollers at once\".\n";

namespace {

// Strips spaces, tabs, CR and LF from both ends; a line made only of these becomes empty.
std::string Trimmed(const std::string& line) {
  const char* space = " \t\r\n";
  size_t first = line.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return line.substr(first, line.find_last_not_of(space) - first + 1);
}

// Appends the file's ports, in file order, to ports. A # marks a comment only as the first
// character after trimming. Returns false when the file cannot be opened or a read fails.
bool ReadPortsFile(const std::string& path, std::vector<std::string>* ports) {
  std::ifstream in(path);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    std::string port = Trimmed(line);
    if (!port.empty() && port[0] != '#') ports->push_back(port);
  }
  // Reaching the end of the file sets eof and fail but not bad, so a file read to its end returns
  // true.
  return !in.bad();
}

}  // namespace

bool ParseFlashOptions(const std::vector<std::string>& args, FlashOptions* options,
                       std::string* error) {
  std::vector<std::string> ports;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The next argument is taken as the value whatever it looks like; for example, --port --fast
    // takes --fast as a device.
    const std::string* value = i + 1 < args.size() ? &args[i + 1] : nullptr;
    auto needValue = [&]() {
      if (value == nullptr) *error = arg + " needs a value";
      return value != nullptr;
    };
    if (arg == "--help" || arg == "-h") {
      options->help = true;
    } else if (arg == "--version") {
      options->version = true;
    } else if (arg == "--fast") {
      options->fast = true;
    } else if (arg == "--json") {
      options->json = true;
    } else if (arg == "--port") {
      if (!needValue()) return false;
      ports.push_back(*value);
      // Steps over the value just used.
      ++i;
    } else if (arg == "--ports-from") {
      if (!needValue()) return false;
      // Ports from the file go in at this point among the --port ones, keeping the order given on
      // the command line.
      if (!ReadPortsFile(*value, &ports)) {
        *error = "--ports-from: cannot read " + *value;
        return false;
      }
      ++i;
    } else if (arg == "--retries") {
      if (!needValue()) return false;
      // Anything ParseUnsigned gives no number for, with 1000 as its second argument, is refused.
      std::optional<uint64_t> number = platform::ParseUnsigned(*value, 1000);
      if (!number) {
        *error = "--retries wants a number 0..1000";
        return false;
      }
      options->retries = static_cast<int>(*number);
      ++i;
    } else if (arg.size() > 1 && arg[0] == '-') {
      *error = "unknown option " + arg;
      return false;
    } else if (options->image.empty()) {
      options->image = arg;
    } else {
      *error = "one image only, a second one given: " + arg;
      return false;
    }
  }
  // --help or --version succeeds without an image or ports, but an invalid argument anywhere has
  // already failed the parse.
  if (options->help || options->version) return true;
  if (options->image.empty()) {
    *error = "no IMAGE given";
    return false;
  }
  if (ports.empty()) {
    *error = "no port given (--port DEV or --ports-from FILE)";
    return false;
  }
  // Each port is looked for among the ones before it, so the message names the second occurrence.
  // Names are compared as plain text, so two spellings of one device both pass.
  for (size_t i = 0; i < ports.size(); ++i) {
    if (std::find(ports.begin(), ports.begin() + static_cast<long>(i), ports[i]) !=
        ports.begin() + static_cast<long>(i)) {
      *error = "port given twice: " + ports[i];
      return false;
    }
  }
  options->ports = std::move(ports);
  // Fast reads are on when either --fast or the environment asks for them.
  options->fast = options->fast || updater::SerialLink::FastReadsFromEnvironment();
  return true;
}

}  // namespace kitflash
