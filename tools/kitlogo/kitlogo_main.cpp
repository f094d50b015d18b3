// kitlogo_main.cpp - converts a BMP as the launcher does and writes a PNG picture of the raw
// RGB565 image the device would show. Paths are host paths.
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "launcher/bmp_rows.h"
#include "launcher/logo.h"
#include "platform/core/host_args.h"
#include "platform/core/host_env.h"
#include "platform/core/rgb565_png.h"

namespace {

constexpr char kUsage[] =
    "usage: kitlogo BMP [-o PNG] [--screen WxH] [--raw RAW] [--no-png] [--trace] [--stats]\n"
    "Converts BMP to raw RGB565 as the launcher does (the same size limits and result codes),\n"
    "prints the result code in words and writes a PNG picture of the raw image.\n"
    "  -o PNG         the picture (default: BMP with .png in place of its extension)\n"
    "  --screen WxH   the screen the image must fit (default KIT_SCREEN, else 800x480)\n"
    "  --raw RAW      keep the raw image in RAW\n"
    "  --no-png       write no picture\n"
    "  --trace        the launcher's trace lines on stderr\n"
    "  --stats        the conversion's time and the program's peak resident memory\n"
    "Exit codes: 0 converted, 1 refused by the converter (result code printed), 2 usage or\n"
    "file error.\n";

struct Options {
  std::string bmp, png, raw, screen;
  bool writePng = true;
  bool trace = false;
  bool stats = false;
};

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (arg == "-o") {
      if (!value(o.png)) return false;
    } else if (arg == "--screen") {
      if (!value(o.screen)) return false;
    } else if (arg == "--raw") {
      if (!value(o.raw)) return false;
    } else if (arg == "--no-png") {
      o.writePng = false;
    } else if (arg == "--trace") {
      o.trace = true;
    } else if (arg == "--stats") {
      o.stats = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return false;
    } else if (o.bmp.empty()) {
      o.bmp = arg;
    } else {
      return false;
    }
  }
  if (o.bmp.empty()) return false;
  if (o.png.empty()) {
    size_t dot = o.bmp.find_last_of('.');
    size_t slash = o.bmp.find_last_of('/');
    bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    o.png = (hasExt ? o.bmp.substr(0, dot) : o.bmp) + ".png";
  }
  return true;
}

// The peak resident memory of this program (VmHWM: of its own image, not of whoever started it).
long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

std::vector<uint8_t> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (platform::HandleHostArgs(argc, argv, kUsage)) return 0;
  Options o;
  if (!ParseArgs(argc, argv, o)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // A host tool: its paths are host paths even inside a kit session.
  ::unsetenv("KIT_DEVICE_ROOT");
  if (!o.screen.empty()) ::setenv("KIT_SCREEN", o.screen.c_str(), 1);
  if (!o.trace && std::getenv("KIT_TRACE") == nullptr) ::setenv("KIT_TRACE", "/dev/null", 1);
  platform::ScreenSize screen = platform::Screen();

  std::string raw = o.raw;
  if (raw.empty()) {
    char temp[] = "/tmp/kitlogo-XXXXXX";
    int fd = ::mkstemp(temp);
    if (fd < 0) {
      std::perror("kitlogo: temporary file");
      return 2;
    }
    ::close(fd);
    raw = temp;
  }
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      if (!path.empty()) ::unlink(path.c_str());
    }
  } cleanup{o.raw.empty() ? raw : std::string()};

  auto started = std::chrono::steady_clock::now();
  int result = launcher::BmpToRaw(o.bmp, raw, 16);
  auto elapsed = std::chrono::steady_clock::now() - started;
  if (o.stats)
    std::printf("conversion %.1f ms, peak resident %ld KiB\n",
                std::chrono::duration<double, std::milli>(elapsed).count(), PeakResidentKiB());
  std::printf("%s: result %d (%s), screen %dx%d\n", o.bmp.c_str(), result,
              launcher::DescribeLogoResult(result), screen.width, screen.height);
  if (result != launcher::kLogoOk) return 1;

  std::array<uint8_t, launcher::kBmpHeadersSize> headers{};
  std::ifstream(o.bmp, std::ios::binary)
      .read(reinterpret_cast<char*>(headers.data()), headers.size());
  launcher::BmpHeader header = launcher::ParseBmpHeader(headers);
  std::error_code ec;
  uintmax_t rawSize = std::filesystem::file_size(raw, ec);
  std::printf("image %dx%d, %d bits per pixel, raw %ju bytes\n", header.width, header.height,
              header.bitsPerPixel, ec ? uintmax_t{0} : rawSize);
  if (!o.writePng) return 0;
  if (ec || rawSize == 0) {
    std::printf("empty image: no picture written\n");
    return 0;
  }
  std::vector<uint8_t> pixels = ReadWhole(raw);
  if (!platform::WriteRgb565Png(o.png, pixels, header.width, header.height)) {
    std::fprintf(stderr, "kitlogo: cannot write %s\n", o.png.c_str());
    return 2;
  }
  std::printf("preview: %s\n", o.png.c_str());
  return 0;
}
