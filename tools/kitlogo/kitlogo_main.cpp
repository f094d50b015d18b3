// kitlogo_main.cpp - converts a BMP as the launcher does and writes a PNG picture of the raw
// RGB565 image the device would show. Paths are host paths.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "launcher/bmp_rows.h"
#include "launcher/logo.h"
#include "platform/core/host_args.h"
#include "platform/core/host_env.h"
#include "platform/core/host_file.h"
#include "platform/core/rgb565_png.h"
#include "platform/core/unique_fd.h"

namespace {

// HandleHostArgs prints this text, and so does every usage complaint; the exit codes it lists are
// the ones main returns.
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
    "environment: KIT_SCREEN=WxH (the screen when --screen is not given), KIT_TRACE=FILE\n"
    "  (the trace lines, also without --trace)\n"
    "exit codes: 0 converted, 1 refused by the converter (result code printed), 2 usage\n"
    "  (also a malformed --screen or KIT_SCREEN) or file error (BMP unreadable, RAW or PNG\n"
    "  not writable)\n"
    "example: kitlogo LOGO.bmp -o /tmp/logo.png --screen 800x480\n";

// An empty png gets a default in ParseArgs, an empty raw means a temporary file, and an empty
// screen means the value comes from the environment.
struct Options {
  std::string bmp, png, raw, screen;
  bool writePng = true;
  bool trace = false;
  bool stats = false;
};

// The problem with the command line; nothing when it is whole.
std::optional<std::string> ParseArgs(int argc, char** argv, Options& o) {
  // An option that takes a value consumes the next argument, and the first plain argument becomes
  // the BMP; an empty argument leaves the BMP unset, and "-" alone counts as an unknown option.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (arg == "-o" || arg == "--screen" || arg == "--raw") {
      std::string& out = arg == "-o" ? o.png : arg == "--screen" ? o.screen : o.raw;
      if (!value(out)) return arg + " needs a value";
    } else if (arg == "--no-png") {
      o.writePng = false;
    } else if (arg == "--trace") {
      o.trace = true;
    } else if (arg == "--stats") {
      o.stats = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return "unknown option '" + arg + "'";
    } else if (o.bmp.empty()) {
      o.bmp = arg;
    } else {
      return "unexpected argument '" + arg + "' (one BMP at a time)";
    }
  }
  if (o.bmp.empty()) return std::string("the BMP to convert is missing");
  if (!o.screen.empty() && !platform::ParseScreenSize(o.screen))
    return "--screen '" + o.screen + "': not a size WIDTHxHEIGHT such as 800x480";
  // Only an extension in the last path component is replaced: "LOGO.bmp" becomes "LOGO.png", but
  // "dir.v1/logo" becomes "dir.v1/logo.png".
  if (o.png.empty()) {
    size_t dot = o.bmp.find_last_of('.');
    size_t slash = o.bmp.find_last_of('/');
    bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    o.png = (hasExt ? o.bmp.substr(0, dot) : o.bmp) + ".png";
  }
  return std::nullopt;
}

// An output file that cannot be made is named with its cause before the conversion, which
// would only say "result 9".
std::optional<std::string> WritableProblem(const std::string& path) {
  // The probe opens the file for writing without truncation, so an existing file keeps its
  // contents; the file is removed afterwards only if the probe itself created it.
  const bool existed = ::access(path.c_str(), F_OK) == 0;
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.valid()) return platform::HostPathProblem(path, errno);
  if (!existed) ::unlink(path.c_str());
  return std::nullopt;
}

// The peak resident memory of this program (VmHWM: of its own image, not of whoever started it).
long PeakResidentKiB() {
  // The VmHWM figure is given in kB; -1 means that no such line could be read.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// An unreadable file yields an empty vector, not an error.
std::vector<uint8_t> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (platform::HandleHostArgs(argc, argv, kUsage)) return 0;
  Options o;
  if (auto problem = ParseArgs(argc, argv, o)) {
    platform::ComplainWithUsage("kitlogo", *problem, kUsage);
    return 2;
  }
  // This check runs only without --screen, because a given size was already checked in ParseArgs
  // and overrides the environment.
  if (o.screen.empty()) {
    if (auto problem = platform::ScreenSettingProblem()) {
      std::fprintf(stderr, "kitlogo: %s\n", problem->c_str());
      return 2;
    }
  }
  // The input is read here first, so that a missing one is a file error with its cause, not
  // the converter's "cannot open".
  {
    // The open supplies errno for the message, and fstat refuses directories and devices; the
    // descriptor is closed when this block ends.
    struct stat info {};
    platform::UniqueFd in(::open(o.bmp.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) {
      std::fprintf(stderr, "kitlogo: cannot read %s\n",
                   platform::HostPathProblem(o.bmp, errno).c_str());
      return 2;
    }
    if (::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
      std::fprintf(stderr, "kitlogo: cannot read %s: not a regular file\n", o.bmp.c_str());
      return 2;
    }
  }
  // A RAW path is checked whenever one is given; the PNG path is checked only when a picture will
  // be written.
  for (const std::string* out : {&o.raw, &o.png}) {
    if (out->empty() || (out == &o.png && !o.writePng)) continue;
    if (auto problem = WritableProblem(*out)) {
      std::fprintf(stderr, "kitlogo: cannot write %s\n", problem->c_str());
      return 2;
    }
  }
  // A host tool: its paths are host paths even inside a kit session.
  ::unsetenv("KIT_DEVICE_ROOT");
  // Setting KIT_SCREEN lets platform::Screen and the converter both see the --screen size;
  // KIT_TRACE is pointed at /dev/null unless --trace is given or the user already set it.
  if (!o.screen.empty()) ::setenv("KIT_SCREEN", o.screen.c_str(), 1);
  if (!o.trace && std::getenv("KIT_TRACE") == nullptr) ::setenv("KIT_TRACE", "/dev/null", 1);
  platform::ScreenSize screen = platform::Screen();

  // Without --raw, the image goes to a fresh mkstemp file, which is closed at once so the
  // converter can write it by path.
  std::string raw = o.raw;
  if (raw.empty()) {
    char temp[] = "/tmp/kitlogo-XXXXXX";
    int fd = ::mkstemp(temp);
    if (fd < 0) {
      std::fprintf(stderr, "kitlogo: cannot make a temporary file: %s\n",
                   platform::ErrnoWords(errno).c_str());
      return 2;
    }
    ::close(fd);
    raw = temp;
  }
  // Cleanup removes the temporary file on every return from here on; a path given with --raw
  // leaves Cleanup's path empty, so that file is kept.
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
  // Any result other than kLogoOk exits 1, but only after the result has been printed.
  if (result != launcher::kLogoOk) return 1;

  // The headers are read again to get the size of the picture; a short read leaves the remaining
  // bytes zero, as the array starts zeroed.
  std::array<uint8_t, launcher::kBmpHeadersSize> headers{};
  std::ifstream(o.bmp, std::ios::binary)
      .read(reinterpret_cast<char*>(headers.data()), headers.size());
  launcher::BmpHeader header = launcher::ParseBmpHeader(headers);
  std::error_code ec;
  // When file_size fails, the size is printed as 0, and if a picture is wanted the image is then
  // treated as empty.
  uintmax_t rawSize = std::filesystem::file_size(raw, ec);
  std::printf("image %dx%d, %d bits per pixel, raw %ju bytes\n", header.width, header.height,
              header.bitsPerPixel, ec ? uintmax_t{0} : rawSize);
  if (!o.writePng) return 0;
  if (ec || rawSize == 0) {
    std::printf("empty image: no picture written\n");
    return 0;
  }
  // ReadWhole returns an empty vector for an unreadable file instead of reporting an error.
  std::vector<uint8_t> pixels = ReadWhole(raw);
  if (!platform::WriteRgb565Png(o.png, pixels, header.width, header.height)) {
    std::fprintf(stderr, "kitlogo: cannot write %s\n",
                 platform::HostPathProblem(o.png, errno).c_str());
    return 2;
  }
  std::printf("preview: %s\n", o.png.c_str());
  return 0;
}
