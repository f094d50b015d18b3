// rgb565_png.cpp - through libpng's simplified writing interface, which reports errors as
// values instead of jumping out of the caller.
#include "platform/core/rgb565_png.h"

#include <png.h>

#include <vector>

namespace platform {

bool WriteRgb565Png(const std::string& path, std::span<const uint8_t> pixels, int width,
                    int height) {
  // Non-positive sizes are refused before any size arithmetic.
  if (width <= 0 || height <= 0) return false;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Exactly two bytes per pixel: 320 × 240 needs 153600 bytes, and any other span length fails.
  if (pixels.size() != count * 2) return false;

  std::vector<uint8_t> rgb(count * 3);
  for (size_t i = 0; i < count; ++i) {
    // Low byte first: the bytes 0x00, 0xF8 give 0xF800, which is pure red.
    unsigned p = pixels[2 * i] | (pixels[2 * i + 1] << 8);
    unsigned red = (p >> 11) & 0x1F, green = (p >> 5) & 0x3F, blue = p & 0x1F;
    // Widening repeats the top bits: red 31 gives (31 << 3) | (31 >> 2) = 248 | 7 = 255, and red
    // 16 gives 128 | 4 = 132.
    rgb[3 * i] = static_cast<uint8_t>((red << 3) | (red >> 2));
    rgb[3 * i + 1] = static_cast<uint8_t>((green << 2) | (green >> 4));
    rgb[3 * i + 2] = static_cast<uint8_t>((blue << 3) | (blue >> 2));
  }

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // A row stride of 0 has libpng derive the stride from the width and format; RGB needs no
  // colormap, so it is null.
  bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

}  // namespace platform
