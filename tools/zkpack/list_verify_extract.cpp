// list_verify_extract.cpp - zkpack list, verify and extract.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include "installer/manifest_reader.h"
#include "installer/word_sum.h"
#include "platform/core/host_env.h"
#include "platform/core/host_file.h"
#include "platform/core/text.h"
#include "platform/fs/device_file.h"
#include "platform/fs/device_fs.h"
#include "tools/zkpack/manifest_entries.h"
#include "tools/zkpack/package_file.h"
#include "tools/zkpack/progress_meter.h"
#include "tools/zkpack/seal_commands.h"
#include "tools/zkpack/zkpack.h"
#include "tools/zkpack/zkpack_usage.h"

namespace zkpack {
namespace {

// Opens the package and walks its manifest. On failure the problem is printed here, and only the
// exit code goes back.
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

// The problem with positional arguments of a command that takes exactly `wanted` of them.
std::optional<std::string> CountProblem(const std::vector<std::string>& args, size_t wanted,
                                        const char* what) {
  // Options are checked before the count, so a stray "-x" is reported as an unknown option; a lone
  // "-" counts as positional. With wanted 1, {"a.zk", "b"} gives "unexpected argument 'b'".
  for (const std::string& arg : args)
    if (arg.starts_with('-') && arg.size() > 1) return "unknown option '" + arg + "'";
  if (args.size() < wanted) return std::string(what) + " missing";
  if (args.size() > wanted) return "unexpected argument '" + args[wanted] + "'";
  return std::nullopt;
}

// Creates the folders above `path` below the (extract) root. The first folder that could not
// be made, with its error, explains a file that cannot be created below it.
std::optional<std::pair<std::string, platform::FsError>> MakeFoldersAbove(const std::string& path) {
  // Starting at index 1 skips a leading separator. For "\a\b\c.txt" the cuts fall at 2 and 4,
  // which makes "\a" and then "\a\b"; the last part, the file itself, is not made.
  for (size_t cut = path.find_first_of("\\/", 1); cut != std::string::npos;
       cut = path.find_first_of("\\/", cut + 1)) {
    const std::string folder = path.substr(0, cut);
    platform::FsError made = platform::MakeFolder(folder);
    // An existing folder is fine. An existing file of that name becomes kDirectoryName, so the
    // later open has a reason to report.
    if (made == platform::FsError::kAlreadyExists) {
      auto attributes = platform::GetAttributes(folder);
      made = attributes.ok() && !(attributes.value & platform::kAttributeDirectory)
                 ? platform::FsError::kDirectoryName  // a file of that name is in the way
                 : platform::FsError::kOk;
    }
    // The loop stops at the first failure, since nothing below that folder can be made.
    if (made != platform::FsError::kOk) return std::make_pair(folder, made);
  }
  return std::nullopt;
}

}  // namespace

int RunList(const std::vector<std::string>& args) {
  if (auto problem = CountProblem(args, 1, "the package ZK is"))
    return UsageError("list", *problem);
  PackageFile package;
  ManifestWalk walk;
  if (int code = Open(args[0], &package, &walk); code != kExitOk) return code;
  // TOTAL prints as "(none)" when the walk found no TOTAL element (totalPos 0).
  std::printf("manifest %u bytes, baseoffset %d, package %llu bytes, TOTAL %s, %zu entries\n",
              package.header.manifestLength, package.header.baseoffset,
              static_cast<unsigned long long>(package.size),
              walk.totalPos ? Utf8(walk.totalText).c_str() : "(none)", walk.entries.size());
  for (const auto& e : walk.entries) {
    std::printf("%-14s %s", installer::EntryActionName(e.action), Utf8(e.targetPath).c_str());
    // Only content entries have meaningful LEN, OFFSET and HJY values.
    if (TakesContent(e.action)) std::printf("  LEN=%d OFFSET=%d HJY=%x", e.len, e.offset, e.hjy);
    std::printf("\n");
  }
  return kExitOk;
}

int RunVerify(const std::vector<std::string>& args) {
  std::string path;
  installer::TrustSet trust;
  std::vector<std::string> positional;
  // --trust may stand anywhere. Every other argument, option-like or not, is left for
  // CountProblem.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--trust") {
      if (i + 1 >= args.size()) return UsageError("verify", "--trust needs a public key file");
      trust.AddFile(args[++i]);
      continue;
    }
    positional.push_back(args[i]);
  }
  if (auto problem = CountProblem(positional, 1, "the package ZK is"))
    return UsageError("verify", *problem);
  path = positional[0];
  // The seal first: it covers the manifest that the word sums below rely on.
  const installer::SealReport seal = CheckSeal(path, trust);
  // The seal report is left out only when the package could not be read and no seal was found.
  if (seal.verdict != installer::SealVerdict::kCannotRead ||
      seal.found != installer::SealFound::kNone)
    PrintSealReport(seal, trust, true);
  // A refused seal decides the exit code even when every content check passes.
  const int sealCode = installer::Refuses(seal) ? kExitSealFailed : kExitOk;
  PackageFile package;
  ManifestWalk walk;
  // A seal failure outranks the open failure in the exit code.
  if (int code = Open(path, &package, &walk); code != kExitOk)
    return sealCode != kExitOk ? sealCode : code;
  int64_t files = 0, bytes = 0;
  for (const auto& e : walk.entries) {
    if (!TakesContent(e.action)) continue;
    ++files;
    // A negative LEN counts as zero bytes in the meter's total.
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
      // checked - 1 is used because the entry in progress does not count as done until its read
      // ends.
      progress.Update(checked - 1, bytesDone);
      return true;
    });
    progress.Update(checked, bytesDone);
    // The meter line is cleared first so that a BAD line does not share a line with it.
    if (!inside || sum.value() != e.hjy) progress.ClearLine();  // room for the BAD line
    // ReadEntryContent returning false means OFFSET and LEN reach past the package, and no sum is
    // compared then.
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
  // This line is shown when the digest is wrong but the head is intact and every word sum matched,
  // so the damage is one the sums cannot see.
  if (seal.verdict == installer::SealVerdict::kDigestWrong && !seal.headDamaged && bad == 0)
    std::printf(
        "no word sum shows the damage (a change that keeps the sums, such as swapped "
        "words)\n");
  // A seal failure comes first, then any bad sum.
  if (sealCode != kExitOk) return sealCode;
  return bad == 0 ? kExitOk : kExitVerifyFailed;
}

int RunExtract(const std::vector<std::string>& args) {
  if (auto problem = CountProblem(args, 2, "the package ZK or the folder DIR is"))
    return UsageError("extract", *problem);
  PackageFile package;
  ManifestWalk walk;
  if (int code = Open(args[0], &package, &walk); code != kExitOk) return code;
  // An existing DIR is accepted here; the stat below then makes sure it is a folder and not a
  // file.
  if (::mkdir(args[1].c_str(), 0777) != 0 && errno != EEXIST) {
    Complain("cannot make the folder " + platform::HostPathProblem(args[1], errno));
    return kExitCannotWrite;
  }
  struct stat folder {};
  if (::stat(args[1].c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
    Complain("cannot extract into " + args[1] + ": not a folder");
    return kExitCannotWrite;
  }
  // The folder stands for the device root: files land at their mapped FILE_PATH as written (so
  // that the folder can be packed again), never outside it.
  platform::ConfigureDeviceRoot(args[1]);
  int failed = 0, written = 0;
  for (const auto& e : walk.entries) {
    if (!TakesContent(e.action)) continue;
    // This uses FILE_PATH as written, mapped but not lower-cased like targetPath, so the extracted
    // tree can be packed again.
    const std::string path = Utf8(installer::MapTargetPath(e.filePath));
    const auto folderProblem = MakeFoldersAbove(path);
    platform::DeviceFile file;
    platform::FsError error = file.Open(path, platform::FileOpen::kCreateAlways);
    // Reading starts only after a good open. A read stopped by a failed write keeps that write's
    // error, and only a read that ran out of package with no write error becomes kHandleEof.
    if (error == platform::FsError::kOk &&
        !ReadEntryContent(package, e.offset, e.len,
                          [&](const unsigned char* b, size_t n) {
                            error = file.Write(b, n);
                            return error == platform::FsError::kOk;
                          }) &&
        error == platform::FsError::kOk) {
      error = platform::FsError::kHandleEof;  // the content lies beyond the package's end
    }
    // Close runs only after a clean write, and its own error counts as a failure.
    if (error == platform::FsError::kOk) error = file.Close();
    if (error != platform::FsError::kOk) {
      // kPathNotFound below a folder that MakeFoldersAbove could not make is reported as that
      // folder's problem.
      ++failed;
      // A file below a folder that could not be made is explained by that folder.
      if (folderProblem && error == platform::FsError::kPathNotFound)
        Complain("cannot extract " + path + ": cannot make the folder " + folderProblem->first +
                 " in " + args[1] + ": " + platform::FsErrorText(folderProblem->second));
      else
        Complain("cannot extract " + path + " into " + args[1] + ": " +
                 platform::FsErrorText(error));
    } else {
      ++written;
    }
  }
  std::printf("extracted %d files into %s\n", written, args[1].c_str());
  // Every file is tried even after a failure, but any single failure makes the run return
  // kExitCannotWrite.
  return failed == 0 ? kExitOk : kExitCannotWrite;
}

}  // namespace zkpack
