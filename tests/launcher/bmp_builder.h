// bmp_builder.h - small BMP files made by the tests: headers, palette and stored rows as given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kit_test {

// Every field goes into the header unchecked, so tests can build inconsistent or malformed files.
struct BmpSpec {
  int32_t width = 1;
  int32_t height = 1;
  uint16_t bitsPerPixel = 24;
  // A nonzero offset below the end of headers and palette shrinks nothing: rows still follow the
  // palette, and only the header records that offset.
  uint32_t pixelOffset = 0;  // 0: right behind headers and palette
  uint32_t infoSize = 40;
  uint32_t coloursUsed = 0;
  std::vector<uint32_t> palette = {};           // 0x00RRGGBB, written as blue, green, red, 0
  std::vector<std::vector<uint8_t>> rows = {};  // stored rows, bottom row first, stride-padded
  bool signatureBm = true;
};

// Grows `out` when the field reaches past its end, then writes low byte first.
inline void PutLe(std::vector<uint8_t>& out, size_t at, uint64_t value, int bytes) {
  if (out.size() < at + static_cast<size_t>(bytes)) out.resize(at + static_cast<size_t>(bytes));
  for (int i = 0; i < bytes; ++i)
    out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

inline std::vector<uint8_t> MakeBmp(const BmpSpec& s) {
  // 54 bytes are the 14-byte file header plus a 40-byte info header. They are always reserved,
  // whatever `infoSize` says.
  std::vector<uint8_t> out(54, 0);
  out[0] = s.signatureBm ? 'B' : 'P';
  out[1] = s.signatureBm ? 'M' : 'K';
  for (uint32_t colour : s.palette) {
    out.push_back(static_cast<uint8_t>(colour));
    out.push_back(static_cast<uint8_t>(colour >> 8));
    out.push_back(static_cast<uint8_t>(colour >> 16));
    out.push_back(0);
  }
  uint32_t offset = s.pixelOffset != 0 ? s.pixelOffset : static_cast<uint32_t>(out.size());
  out.resize(std::max<size_t>(out.size(), offset), 0);
  size_t imageSize = 0;
  for (const auto& row : s.rows) {
    out.insert(out.end(), row.begin(), row.end());
    imageSize += row.size();
  }
  // Written last so that the file size counts palette, gap and rows.
  PutLe(out, 2, out.size(), 4);
  PutLe(out, 10, offset, 4);
  PutLe(out, 14, s.infoSize, 4);
  PutLe(out, 18, static_cast<uint32_t>(s.width), 4);
  PutLe(out, 22, static_cast<uint32_t>(s.height), 4);
  PutLe(out, 26, 1, 2);
  PutLe(out, 28, s.bitsPerPixel, 2);
  PutLe(out, 34, imageSize, 4);
  PutLe(out, 46, s.coloursUsed, 4);
  return out;
}

// A stored 24-bit row of `pixels` (0x00RRGGBB), padded to its stride.
inline std::vector<uint8_t> Row24(const std::vector<uint32_t>& pixels) {
  std::vector<uint8_t> row;
  for (uint32_t p : pixels) {
    row.push_back(static_cast<uint8_t>(p));
    row.push_back(static_cast<uint8_t>(p >> 8));
    row.push_back(static_cast<uint8_t>(p >> 16));
  }
  while (row.size() % 4 != 0) row.push_back(0);
  return row;
}

inline uint16_t Rgb565Of(uint32_t rgb) {
  uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  // Keeps the top 5, 6 and 5 bits. For example, 0xFF8040 gives 0xF800 | 0x400 | 0x08 = 0xFC08.
  return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

// Raw RGB565 bytes, low byte first.
inline std::vector<uint8_t> Raw16(const std::vector<uint16_t>& values) {
  std::vector<uint8_t> out;
  for (uint16_t v : values) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  return out;
}

// Each value is written as four bytes, low byte first.
inline std::vector<uint8_t> Raw32(const std::vector<uint32_t>& values) {
  std::vector<uint8_t> out;
  for (uint32_t v : values)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

}  // namespace kit_test
