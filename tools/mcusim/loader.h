// loader.h - the microcontroller's firmware loader: assembles request frames from the line,
// answers them as the updater expects, keeps the image, and applies the faults asked for.
// Pure logic, no I/O, so every answer is deterministic.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "tools/mcusim/sim_options.h"

namespace mcusim {

struct Request {
  uint8_t command = 0;
  std::vector<uint8_t> data;
  bool valid = false;  // checksum and length byte agree
};

// Finds request frames (A5 5A L command data... sum) in the bytes received, skipping junk.
class RequestReader {
 public:
  // Takes one byte; true when it completes a frame, which is then in `request`.
  bool Push(uint8_t byte, Request* request);

 private:
  std::vector<uint8_t> frame_;
};

struct Answer {
  std::vector<uint8_t> noise;  // sent ahead of the reply
  std::vector<uint8_t> reply;  // empty: stay silent
  uint32_t delayMs = 0;
  uint32_t splitPauseMs = 0;
  uint32_t splitAt = 0;
  bool closing = false;  // the closing request: the image is complete
  bool hangUp = false;   // close the line now, without a reply
};

class Loader {
 public:
  explicit Loader(const SimOptions& options) : options_(options) {}

  Answer Respond(const Request& request);

  // The blocks received since the last 0x1A 0x99, in block order.
  std::vector<uint8_t> Image() const;

 private:
  std::vector<uint8_t> Reply(uint8_t kind, int32_t value, bool twoBytes);
  static bool Hits(uint32_t every, uint32_t count) { return every != 0 && count % every == 0; }

  const SimOptions& options_;
  uint32_t seen88_ = 0;
  uint32_t seen99_ = 0;
  uint32_t replies_ = 0;
  std::map<uint16_t, std::vector<uint8_t>> blocks_;
};

}  // namespace mcusim
