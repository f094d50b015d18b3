// fuzz_package - any bytes as an install package "ZK", read by the installer's manifest reader and
// installed by its engine into a fresh device root, as `zkpack install` does. Besides the
// sanitizers it checks that nothing is written outside the root (the package and a file beside
// the root stay as they were, nothing else appears there), that the root holds no link, that no
// file grows past the bound below and that no more entries are counted than the manifest could
// hold.
//
// The fuzzer works on restored bytes, so that the manifest is readable text and the dictionary's
// tags mean something; the target lowers them as a package stores them. The first byte picks
// the layout of the rest:
//   even: the manifest, a NUL byte, the data area; the header is made to fit the manifest.
//   odd:  the package from byte 1989 on (length field, gap, manifest, gap, data) as given, so
//         that lengths that do not fit are tried too.
// The 1989 bytes in front, which the installer never reads, are filled in here.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "installer/install_state.h"
#include "installer/manifest_reader.h"
#include "installer/package_extractor.h"
#include "installer/package_format.h"
#include "installer/xml/restoring_transform.h"
#include "platform/core/host_env.h"
#include "platform/core/text.h"

namespace {

namespace fs = std::filesystem;

// No file may grow beyond this: a LEN of two gigabytes over a short package is still written
// whole by the device, and the bound keeps each input's work small.
constexpr rlim_t kFileSizeBound = 256 * 1024;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Places {
  fs::path work;     // everything of this process
  fs::path root;     // the device root, made anew for each input
  fs::path package;  // "ZK", outside the root
  fs::path beside;   // a file beside the root that must stay as it is
};

Places& Where() {
  static Places places;
  return places;
}

std::string ReadHost(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lowers the process's file size limit to kFileSizeBound while it lives (the soft limit only,
// so that it can be put back).
class FileSizeBound {
 public:
  FileSizeBound() {
    Check(::getrlimit(RLIMIT_FSIZE, &previous_) == 0);
    rlimit bounded = previous_;
    bounded.rlim_cur = std::min(previous_.rlim_max, kFileSizeBound);
    Check(::setrlimit(RLIMIT_FSIZE, &bounded) == 0);
  }
  ~FileSizeBound() { Check(::setrlimit(RLIMIT_FSIZE, &previous_) == 0); }
  FileSizeBound(const FileSizeBound&) = delete;
  FileSizeBound& operator=(const FileSizeBound&) = delete;

 private:
  rlimit previous_{};
};

// The stored package for this input.
std::string PackageBytes(const uint8_t* data, size_t size) {
  const char* rest = reinterpret_cast<const char*>(data + 1);
  const size_t restSize = size - 1;
  std::string plain;
  if ((data[0] & 1) == 0) {
    const char* nul = static_cast<const char*>(std::memchr(rest, 0, restSize));
    const size_t manifestSize = nul != nullptr ? static_cast<size_t>(nul - rest) : restSize;
    plain = installer::PlainHeaderBytes(static_cast<uint32_t>(manifestSize), 'h');
    plain.append(rest, manifestSize);
    plain += installer::PlainGapAfterManifest('g');
    if (nul != nullptr) plain.append(nul + 1, restSize - manifestSize - 1);
  } else {
    plain = std::string(static_cast<size_t>(installer::kLengthFieldOffset), 'h');
    plain.append(rest, restSize);
  }
  installer::LowerBytes(plain.data(), plain.size());
  return plain;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("TMPDIR");
  Places& p = Where();
  p.work = fs::path(base != nullptr && *base != '\0' ? base : "/tmp") /
           ("fuzz_package_" + std::to_string(::getpid()));
  p.root = p.work / "dev";
  p.package = p.work / "ZK";
  p.beside = p.work / "beside.txt";
  fs::create_directories(p.work);
  std::ofstream(p.beside, std::ios::binary) << "beside";
  ::setenv("KIT_TRACE", "/dev/null", 1);
  ::setenv("KIT_STATE_DIR", (p.work / "state").c_str(), 1);
  platform::ConfigureDeviceRoot(p.root.string());
  installer::SetMessageSink([](std::u16string_view) {});
  // A write past the bound fails with EFBIG instead of ending the process.
  ::signal(SIGXFSZ, SIG_IGN);
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(Where().work, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kFileSizeBound / 2) return 0;
  const Places& p = Where();
  std::error_code ec;
  fs::remove_all(p.root, ec);
  fs::create_directories(p.root);
  const std::string stored = PackageBytes(data, size);
  {
    std::ofstream out(p.package, std::ios::binary | std::ios::trunc);
    out.write(stored.data(), static_cast<std::streamsize>(stored.size()));
  }

  installer::InstallState state;
  state.packagePath = u"ZK";
  state.packageHostPath = p.package.string();
  {
    // The bound holds for the install only: the fuzzer's own log and corpus are no concern.
    FileSizeBound bound;
    if (installer::ReadManifest(state)) (void)installer::ProcessManifest(state);
  }
  // an entry is at least "<a/>" inside its group
  Check(state.processedEntries.load() >= 0 &&
        static_cast<size_t>(state.processedEntries.load()) <= size / 4);

  // Nothing but the root, the package and the file beside it, which are as they were.
  for (const fs::directory_entry& e : fs::directory_iterator(p.work)) {
    const fs::path name = e.path().filename();
    Check(name == "dev" || name == "ZK" || name == "beside.txt" || name == "state");
  }
  Check(ReadHost(p.package) == stored);
  Check(ReadHost(p.beside) == "beside");
  if (fs::exists(p.work / "state")) Check(fs::is_empty(p.work / "state"));
  if (fs::exists(p.root)) {
    for (auto it = fs::recursive_directory_iterator(p.root);
         it != fs::recursive_directory_iterator(); ++it) {
      Check(!it->is_symlink());
      if (it->is_regular_file()) Check(it->file_size() <= kFileSizeBound);
    }
  }
  return 0;
}
