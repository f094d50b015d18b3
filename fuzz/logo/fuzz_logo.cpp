// fuzz_logo - the BMP header and row conversion on arbitrary bytes with any declared size. The
// first byte picks the output depth; the rest is the BMP file, read through the converter's
// reader as BmpToRaw reads a file. Besides the sanitizers it checks that every read asks for at
// most one row (or the palette), that every output row has the image's raw width and that there
// are exactly as many rows as the height says.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "launcher/bmp_rows.h"

namespace {

constexpr int32_t kScreenWidth = 640;
constexpr int32_t kScreenHeight = 64;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int depth = (data[0] & 1) ? 32 : 16;
  const uint8_t* file = data + 1;
  const size_t fileSize = size - 1;

  std::array<uint8_t, launcher::kBmpHeadersSize> headers{};
  std::memcpy(headers.data(), file, std::min(fileSize, headers.size()));
  launcher::BmpHeader header = launcher::ParseBmpHeader(headers);
  // The gates BmpToRaw applies before converting.
  if (header.width > kScreenWidth || header.height > kScreenHeight) return 0;
  if (!launcher::IsSupportedBitDepth(header.bitsPerPixel)) return 0;

  const uint64_t stride = launcher::BmpStride(header.width, header.bitsPerPixel);
  const uint64_t rawRow = launcher::RawRowSize(header.width, depth);
  const uint64_t paletteBytes = header.bitsPerPixel <= 8 ? 4u << header.bitsPerPixel : 0;
  int64_t rows = 0;
  auto readAt = [&](uint64_t offset, uint8_t* buffer, size_t want) -> size_t {
    Check(want <= std::max(stride, paletteBytes));
    if (offset >= fileSize) return 0;
    size_t got = static_cast<size_t>(std::min<uint64_t>(want, fileSize - offset));
    std::memcpy(buffer, file + offset, got);
    return got;
  };
  auto append = [&](const uint8_t* row, size_t length) {
    Check(length == rawRow && (length == 0 || row != nullptr));
    ++rows;
    return true;
  };
  launcher::RowConversion result = launcher::ConvertBmpRows(header, depth, readAt, append);
  Check(result == launcher::RowConversion::kDone);
  Check(rows == (header.height > 0 && header.width > 0 ? header.height : 0));
  return 0;
}
