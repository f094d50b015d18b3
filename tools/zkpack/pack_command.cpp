// pack_command.cpp - zkpack pack: fill LEN, OFFSET, HJY and TOTAL from a payload folder and
// write the package; or make the manifest from a folder tree first.
//
// Payload files are found the way the device finds them: the entry's mapped FILE_PATH resolved
// below the payload folder, ignoring case and never leaving the folder. A tree's files are found
// by their own path below the tree.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "installer/package_format.h"
#include "installer/package_seal.h"
#include "installer/word_sum.h"
#include "installer/xml/xml_document.h"
#include "platform/core/fd_io.h"
#include "platform/core/host_env.h"
#include "platform/core/host_file.h"
#include "platform/core/text.h"
#include "platform/core/unique_fd.h"
#include "platform/fs/device_file.h"
#include "platform/fs/device_path.h"
#include "platform/fs/fs_error.h"
#include "tools/zkpack/manifest_editor.h"
#include "tools/zkpack/manifest_entries.h"
#include "tools/zkpack/manifest_lint.h"
#include "tools/zkpack/progress_meter.h"
#include "tools/zkpack/tree_manifest.h"
#include "tools/zkpack/zkpack.h"
#include "tools/zkpack/zkpack_usage.h"

namespace zkpack {
namespace {

// Pieces of 64 KiB bound the buffers used to read payload files and to lower bytes.
constexpr size_t kPiece = 64 * 1024;

// seal is on unless --no-seal is given; strict turns lint warnings into errors.
struct Options {
  std::string manifest, payload, output, manifestOut, key;
  TreeOptions tree;
  bool seal = true;
  bool strict = false;
};

// At most nine digits are allowed, so any count fits an int32: 999999999 is below 2147483647.
bool IsCount(const std::string& text) {
  return !text.empty() && text.size() <= 9 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// The problem with the folder options, or nothing.
std::optional<std::string> SourceProblem(const Options& options) {
  const TreeOptions& tree = options.tree;
  // Either --tree or --to selects tree mode. Tree mode then needs both, and it refuses --manifest
  // and --payload.
  if (!tree.tree.empty() || !tree.to.empty()) {
    if (!options.manifest.empty() || !options.payload.empty())
      return std::string("--tree makes the manifest: it cannot go with --manifest or --payload");
    if (tree.tree.empty()) return std::string("--tree DIR is missing");
    if (tree.to.empty()) return std::string("--to DEVICE_FOLDER is missing");
    if (auto problem = ToFolderProblem(tree.to)) return problem;
    // A --to made only of backslashes names the device root itself, which --delete-first must not
    // remove.
    if (tree.deleteFirst && tree.to.find_first_not_of('\\') == std::string::npos)
      return std::string("--delete-first would remove the whole device: give a folder in --to");
    if (!tree.total.empty() && tree.total != "auto" && !IsCount(tree.total))
      return "--total " + tree.total + ": auto or a count";
    return std::nullopt;
  }
  // Outside tree mode these tree-only options are refused rather than ignored.
  if (tree.deleteFirst || !tree.total.empty())
    return std::string("--delete-first and --total go with --tree");
  if (options.manifest.empty()) return std::string("--manifest M.xml (or --tree DIR) is missing");
  if (options.payload.empty()) return std::string("--payload DIR is missing");
  return std::nullopt;
}

// The problem with the command line, or nothing when every option has its value.
std::optional<std::string> ParseOptions(const std::vector<std::string>& args, Options* options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Flag options take no value. Each sets its bool to true, except --no-seal, which sets seal to
    // false.
    bool* flag = a == "--no-seal"        ? &options->seal
                 : a == "--strict"       ? &options->strict
                 : a == "--delete-first" ? &options->tree.deleteFirst
                                         : nullptr;
    if (flag != nullptr) {
      *flag = a != "--no-seal";
      continue;
    }
    // Value options take the next argument; giving one twice keeps the last value.
    std::string* value = a == "--manifest"                ? &options->manifest
                         : a == "--payload"               ? &options->payload
                         : (a == "-o" || a == "--output") ? &options->output
                         : a == "--manifest-out"          ? &options->manifestOut
                         : a == "--key"                   ? &options->key
                         : a == "--tree"                  ? &options->tree.tree
                         : a == "--to"                    ? &options->tree.to
                         : a == "--total"                 ? &options->tree.total
                                                          : nullptr;
    // A leftover word is an unknown option if it starts with "-", and an unexpected argument
    // otherwise, since pack takes no positional arguments.
    if (value == nullptr)
      return (a.starts_with('-') ? "unknown option '" : "unexpected argument '") + a + "'";
    if (i + 1 >= args.size()) return a + " needs a value";
    *value = args[++i];
  }
  // These checks run after the loop, in this order: sources, then output, then --key against
  // --no-seal.
  if (auto problem = SourceProblem(*options)) return problem;
  if (options->output.empty()) return std::string("-o ZK is missing");
  if (!options->seal && !options->key.empty())
    return std::string("--key signs the seal: it cannot go with --no-seal");
  return std::nullopt;
}

std::string Hex(uint32_t value) {
  char buffer[16];
  // Prints upper-case hex without leading zeros, so 255 gives "FF"; eight digits fit in the
  // buffer.
  std::snprintf(buffer, sizeof buffer, "%X", value);
  return buffer;
}

// offset and length place a file's bytes in the data area, counted from the area's start.
struct Payload {
  std::string devicePath;  // below the payload folder
  int32_t offset = 0;
  int32_t length = 0;
};

// Every byte goes to fd_ through Put, which also feeds the seal hasher, so the file content and
// the digest see the same bytes.
class Writer {
 public:
  // Feeds the bytes from offset 1989 on to `hasher`, when given, for the seal.
  Writer(int fd, installer::SealHasher* hasher) : fd_(fd), hasher_(hasher) {}
  bool Put(const void* data, size_t size) {
    // Only bytes at or past kSealedStart are hashed. If 60 bytes were already written and the
    // sealed start were 100, a 64-byte Put would hash its last 24 bytes. Once written_ passes the
    // start, skip is 0.
    if (hasher_ != nullptr && written_ + size > static_cast<uint64_t>(installer::kSealedStart)) {
      const uint64_t skip = written_ >= static_cast<uint64_t>(installer::kSealedStart)
                                ? 0
                                : installer::kSealedStart - written_;
      hasher_->Add(static_cast<const unsigned char*>(data) + skip, size - skip);
    }
    // written_ counts every byte offered, which is where the next Put starts in the file.
    written_ += size;
    return platform::WriteAll(fd_, data, size).ok();
  }
  // Stores `size` bytes lowered by 688, as the package keeps every byte.
  bool PutLowered(const unsigned char* data, size_t size) {
    while (size > 0) {
      size_t n = std::min(size, kPiece);
      // Copying into scratch_ keeps the caller's bytes unchanged while LowerBytes works in place.
      scratch_.assign(data, data + n);
      installer::LowerBytes(scratch_.data(), n);
      if (!Put(scratch_.data(), n)) return false;
      data += n;
      size -= n;
    }
    return true;
  }

 private:
  int fd_;
  installer::SealHasher* hasher_;
  uint64_t written_ = 0;
  std::vector<unsigned char> scratch_;
};

// What sizing the payload found: each file's place in the data area, and the attribute values
// that the manifest gets for it.
struct PackPlan {
  // The edits are keyed by element in a std::map, so EditManifest can walk them from the highest
  // ElementPos down.
  std::map<installer::ElementPos, std::vector<std::pair<std::u16string, std::u16string>>> edits;
  std::vector<Payload> payloads;
  // This is the sum of all lengths so far, and so also the offset of the next file.
  int64_t dataSize = 0;
};

int LoadManifest(const std::string& path, installer::XmlDocument* document) {
  std::string bytes;
  // A read problem and a malformed manifest get different exit codes.
  if (auto problem = platform::ReadHostFile(path, &bytes)) {
    Complain("cannot read manifest " + *problem);
    return kExitCannotRead;
  }
  if (!document->LoadBytes(bytes, false)) {
    Complain("manifest not well formed: " + platform::Utf16ToUtf8(document->ResultText()));
    return kExitBadManifest;
  }
  return kExitOk;
}

// Where a payload file was looked for on the host, and why it cannot be read, for a message.
std::string PayloadProblem(const std::string& devicePath, platform::FsError opened) {
  platform::ResolvedPath where;
  const platform::FsError resolved = platform::ResolvePath(devicePath, &where);
  std::string host = where.hostPath;
  // When resolution stopped early, the message shows the device path under DeviceRoot with
  // backslashes turned into slashes: "\a\b.bin" under "/p" gives "/p/a/b.bin".
  if (host.empty()) {  // stopped at a folder on the way: the host path as it was looked for
    host = platform::DeviceRoot().value_or("");
    for (char c : devicePath) host += c == '\\' ? '/' : c;
  }
  if (resolved == platform::FsError::kOk && where.exists && S_ISDIR(where.st.st_mode))
    return host + ": a folder, not a file";
  // The resolver's error is preferred; the open error is used only when the path resolved.
  const platform::FsError cause = resolved != platform::FsError::kOk ? resolved : opened;
  return host + ": " + platform::FsErrorText(cause);
}

bool IsMissing(platform::FsError error) {
  return error == platform::FsError::kFileNotFound || error == platform::FsError::kPathNotFound;
}

// Reads every payload file once for its length and sum, and lays the files out one after the
// other in the data area.
// `sources`, when given, names each entry's file below the device root instead of its target.
int SizePayloads(const ManifestWalk& walk, const std::vector<std::string>* sources,
                 PackPlan* plan) {
  // Sizes are learnt while summing, so this pass counts entries only.
  ProgressMeter progress(stderr, ProgressMeter::StderrIsTerminal(), "sum  ",
                         static_cast<int64_t>(walk.entries.size()), 0);
  int64_t entriesSummed = 0;
  for (const auto& entry : walk.entries) {
    // index is taken before entriesSummed is increased, so sources lines up with walk.entries one
    // for one. RunPack checks that the sizes match.
    const size_t index = static_cast<size_t>(entriesSummed);
    progress.Update(entriesSummed++, plan->dataSize);
    // Skipped files are sized too, so they get LEN, OFFSET and HJY like installed files.
    if (!TakesContent(entry.action) && entry.action != installer::EntryAction::kSkipFile) continue;
    const std::string devicePath =
        sources != nullptr ? (*sources)[index] : platform::Utf16ToUtf8(entry.targetPath);
    platform::DeviceFile file;
    installer::WordSum sum;
    int64_t length = 0;
    const platform::FsError opened = file.Open(devicePath, platform::FileOpen::kRead);
    // Each file is read whole exactly once, and its length and word sum come from that same pass.
    if (opened == platform::FsError::kOk) {
      std::vector<unsigned char> piece(kPiece);
      for (;;) {
        auto got = file.Read(piece.data(), piece.size());
        if (!got.ok()) {
          progress.ClearLine();
          Complain("cannot read payload file " + file.hostPath() + ": " +
                   platform::FsErrorText(got.error));
          return kExitCannotRead;
        }
        if (got.value == 0) break;
        sum.Add(piece.data(), got.value);
        length += static_cast<int64_t>(got.value);
        progress.Update(entriesSummed - 1, plan->dataSize + length);
      }
    } else if (TakesContent(entry.action)) {
      // Named by the host path it was looked for at, not glued onto the device path.
      progress.ClearLine();
      Complain(std::string(IsMissing(opened) ? "payload file missing for "
                                             : "cannot read payload file for ") +
               platform::Utf16ToUtf8(entry.filePath) + ": " + PayloadProblem(devicePath, opened));
      return kExitCannotRead;
    }
    // A skipped entry whose file would not open arrives here with length 0. The check runs before
    // layout, so neither LEN nor OFFSET can pass int32.
    if (length > std::numeric_limits<int32_t>::max() ||
        plan->dataSize > std::numeric_limits<int32_t>::max()) {
      Complain("package data beyond 2 GiB: LEN and OFFSET are 32-bit numbers");
      return kExitCannotWrite;
    }
    // Files follow one another: lengths 10 and 5 give OFFSET 0 and 10, and a dataSize of 15.
    Payload payload{devicePath, static_cast<int32_t>(plan->dataSize), static_cast<int32_t>(length)};
    plan->edits[entry.pos] = {{u"LEN", platform::Utf8ToUtf16(std::to_string(payload.length))},
                              {u"OFFSET", platform::Utf8ToUtf16(std::to_string(payload.offset))},
                              {u"HJY", platform::Utf8ToUtf16(Hex(sum.value()))}};
    // An empty file still gets LEN 0 and an OFFSET, but adds nothing to write.
    if (length > 0) plan->payloads.push_back(payload);
    plan->dataSize += length;
  }
  progress.Update(entriesSummed, plan->dataSize);
  progress.Finish();
  // TOTAL is set to the count of all walked entries, not only the ones with content.
  if (walk.totalPos != 0) {
    plan->edits[walk.totalPos] = {
        {u"TOTAL", platform::Utf8ToUtf16(std::to_string(walk.entries.size()))}};
  }
  return kExitOk;
}

// The manifest text with the planned attribute values, as the package stores it.
int EditManifest(const installer::XmlDocument& document, const PackPlan& plan,
                 std::string* manifest) {
  // Edit from the last start tag to the first, so that earlier offsets stay put.
  std::u16string text = document.DocumentText();
  // Reverse map order edits later tags first, so the start recorded for an earlier tag still
  // points at its "<". Within one tag, each SetTagAttribute call scans again from the tag's start,
  // so LEN, OFFSET and HJY can be set one after another.
  for (auto it = plan.edits.rbegin(); it != plan.edits.rend(); ++it) {
    const size_t start = static_cast<size_t>(document.Record(it->first).start);
    for (const auto& [name, value] : it->second) SetTagAttribute(text, start, name, value);
  }
  *manifest = platform::Utf16ToUtf8(text);
  // The limit applies to the UTF-8 bytes the package stores, not to UTF-16 units.
  if (manifest->size() > installer::kMaxManifestLength) {
    Complain("manifest of " + std::to_string(manifest->size()) + " bytes is above 1000000");
    return kExitBadManifest;
  }
  // The manifest, the gap after it and the data together must fit in an int32.
  if (static_cast<int64_t>(manifest->size()) + installer::kDataAreaGap + plan.dataSize >
      std::numeric_limits<int32_t>::max()) {
    Complain("package beyond 2 GiB: offsets are 32-bit numbers");
    return kExitCannotWrite;
  }
  return kExitOk;
}

// Header, manifest and data area, every byte lowered; then the seal over the header's start
// when `hasher` is given.
bool WritePackageBytes(int fd, const std::string& manifest, const std::vector<Payload>& payloads,
                       int64_t dataSize, installer::SealHasher* hasher,
                       const installer::SigningKey* key) {
  Writer writer(fd, hasher);
  // The header is built from the manifest length alone. When sealing, its start is overwritten by
  // the seal at the end.
  const std::string header =
      installer::PlainHeaderBytes(static_cast<uint32_t>(manifest.size()), '\0');
  const std::string trailer = installer::PlainGapAfterManifest('\0');
  auto putLowered = [&](const std::string& plain) {
    return writer.PutLowered(reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
  };
  // The header, the manifest and the gap after it go first, in that order and all lowered; the
  // payload data follows.
  bool ok = putLowered(header) && putLowered(manifest) && putLowered(trailer);
  std::vector<unsigned char> piece(kPiece);
  ProgressMeter progress(stderr, ProgressMeter::StderrIsTerminal(), "write",
                         static_cast<int64_t>(payloads.size()), dataSize);
  int64_t written = 0;
  for (size_t k = 0; ok && k < payloads.size(); ++k) {
    progress.Update(static_cast<int64_t>(k), written);
    platform::DeviceFile file;
    // Payload files are opened again by device path, resolved below the folder that
    // ConfigureDeviceRoot set.
    ok = file.Open(payloads[k].devicePath, platform::FileOpen::kRead) == platform::FsError::kOk;
    for (int64_t done = 0; ok && done < payloads[k].length;) {
      size_t want = static_cast<size_t>(std::min<int64_t>(kPiece, payloads[k].length - done));
      auto got = file.Read(piece.data(), want);
      // A short read means the file shrank since sizing, which fails the whole write rather than
      // leaving a hole in the data.
      ok = got.ok() && got.value == want && writer.PutLowered(piece.data(), want);
      done += static_cast<int64_t>(want);
      written += static_cast<int64_t>(want);
      progress.Update(static_cast<int64_t>(k), written);
    }
  }
  if (ok) progress.Update(static_cast<int64_t>(payloads.size()), written);
  progress.Finish();
  // The digest is finished only after every byte is written, and then the seal is placed at offset
  // 0 with pwrite. key is null for an unsigned seal.
  if (ok && hasher != nullptr) {
    std::string seal;
    ok = hasher->ok() && installer::MakeSeal(hasher->Finish(), key, &seal) &&
         ::pwrite(fd, seal.data(), seal.size(), 0) == static_cast<ssize_t>(seal.size());
  }
  return ok;
}

// Written beside the output and renamed over it, so a failed pack leaves the old package.
int WritePackage(const std::string& output, const std::string& manifest,
                 const std::vector<Payload>& payloads, int64_t dataSize, bool seal,
                 const installer::SigningKey* key) {
  // The temporary file sits beside the output, so the final rename stays within one folder.
  const std::string temp = output + ".zkpack-tmp";
  struct stat existing {};
  // A folder at the output path is refused up front instead of failing at the rename.
  if (::stat(output.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
    Complain("cannot write " + output + ": a folder, not a file");
    return kExitCannotWrite;
  }
  platform::UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!out.valid()) {
    Complain("cannot write " + platform::HostPathProblem(temp, errno));
    return kExitCannotWrite;
  }
  installer::SealHasher hasher;
  // On a failed write the partial temporary file is removed, so any old output stays untouched.
  if (!WritePackageBytes(out.get(), manifest, payloads, dataSize, seal ? &hasher : nullptr, key)) {
    ::unlink(temp.c_str());
    Complain("cannot write " + output + " (no space, or a payload file changed while packing)");
    return kExitCannotWrite;
  }
  // close is checked because a deferred write error can show up there. errno is saved before
  // unlink can change it.
  if (::close(out.Release()) != 0 || ::rename(temp.c_str(), output.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    Complain("cannot write " + platform::HostPathProblem(output, error));
    return kExitCannotWrite;
  }
  return kExitOk;
}

}  // namespace

int RunPack(const std::vector<std::string>& args) {
  Options options;
  // All options are checked before anything is read.
  if (auto problem = ParseOptions(args, &options)) return UsageError("pack", *problem);
  std::optional<installer::SigningKey> key;
  if (!options.key.empty()) {
    std::string problem;
    // The key is loaded before any folder is looked at, so a bad key fails early.
    key = installer::SigningKey::LoadPem(options.key, &problem);
    if (!key) {
      Complain(problem);
      return kExitCannotRead;
    }
  }
  const bool fromTree = !options.tree.tree.empty();
  const std::string& folder = fromTree ? options.tree.tree : options.payload;
  const char* folderName = fromTree ? "tree folder" : "payload folder";
  // Payload files resolve below the payload folder as device paths do below the device root.
  struct stat payloadStat {};
  // The folder must exist and be a folder; both failures are reported as missing, with
  // kExitCannotRead.
  if (::stat(folder.c_str(), &payloadStat) != 0) {
    Complain(std::string(folderName) + " missing: " + platform::HostPathProblem(folder, errno));
    return kExitCannotRead;
  }
  if (!S_ISDIR(payloadStat.st_mode)) {
    Complain(std::string(folderName) + " missing: " + folder + ": a file, not a folder");
    return kExitCannotRead;
  }

  installer::XmlDocument document;
  TreeManifest made;
  if (fromTree) {
    made = BuildTreeManifest(options.tree);
    // All of them at once, before anything is written.
    for (const std::string& refused : made.refused) Complain("refused: " + refused);
    // Every refused name has already been printed, and one summary follows; nothing has been
    // written yet.
    if (!made.refused.empty()) {
      Complain(std::to_string(made.refused.size()) +
               " names in the tree the device would refuse; nothing written");
      return kExitBadManifest;
    }
    if (!document.LoadBytes(made.text, false)) {
      Complain("manifest not well formed: " + platform::Utf16ToUtf8(document.ResultText()));
      return kExitBadManifest;
    }
  } else if (int code = LoadManifest(options.manifest, &document); code != kExitOk) {
    return code;
  }
  // The same walk feeds lint, sizing and TOTAL, so all three agree on the entries.
  const ManifestWalk walk = CollectEntries(document);
  const LintReport lint = LintManifest(document, walk);
  for (const std::string& warning : lint.warnings)
    Complain((options.strict ? "error: " : "warning: ") + warning);
  for (const std::string& error : lint.errors) Complain("error: " + error);
  // With --strict the warnings were already printed as errors; the extra line says why nothing was
  // written.
  if (!lint.errors.empty() || (options.strict && !lint.warnings.empty())) {
    if (options.strict && !lint.warnings.empty())
      Complain("--strict: " + std::to_string(lint.warnings.size()) +
               " warnings are errors; nothing written");
    return kExitBadManifest;
  }
  // Sizing indexes made.sources by entry position, so the two counts must match.
  if (fromTree && made.sources.size() != walk.entries.size()) {
    Complain("the manifest made from the tree does not read back entry for entry");
    return kExitBadManifest;
  }
  // This must come before SizePayloads, because device paths there resolve below this folder.
  platform::ConfigureDeviceRoot(folder);

  PackPlan plan;
  if (int code = SizePayloads(walk, fromTree ? &made.sources : nullptr, &plan); code != kExitOk)
    return code;
  std::string manifest;
  if (int code = EditManifest(document, plan, &manifest); code != kExitOk) return code;
  // --manifest-out gets the filled-in manifest before the package is written, and a failure here
  // stops the pack.
  if (!options.manifestOut.empty()) {
    if (auto problem = platform::WriteHostFile(options.manifestOut, manifest)) {
      Complain("cannot write " + *problem);
      return kExitCannotWrite;
    }
  }
  // A null key gives a seal without a signature; with --no-seal, no hasher is passed at all.
  if (int code = WritePackage(options.output, manifest, plan.payloads, plan.dataSize, options.seal,
                              key ? &*key : nullptr);
      code != kExitOk)
    return code;
  std::printf("packed %zu entries, %lld data bytes, manifest %zu bytes into %s, %s\n",
              walk.entries.size(), static_cast<long long>(plan.dataSize), manifest.size(),
              options.output.c_str(),
              !options.seal ? "not sealed"
              : key         ? "sealed and signed"
                            : "sealed");
  return kExitOk;
}

}  // namespace zkpack
