// bmp_rows.cpp - BMP header fields and the row converter.
#include "launcher/bmp_rows.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace launcher {
namespace {

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Keeps the top 5, 6 and 5 bits: red 0xFF, green 0x80 and blue 0x40 give 0xF800 | 0x0400 | 0x08 =
// 0xFC08.
uint16_t Rgb565(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint16_t>(((red & 0xF8) << 8) | ((green & 0xFC) << 3) | (blue >> 3));
}
uint32_t Xrgb(uint8_t red, uint8_t green, uint8_t blue) {
  return (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) | blue;
}

void Put16(uint8_t* out, uint16_t v) {
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v >> 16);
  out[3] = static_cast<uint8_t>(v >> 24);
}

struct PaletteColour {
  uint8_t blue, green, red, unused;
};

// One converter for each input depth; the pixel loop stays free of per-pixel branching on it.
class RowWriter {
 public:
  // The sum is taken in 64 bits so a huge infoSize cannot wrap around; with a 40-byte info header,
  // a pixel offset of 54 selects 5-5-5.
  RowWriter(const BmpHeader& header, int outputDepth, const PaletteColour* palette)
      : width_(static_cast<size_t>(header.width)),
        bits_(header.bitsPerPixel),
        wide_(outputDepth == 32),
        palette_(palette),
        // Pixels right behind the info header carry no colour masks: 5-5-5.
        fiveFiveFive_(static_cast<uint64_t>(header.pixelOffset) ==
                      static_cast<uint64_t>(header.infoSize) + 14) {}

  void Convert(const uint8_t* in, uint8_t* out) const {
    switch (bits_) {
      case 1:
        // Pixel 0 is the most significant bit of byte 0: x = 10 reads bit 5 of byte 1.
        return Indexed(out, [in](size_t x) { return (in[x / 8] >> (7 - x % 8)) & 1; });
      case 4:
        return Indexed(out,
                       [in](size_t x) { return x % 2 == 0 ? in[x / 2] >> 4 : in[x / 2] & 0x0F; });
      case 8:
        return Indexed(out, [in](size_t x) { return in[x]; });
      case 16:
        return Sixteen(in, out);
      case 24:
        return Direct(in, out, 3);
      case 32:
        return Direct(in, out, 4);
      default:
        return;
    }
  }

 private:
  template <typename IndexOf>
  void Indexed(uint8_t* out, IndexOf indexOf) const {
    for (size_t x = 0; x < width_; ++x) {
      // The index never exceeds 2^bits - 1, which stays inside the palette that ConvertBmpRows
      // allocates for the depth.
      const PaletteColour& c = palette_[indexOf(x)];
      if (wide_)
        Put32(out + 4 * x, Xrgb(c.red, c.green, c.blue));
      else
        Put16(out + 2 * x, Rgb565(c.red, c.green, c.blue));
    }
  }

  void Direct(const uint8_t* in, uint8_t* out, size_t step) const {
    if (wide_) {
      // Stored pixels are blue, green, red; with a step of 4 the fourth byte of a 32-bit pixel is
      // skipped.
      for (size_t x = 0; x < width_; ++x, in += step) Put32(out + 4 * x, Xrgb(in[2], in[1], in[0]));
    } else {
      for (size_t x = 0; x < width_; ++x, in += step)
        Put16(out + 2 * x, Rgb565(in[2], in[1], in[0]));
    }
  }

  void Sixteen(const uint8_t* in, uint8_t* out) const {
    for (size_t x = 0; x < width_; ++x) {
      uint16_t p = Le16(in + 2 * x);
      if (!wide_) {
        Put16(out + 2 * x,
              fiveFiveFive_ ? static_cast<uint16_t>((p & 0x001F) | ((p & 0xFFE0) << 1)) : p);
        continue;
      }
      // Components widened by shifting, read in the same layout the 16-bit output assumes.
      uint32_t red = fiveFiveFive_ ? (p >> 10) & 0x1F : (p >> 11) & 0x1F;
      uint32_t green = fiveFiveFive_ ? ((p >> 5) & 0x1F) << 1 : (p >> 5) & 0x3F;
      uint32_t blue = p & 0x1F;
      // Each component lands at the top of its byte with the low bits zero: 5-6-5 white 0xFFFF
      // gives 0x00F8FCF8.
      Put32(out + 4 * x, (red << 19) | (green << 10) | (blue << 3));
    }
  }

  size_t width_;
  int bits_;
  bool wide_;
  const PaletteColour* palette_;
  bool fiveFiveFive_;
};

// Reads exactly `size` bytes at `offset`; what the file does not have reads as zero.
void ReadZeroFilled(const BmpReadAt& readAt, uint64_t offset, uint8_t* buffer, size_t size) {
  // A short read, at the end of the file or on an error, leaves the tail zeroed rather than
  // holding bytes of the previous row.
  size_t got = readAt(offset, buffer, size);
  if (got < size) std::memset(buffer + got, 0, size - got);
}

template <typename T>
std::unique_ptr<T[]> Allocate(uint64_t count) {
  // A count whose byte size would overflow size_t gives null, the same as a failed allocation, so
  // callers test one thing.
  if (count > SIZE_MAX / sizeof(T)) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(count)]);
}

}  // namespace

BmpHeader ParseBmpHeader(std::span<const uint8_t, kBmpHeadersSize> b) {
  BmpHeader h;
  h.signature = Le16(&b[0]);
  h.pixelOffset = Le32(&b[10]);
  h.infoSize = Le32(&b[14]);
  // Cast to signed, so a height with the top bit set reads as negative and converts nothing.
  h.width = static_cast<int32_t>(Le32(&b[18]));
  h.height = static_cast<int32_t>(Le32(&b[22]));
  h.bitsPerPixel = Le16(&b[28]);
  h.imageSize = Le32(&b[34]);
  return h;
}

bool IsSupportedBitDepth(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

uint64_t BmpStride(int32_t width, int bitsPerPixel) {
  if (width <= 0) return 0;
  uint64_t bits = static_cast<uint64_t>(bitsPerPixel) * static_cast<uint64_t>(width);
  // Equals 4 × floor((bits + 31) / 32), whole 32-bit words: width 3 at 24 bits is 72 bits, 103 / 8
  // = 12 bytes; width 1 at 1 bit still takes 4.
  return ((bits + 31) / 8) & ~uint64_t{3};
}

RowConversion ConvertBmpRows(const BmpHeader& header, int outputDepth, const BmpReadAt& readAt,
                             const RawAppend& append) {
  const int bits = header.bitsPerPixel;
  const uint64_t stride = BmpStride(header.width, bits);
  const uint64_t rawRow = RawRowSize(header.width, outputDepth);
  // Only indexed depths have a palette: 8 bits give 256 entries, 1024 bytes.
  const uint64_t paletteEntries = bits <= 8 ? uint64_t{1} << bits : 0;

  auto input = Allocate<uint8_t>(std::max<uint64_t>(stride, 1));
  auto output = Allocate<uint8_t>(std::max<uint64_t>(rawRow, 1));
  auto palette = Allocate<PaletteColour>(std::max<uint64_t>(paletteEntries, 1));
  if (!input || !output || !palette) return RowConversion::kNoMemory;

  // The palette is read from just past the 54 header bytes, before the size check; entries a short
  // file lacks read as black.
  if (paletteEntries > 0)
    ReadZeroFilled(readAt, kBmpPaletteOffset, reinterpret_cast<uint8_t*>(palette.get()),
                   paletteEntries * sizeof(PaletteColour));
  if (header.height <= 0 || header.width <= 0) return RowConversion::kDone;

  RowWriter writer(header, outputDepth, palette.get());
  for (int64_t k = 0; k < header.height; ++k) {
    // Rows are stored bottom-up, so output row k comes from stored row height - 1 - k: for a
    // height of 480 the first row written is stored row 479.
    uint64_t stored = static_cast<uint64_t>(header.height - 1 - k);
    ReadZeroFilled(readAt, header.pixelOffset + stored * stride, input.get(), stride);
    writer.Convert(input.get(), output.get());
    if (!append(output.get(), rawRow)) return RowConversion::kWriteFailed;
  }
  return RowConversion::kDone;
}

}  // namespace launcher
