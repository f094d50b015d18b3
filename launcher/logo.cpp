// logo.cpp - BmpToRaw and ResetLogo: every step traced, every failure a result code.
#include "launcher/logo.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>

#include "launcher/bmp_rows.h"
#include "platform/core/host_env.h"
#include "platform/core/trace.h"
#include "platform/fs/device_file.h"
#include "platform/fs/device_fs.h"
#include "platform/os/kernel_io.h"

namespace launcher {
namespace {

constexpr int kRawDepth = 16;

// Rows are read from the last stored one towards the first: one read fills a window that ends
// where the asked bytes end, so the rows below it come from memory. The window is a few rows of
// a large image, or all of a small one.
class BackwardReader {
 public:
  static constexpr size_t kWindow = 64 * 1024;

  explicit BackwardReader(platform::DeviceFile& file)
      : file_(file), window_(new (std::nothrow) uint8_t[kWindow]) {}

  size_t ReadAt(uint64_t offset, uint8_t* out, size_t size) {
    if (!window_ || size > kWindow) return Direct(offset, out, size);
    if (!Holds(offset, size)) Fill(offset + size);
    if (offset < start_ || offset >= start_ + length_) return 0;
    size_t n = std::min(size, static_cast<size_t>(start_ + length_ - offset));
    std::memcpy(out, window_.get() + (offset - start_), n);
    return n;
  }

 private:
  // A window that reached the end of the file holds all there is beyond its start.
  bool Holds(uint64_t offset, size_t size) const {
    return filled_ && offset >= start_ && (offset + size <= start_ + length_ || atEnd_);
  }
  void Fill(uint64_t end) {
    start_ = end > kWindow ? end - kWindow : 0;
    size_t want = static_cast<size_t>(end - start_);
    platform::FsResult<size_t> got = file_.ReadAt(start_, window_.get(), want);
    length_ = got.ok() ? got.value : 0;
    atEnd_ = got.ok() && length_ < want;
    filled_ = got.ok();
  }
  size_t Direct(uint64_t offset, uint8_t* out, size_t size) {
    platform::FsResult<size_t> got = file_.ReadAt(offset, out, size);
    return got.ok() ? got.value : 0;
  }

  platform::DeviceFile& file_;
  std::unique_ptr<uint8_t[]> window_;
  uint64_t start_ = 0;
  size_t length_ = 0;
  bool atEnd_ = false;
  bool filled_ = false;
};

// Raw rows gathered into writes of a few rows each.
class RowBatcher {
 public:
  static constexpr size_t kBatch = 64 * 1024;

  explicit RowBatcher(platform::DeviceFile& file)
      : file_(file), buffer_(new (std::nothrow) uint8_t[kBatch]) {}

  bool Append(const uint8_t* row, size_t size) {
    if (!buffer_ || size > kBatch) return Flush() && Write(row, size);
    if (used_ + size > kBatch && !Flush()) return false;
    std::memcpy(buffer_.get() + used_, row, size);
    used_ += size;
    return true;
  }
  bool Flush() {
    size_t used = std::exchange(used_, 0);
    return used == 0 || Write(buffer_.get(), used);
  }

 private:
  bool Write(const uint8_t* bytes, size_t size) {
    return file_.Write(bytes, size) == platform::FsError::kOk;
  }

  platform::DeviceFile& file_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t used_ = 0;
};

// Steps 2 to 8 of the conversion, with the BMP open; `raw` is opened here.
int ConvertOpenBmp(platform::DeviceFile& bmp, std::string_view rawPath, int outputDepth,
                   platform::DeviceFile& raw) {
  // A short file leaves the rest of the headers zero rather than undefined.
  std::array<uint8_t, kBmpHeadersSize> headers{};
  (void)bmp.ReadAt(0, headers.data(), headers.size());
  BmpHeader header = ParseBmpHeader(headers);
  if (header.signature != kBmpSignature) {
    platform::Trace("BmpToRaw: bmp file error! \r\n");
    return kLogoNotBmp;
  }
  platform::ScreenSize screen = platform::Screen();
  if (header.width > screen.width || header.height > screen.height) {
    platform::Trace("BmpToRaw: bmp file size error! \r\n");
    return kLogoSizeError;
  }
  platform::Trace("BmpToRaw: file size=%d! \r\n", static_cast<int>(header.imageSize));
  if (!IsSupportedBitDepth(header.bitsPerPixel)) {
    platform::Trace("BmpToRaw: color depth invalid! \r\n");
    return kLogoNotSupported;
  }
  if (raw.Open(rawPath, platform::FileOpen::kCreateAlways) != platform::FsError::kOk) {
    platform::Trace("BmpToRaw: create raw file error! \r\n");
    return kLogoCannotCreateRaw;
  }
  if (outputDepth != 16 && outputDepth != 32) {
    platform::Trace("BmpToRaw: not support !\r\n");
    return kLogoNotSupported;
  }

  BackwardReader reader(bmp);
  RowBatcher batcher(raw);
  auto readAt = [&reader](uint64_t offset, uint8_t* buffer, size_t size) {
    return reader.ReadAt(offset, buffer, size);
  };
  auto append = [&batcher](const uint8_t* row, size_t size) { return batcher.Append(row, size); };
  RowConversion converted = ConvertBmpRows(header, outputDepth, readAt, append);
  if (converted == RowConversion::kDone && !batcher.Flush())
    converted = RowConversion::kWriteFailed;
  switch (converted) {
    case RowConversion::kDone:
      return kLogoOk;
    case RowConversion::kNoMemory:
      return kLogoNoMemory;
    case RowConversion::kWriteFailed:
      // A short raw file would reach the kernel as a cut-off logo.
      platform::Trace("BmpToRaw: write raw file error! \r\n");
      return kLogoCannotCreateRaw;
  }
  return kLogoNoMemory;
}

// Steps 4 to 7 of ResetLogo with the raw file open: read it whole and hand it over.
int HandRawToKernel(platform::DeviceFile& raw) {
  platform::FsResult<uint64_t> size = raw.Size();
  uint64_t length = size.ok() ? size.value : 0;
  platform::Trace("ResetLogo: raw size=%d! \r\n", static_cast<int>(length));
  // An empty image is no logo; the kernel never gets a zero-length buffer.
  if (length == 0 || !size.ok()) return kLogoRawFileError;
  if (length > SIZE_MAX) return kLogoNoMemory;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(length)]);
  if (!buffer) return kLogoNoMemory;
  platform::FsResult<size_t> got = raw.ReadAt(0, buffer.get(), static_cast<size_t>(length));
  if (!got.ok() || got.value != length) return kLogoRawFileError;
  bool taken = platform::KernelIoControl(
      platform::kIoctlSetLogo, std::span<const uint8_t>(buffer.get(), static_cast<size_t>(length)));
  return taken ? kLogoOk : kLogoRawFileError;
}

}  // namespace

int BmpToRaw(std::string_view bmpPath, std::string_view rawPath, int outputDepth) {
  platform::Trace("BmpToRaw: open %.*s \r\n", static_cast<int>(bmpPath.size()), bmpPath.data());
  platform::DeviceFile bmp;
  if (bmp.Open(bmpPath, platform::FileOpen::kRead) != platform::FsError::kOk) {
    platform::Trace("BmpToRaw: cannot open bmp file! \r\n");
    return kLogoCannotOpenBmp;
  }
  platform::DeviceFile raw;
  return ConvertOpenBmp(bmp, rawPath, outputDepth, raw);
}

int ResetLogo(std::string_view bmpPath, int kind) {
  platform::Trace("ResetLogo : %.*s \r\n", static_cast<int>(bmpPath.size()), bmpPath.data());
  if (kind != kLogoKind) return kLogoSizeError;
  if (int converted = BmpToRaw(bmpPath, kTempRawPath, kRawDepth); converted != kLogoOk)
    return converted;

  int result;
  {
    platform::DeviceFile raw;
    if (raw.Open(kTempRawPath, platform::FileOpen::kRead) != platform::FsError::kOk) {
      platform::Trace("ResetLogo: open raw file failed! \r\n");
      return kLogoRawFileError;
    }
    result = HandRawToKernel(raw);
  }
  (void)platform::RemoveFile(kTempRawPath);
  return result;
}

const char* DescribeLogoResult(int code) {
  switch (code) {
    case kLogoOk:
      return "converted";
    case kLogoCannotOpenBmp:
      return "the BMP file cannot be opened";
    case kLogoNotBmp:
      return "not a BMP file (no \"BM\" signature)";
    case kLogoSizeError:
      return "the image is larger than the screen";
    case kLogoRawFileError:
      return "the raw image cannot be read back or the kernel refused it";
    case kLogoCannotCreateRaw:
      return "the raw file cannot be created or written";
    case kLogoNotSupported:
      return "unsupported colour depth";
    case kLogoNoMemory:
      return "out of memory";
    default:
      return "unknown result";
  }
}

}  // namespace launcher
