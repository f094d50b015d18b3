// logo.cpp - BmpToRaw and ResetLogo: every step traced, every failure a result code.
#include "launcher/logo.h"

#include <array>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "launcher/bmp_rows.h"
#include "platform/core/host_env.h"
#include "platform/core/trace.h"
#include "platform/fs/device_file.h"
#include "platform/fs/device_fs.h"
#include "platform/os/kernel_io.h"

namespace launcher {
namespace {

constexpr int kRawDepth = 16;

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

  auto readAt = [&bmp](uint64_t offset, uint8_t* buffer, size_t size) -> size_t {
    platform::FsResult<size_t> got = bmp.ReadAt(offset, buffer, size);
    return got.ok() ? got.value : 0;
  };
  auto append = [&raw](const uint8_t* row, size_t size) {
    return raw.Write(row, size) == platform::FsError::kOk;
  };
  switch (ConvertBmpRows(header, outputDepth, readAt, append)) {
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
