// rgb565_png.h - a PNG picture of a raw RGB565 image (low byte first), as a screen shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform {

// Writes `pixels` (width × height RGB565 values, rows top to bottom, no padding) to the host
// file `path` as an 8-bit RGB PNG; each component is widened by repeating its top bits, so pure
// white stays 0xFFFFFF. False when the sizes do not match or the file cannot be written.
[[nodiscard]] bool WriteRgb565Png(const std::string& path, std::span<const uint8_t> pixels,
                                  int width, int height);

}  // namespace platform
