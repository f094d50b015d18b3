// bmp_rows.h - the BMP header fields the logo conversion uses, and the row-by-row conversion of
// BMP pixels into raw RGB565 or 0x00RRGGBB rows, apart from any file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace launcher {

inline constexpr uint16_t kBmpSignature = 0x4D42;  // "BM"
inline constexpr size_t kBmpHeadersSize = 54;      // file header (14) + info header (40)
inline constexpr uint64_t kBmpPaletteOffset = 54;

struct BmpHeader {
  uint16_t signature = 0;
  uint32_t pixelOffset = 0;  // where the bottom row starts
  uint32_t infoSize = 0;
  int32_t width = 0;
  int32_t height = 0;  // rows are stored bottom-up; zero or less converts nothing
  uint16_t bitsPerPixel = 0;
  uint32_t imageSize = 0;  // traced only
};

// The fields from the first 54 bytes of the file (little-endian).
BmpHeader ParseBmpHeader(std::span<const uint8_t, kBmpHeadersSize> bytes);

bool IsSupportedBitDepth(int bitsPerPixel);

// Bytes of one stored row: ((bits × width + 31) / 8) rounded down to a multiple of 4. Zero for
// a width of zero or less.
uint64_t BmpStride(int32_t width, int bitsPerPixel);

// Bytes of one raw row.
inline uint64_t RawRowSize(int32_t width, int outputDepth) {
  return width <= 0 ? 0 : static_cast<uint64_t>(width) * static_cast<uint64_t>(outputDepth / 8);
}

// Reads up to `size` bytes at `offset` into `buffer`; returns how many it got (fewer at the end
// of the file or on a read error).
using BmpReadAt = std::function<size_t(uint64_t offset, uint8_t* buffer, size_t size)>;
// Appends one raw row; false when it could not be written whole.
using RawAppend = std::function<bool(const uint8_t* row, size_t size)>;

enum class RowConversion { kDone, kNoMemory, kWriteFailed };

// Converts every row of the image, top row first, reading each stored row by its offset from
// the bottom. Holds one input row, one output row and the palette. Bytes missing from the file
// (a truncated BMP) read as zero. `header.bitsPerPixel` must be supported and `outputDepth` 16
// or 32. A width of zero or less gives no bytes at all.
RowConversion ConvertBmpRows(const BmpHeader& header, int outputDepth, const BmpReadAt& readAt,
                             const RawAppend& append);

}  // namespace launcher
