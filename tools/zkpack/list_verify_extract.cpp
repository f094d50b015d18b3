// list_verify_extract.cpp - zkpack list, verify and extract.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "installer/manifest_reader.h"
#include "installer/word_sum.h"
#include "platform/core/host_env.h"
#include "platform/core/text.h"
#include "platform/fs/device_file.h"
#include "platform/fs/device_fs.h"
#include "tools/zkpack/manifest_entries.h"
#include "tools/zkpack/package_file.h"
#include "tools/zkpack/progress_meter.h"
#include "tools/zkpack/seal_commands.h"
#include "tools/zkpack/zkpack.h"

namespace zkpack {
namespace {

int Open(const std::string& path, PackageFile* package, ManifestWalk* walk) {
  std::string problem;
  int code = OpenPackage(path, package, &problem);
  if (code != kExitOk) {
    Complain(problem);
    return code;
  }
  *walk = CollectEntries(package->manifest);
  return kExitOk;
}

std::string Utf8(const std::u16string& text) {
  return platform::Utf16ToUtf8(text);
}

// Creates the folders above `path` below the (payload) root; results are seen when writing.
void MakeFoldersAbove(const std::string& path) {
  for (size_t cut = path.find_first_of("\\/", 1); cut != std::string::npos;
       cut = path.find_first_of("\\/", cut + 1)) {
    (void)platform::MakeFolder(path.substr(0, cut));
  }
}

}  // namespace

int RunList(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    Complain("usage: zkpack list ZK");
    return kExitUsage;
  }
  PackageFile package;
  ManifestWalk walk;
  if (int code = Open(args[0], &package, &walk); code != kExitOk) return code;
  std::printf("manifest %u bytes, baseoffset %d, package %llu bytes, TOTAL %s, %zu entries\n",
              package.header.manifestLength, package.header.baseoffset,
              static_cast<unsigned long long>(package.size),
              walk.totalPos ? Utf8(walk.totalText).c_str() : "(none)", walk.entries.size());
  for (const auto& e : walk.entries) {
    std::printf("%-14s %s", installer::EntryActionName(e.action), Utf8(e.targetPath).c_str());
    if (TakesContent(e.action)) std::printf("  LEN=%d OFFSET=%d HJY=%x", e.len, e.offset, e.hjy);
    std::printf("\n");
  }
  return kExitOk;
}

int RunVerify(const std::vector<std::string>& args) {
  std::string path;
  installer::TrustSet trust;
  bool usage = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (TakeTrustOption(args, &i, &trust)) continue;
    if (!path.empty() || args[i].empty() || args[i][0] == '-') usage = true;
    path = args[i];
  }
  if (usage || path.empty()) {
    Complain("usage: zkpack verify ZK [--trust KEY.pub]...");
    return kExitUsage;
  }
  // The seal first: it covers the manifest that the word sums below rely on.
  const installer::SealReport seal = CheckSeal(path, trust);
  if (seal.verdict != installer::SealVerdict::kCannotRead ||
      seal.found != installer::SealFound::kNone)
    PrintSealReport(seal, trust, true);
  const int sealCode = installer::Refuses(seal) ? kExitSealFailed : kExitOk;
  PackageFile package;
  ManifestWalk walk;
  if (int code = Open(path, &package, &walk); code != kExitOk)
    return sealCode != kExitOk ? sealCode : code;
  int64_t files = 0, bytes = 0;
  for (const auto& e : walk.entries) {
    if (!TakesContent(e.action)) continue;
    ++files;
    bytes += std::max(e.len, 0);
  }
  ProgressMeter progress(stderr, ProgressMeter::StderrIsTerminal(), "verify", files, bytes);
  int checked = 0, bad = 0;
  int64_t bytesDone = 0;
  for (const auto& e : walk.entries) {
    if (!TakesContent(e.action)) continue;
    ++checked;
    installer::WordSum sum;
    bool inside = ReadEntryContent(package, e.offset, e.len, [&](const unsigned char* b, size_t n) {
      sum.Add(b, n);
      bytesDone += static_cast<int64_t>(n);
      progress.Update(checked - 1, bytesDone);
      return true;
    });
    progress.Update(checked, bytesDone);
    if (!inside || sum.value() != e.hjy) progress.ClearLine();  // room for the BAD line
    if (!inside) {
      ++bad;
      std::printf("BAD  %s: LEN=%d OFFSET=%d lies beyond the package's end\n",
                  Utf8(e.targetPath).c_str(), e.len, e.offset);
    } else if (sum.value() != e.hjy) {
      ++bad;
      std::printf("BAD  %s: sum %x, HJY %x\n", Utf8(e.targetPath).c_str(), sum.value(), e.hjy);
    }
  }
  progress.Finish();
  std::printf("%d of %d files verified\n", checked - bad, checked);
  if (seal.verdict == installer::SealVerdict::kDigestWrong && !seal.headDamaged && bad == 0)
    std::printf(
        "no word sum shows the damage (a change that keeps the sums, such as swapped "
        "words)\n");
  if (sealCode != kExitOk) return sealCode;
  return bad == 0 ? kExitOk : kExitVerifyFailed;
}

int RunExtract(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    Complain("usage: zkpack extract ZK DIR");
    return kExitUsage;
  }
  PackageFile package;
  ManifestWalk walk;
  if (int code = Open(args[0], &package, &walk); code != kExitOk) return code;
  ::mkdir(args[1].c_str(), 0777);
  // The folder stands for the device root: files land at their mapped FILE_PATH as written (so
  // that the folder can be packed again), never outside it.
  platform::ConfigureDeviceRoot(args[1]);
  int failed = 0, written = 0;
  for (const auto& e : walk.entries) {
    if (!TakesContent(e.action)) continue;
    const std::string path = Utf8(installer::MapTargetPath(e.filePath));
    MakeFoldersAbove(path);
    platform::DeviceFile file;
    platform::FsError error = file.Open(path, platform::FileOpen::kCreateAlways);
    if (error == platform::FsError::kOk &&
        !ReadEntryContent(package, e.offset, e.len,
                          [&](const unsigned char* b, size_t n) {
                            error = file.Write(b, n);
                            return error == platform::FsError::kOk;
                          }) &&
        error == platform::FsError::kOk) {
      error = platform::FsError::kHandleEof;  // the content lies beyond the package's end
    }
    if (error == platform::FsError::kOk) error = file.Close();
    if (error != platform::FsError::kOk) {
      ++failed;
      Complain("cannot extract " + path + " (error " + std::to_string(platform::ToCode(error)) +
               ")");
    } else {
      ++written;
    }
  }
  std::printf("extracted %d files into %s\n", written, args[1].c_str());
  return failed == 0 ? kExitOk : kExitCannotWrite;
}

}  // namespace zkpack
