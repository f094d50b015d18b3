// seal_commands.cpp - zkpack keygen and seal, and the seal check of verify and install.
#include "tools/zkpack/seal_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "installer/package_format.h"
#include "installer/seal_check.h"
#include "platform/core/fd_io.h"
#include "platform/core/text.h"
#include "platform/core/unique_fd.h"
#include "platform/fs/device_file.h"
#include "tools/zkpack/progress_meter.h"
#include "tools/zkpack/zkpack.h"
#include "tools/zkpack/zkpack_usage.h"

namespace zkpack {
namespace {

constexpr size_t kPiece = 256 * 1024;

std::string Hex(const unsigned char* bytes, size_t size) {
  return installer::ToHex(bytes, size);
}

// Writes `text` to a new file `path` with `mode`; never replaces a file that exists.
bool WriteNewFile(const std::string& path, const std::string& text, mode_t mode) {
  // O_EXCL makes the open fail when the path exists, so an existing key is never overwritten. The
  // mode is still reduced by the process umask.
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd.valid()) {
    Complain("cannot create " + path + (errno == EEXIST ? " (it exists: not replaced)" : ""));
    return false;
  }
  // The close result is checked because write errors can surface only at close. The partial file
  // is removed so a rerun is not refused by EEXIST.
  if (!platform::WriteAll(fd.get(), text.data(), text.size()).ok() || ::close(fd.Release()) != 0) {
    ::unlink(path.c_str());
    Complain("cannot write " + path);
    return false;
  }
  return true;
}

// Copies `package` to `temp` while taking the seal's digests of the bytes from 1989 on, then
// writes the seal at the start of the copy.
int WriteSealedCopy(const std::string& package, const std::string& temp,
                    const installer::SigningKey* key) {
  platform::UniqueFd in(::open(package.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!in.valid() || ::fstat(in.get(), &st) != 0) {
    Complain("cannot read package " + package);
    return kExitCannotRead;
  }
  // A file too short to hold the length field is rejected before any temp file is created.
  if (st.st_size <
      installer::kLengthFieldOffset + static_cast<off_t>(installer::kLengthFieldSize)) {
    Complain("package shorter than its header: " + package);
    return kExitBadManifest;
  }
  platform::UniqueFd out(
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777));
  if (!out.valid()) {
    Complain("cannot write " + temp);
    return kExitCannotWrite;
  }
  // The meter counts the whole package as one entry, with the file size as its byte total.
  ProgressMeter progress(stderr, ProgressMeter::StderrIsTerminal(), "seal ", 1, st.st_size);
  installer::SealHasher hasher;
  std::vector<unsigned char> piece(kPiece);
  uint64_t offset = 0;
  for (;;) {
    platform::IoResult got = platform::ReadAll(in.get(), piece.data(), piece.size());
    if (!got.ok()) {
      Complain("cannot read package " + package);
      return kExitCannotRead;
    }
    // A read of zero bytes means end of file; ReadAll otherwise fills the piece except at the end.
    if (got.done == 0) break;
    // Bytes from 1989 on go to the digests.
    if (offset + got.done > static_cast<uint64_t>(installer::kSealedStart)) {
      // skip is the part of this piece lying before kSealedStart. If a piece begins 10 bytes
      // before it, those 10 bytes are copied but not hashed. Once offset reaches kSealedStart,
      // whole pieces are hashed.
      const size_t skip = offset >= static_cast<uint64_t>(installer::kSealedStart)
                              ? 0
                              : static_cast<size_t>(installer::kSealedStart - offset);
      hasher.Add(piece.data() + skip, got.done - skip);
    }
    // Every byte is copied, including the head that the seal later overwrites.
    if (!platform::WriteAll(out.get(), piece.data(), got.done).ok()) {
      Complain("cannot write " + temp);
      return kExitCannotWrite;
    }
    offset += got.done;
    progress.Update(0, static_cast<int64_t>(offset));
  }
  progress.Update(1, static_cast<int64_t>(offset));
  progress.Finish();
  std::string seal;
  // hasher.ok() covers failures in any earlier Add. key is null when no --key was given.
  if (!hasher.ok() || !installer::MakeSeal(hasher.Finish(), key, &seal)) {
    Complain("cannot form the seal (crypto library failed)");
    return kExitCannotWrite;
  }
  // The seal goes over the start of the copy only after all digests are taken. The fsync comes
  // before close so the data is on disk before RunSeal renames the temp file.
  if (::pwrite(out.get(), seal.data(), seal.size(), 0) != static_cast<ssize_t>(seal.size()) ||
      ::fsync(out.get()) != 0 || ::close(out.Release()) != 0) {
    Complain("cannot write " + temp);
    return kExitCannotWrite;
  }
  return kExitOk;
}

}  // namespace

int RunKeygen(const std::vector<std::string>& args) {
  // Exactly one NAME is accepted. An empty name or one starting with '-' is rejected as an option.
  if (args.empty()) return UsageError("keygen", "the key's NAME is missing");
  if (args[0].empty() || args[0][0] == '-')
    return UsageError("keygen", "unknown option '" + args[0] + "'");
  if (args.size() > 1) return UsageError("keygen", "unexpected argument '" + args[1] + "'");
  std::string problem;
  std::optional<installer::SigningKey> key = installer::SigningKey::Generate(&problem);
  std::string privatePem, publicPem;
  if (!key || !key->PrivatePem(&privatePem) || !key->PublicPem(&publicPem)) {
    // Generate or the PEM calls may fail without setting problem, hence the fallback text.
    Complain(problem.empty() ? "cannot make a key" : problem);
    return kExitCannotWrite;
  }
  const std::string privatePath = args[0] + ".pem", publicPath = args[0] + ".pub";
  // The private key is written first, with owner-only permission.
  if (!WriteNewFile(privatePath, privatePem, 0600)) return kExitCannotWrite;
  if (!WriteNewFile(publicPath, publicPem, 0644)) {
    ::unlink(privatePath.c_str());  // half a pair is no use
    return kExitCannotWrite;
  }
  const installer::KeyId& id = key->id();
  std::printf("wrote %s (private, keep it safe) and %s (public), key id %s\n", privatePath.c_str(),
              publicPath.c_str(), Hex(id.data(), id.size()).c_str());
  return kExitOk;
}

int RunSeal(const std::vector<std::string>& args) {
  std::string package, keyPath;
  // --key takes the next argument. A lone "-" is treated as the package name, because only dashed
  // words longer than one character count as options.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--key") {
      if (i + 1 >= args.size()) return UsageError("seal", "--key needs a private key file");
      keyPath = args[++i];
    } else if (arg.starts_with('-') && arg.size() > 1) {
      return UsageError("seal", "unknown option '" + arg + "'");
    } else if (package.empty()) {
      package = arg;
    } else {
      return UsageError("seal", "unexpected argument '" + arg + "' (one package at a time)");
    }
  }
  if (package.empty()) return UsageError("seal", "the package ZK is missing");
  std::optional<installer::SigningKey> key;
  if (!keyPath.empty()) {
    std::string problem;
    key = installer::SigningKey::LoadPem(keyPath, &problem);
    if (!key) {
      Complain(problem);
      return kExitCannotRead;
    }
  }
  // A whole new file renamed over the old one: a reader sees the old package or the sealed one.
  const std::string temp = package + ".zkpack-tmp";
  int code = WriteSealedCopy(package, temp, key ? &*key : nullptr);
  // The rename happens only after a complete sealed copy. On any failure the temp file is removed
  // and the original package stays as it was.
  if (code == kExitOk && ::rename(temp.c_str(), package.c_str()) != 0) {
    Complain("cannot replace " + package);
    code = kExitCannotWrite;
  }
  if (code != kExitOk) {
    ::unlink(temp.c_str());
    return code;
  }
  std::printf("sealed %s%s\n", package.c_str(),
              key ? (" signed by key " + Hex(key->id().data(), key->id().size())).c_str() : "");
  return kExitOk;
}

installer::SealReport CheckSeal(const std::string& path, const installer::TrustSet& trust) {
  // Unusable trusted keys are reported, but the check still runs with the rest.
  for (const auto& problem : trust.problems) Complain("trusted key unusable: " + problem);
  platform::DeviceFile package;
  // If the file cannot be opened, a default SealReport is returned and no progress is shown.
  if (package.OpenHostFile(path, platform::FileOpen::kRead) != platform::FsError::kOk) return {};
  // The byte total is unknown until the verifier reports it, so it starts at 0 and each callback
  // sets it.
  ProgressMeter progress(stderr, ProgressMeter::StderrIsTerminal(), "check", 1, 0);
  installer::SealReport report =
      installer::VerifyPackageSeal(package, trust, [&progress](uint64_t done, uint64_t total) {
        progress.SetTotals(1, static_cast<int64_t>(total));
        // The single entry counts as done only once done equals total.
        progress.Update(done == total ? 1 : 0, static_cast<int64_t>(done));
      });
  progress.Finish();
  return report;
}

// sumsFollow says whether the caller lists word-sum mismatches afterwards. It matters only for a
// digest failure in the data area.
void PrintSealReport(const installer::SealReport& report, const installer::TrustSet& trust,
                     bool sumsFollow) {
  using installer::SealVerdict;
  const auto& seal = report.seal;
  const std::string keyId = Hex(seal.keyId.data(), seal.keyId.size());
  switch (report.verdict) {
    case SealVerdict::kUnsealed:
      std::printf("seal: none (the word sums are the only check)\n");
      return;
    case SealVerdict::kGood:
      // The digest is 32 bytes, printed as 64 hex characters.
      std::printf("seal: good, digest %s", Hex(seal.digests.digest.data(), 32).c_str());
      if (!seal.isSigned()) {
        std::printf(", not signed\n");
      } else if (report.signatureChecked) {
        std::printf(", signed by key %s (trusted)\n", keyId.c_str());
      } else {
        std::printf(", signed by key %s (not checked: no --trust)\n", keyId.c_str());
      }
      return;
    case SealVerdict::kKeyNotTrusted:
      std::printf("BAD  seal: signed by key %s, which is not among the %zu trusted\n",
                  keyId.c_str(), trust.keys.size());
      return;
    case SealVerdict::kLengthWrong:
      std::printf("BAD  seal: length wrong: %llu bytes from offset 1989 sealed, %llu found\n",
                  static_cast<unsigned long long>(seal.digests.sealedLength),
                  static_cast<unsigned long long>(report.actualLength));
      return;
    case SealVerdict::kDigestWrong:
      std::printf(
          "BAD  seal: digest wrong: the damage lies in %s%s\n",
          report.headDamaged ? "the length field or the manifest (its entries cannot be trusted)"
                             : "the data area",
          !report.headDamaged && sumsFollow ? " (entries whose word sum differs follow)" : "");
      return;
    default:
      // Any other verdict prints the installer's own text for it.
      std::printf("BAD  seal: %s\n", installer::VerdictText(report.verdict));
      return;
  }
}

int CheckBeforeInstall(const std::string& path, const installer::TrustSet& trust) {
  // Output appears only when the installer would refuse the package. No word sums follow here,
  // hence false, and the refusal is also shown through the installer's message.
  const installer::SealReport report = CheckSeal(path, trust);
  if (!installer::Refuses(report)) return kExitOk;
  PrintSealReport(report, trust, false);
  installer::ShowMessage(installer::RefusalMessage(report));
  return kExitSealFailed;
}

}  // namespace zkpack
