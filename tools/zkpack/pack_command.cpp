// pack_command.cpp - zkpack pack: fill LEN, OFFSET, HJY and TOTAL from a payload folder and
// write the package.
//
// Payload files are found the way the device finds them: the entry's mapped FILE_PATH resolved
// below the payload folder, ignoring case and never leaving the folder.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <vector>

#include "installer/package_format.h"
#include "installer/word_sum.h"
#include "installer/xml/xml_document.h"
#include "platform/core/text.h"
#include "platform/core/unique_fd.h"
#include "platform/fs/device_file.h"
#include "tools/zkpack/manifest_editor.h"
#include "tools/zkpack/manifest_entries.h"
#include "tools/zkpack/zkpack.h"

namespace zkpack {
namespace {

constexpr size_t kPiece = 64 * 1024;

struct Options {
  std::string manifest, payload, output, manifestOut;
};

bool ParseOptions(const std::vector<std::string>& args, Options* options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i + 1 >= args.size()) return false;
    if (a == "--manifest") {
      options->manifest = args[++i];
    } else if (a == "--payload") {
      options->payload = args[++i];
    } else if (a == "-o" || a == "--output") {
      options->output = args[++i];
    } else if (a == "--manifest-out") {
      options->manifestOut = args[++i];
    } else {
      return false;
    }
  }
  return !options->manifest.empty() && !options->payload.empty() && !options->output.empty();
}

std::string Hex(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%X", value);
  return buffer;
}

struct Payload {
  std::string devicePath;  // below the payload folder
  int32_t offset = 0;
  int32_t length = 0;
};

class Writer {
 public:
  explicit Writer(int fd) : fd_(fd) {}
  bool Put(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
      ssize_t n = ::write(fd_, bytes, size);
      if (n <= 0) return false;
      bytes += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  // Stores `size` bytes lowered by 688, as the package keeps every byte.
  bool PutLowered(const unsigned char* data, size_t size) {
    while (size > 0) {
      size_t n = std::min(size, kPiece);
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
  std::vector<unsigned char> scratch_;
};

}  // namespace

int RunPack(const std::vector<std::string>& args) {
  Options options;
  if (!ParseOptions(args, &options)) {
    Complain("usage: zkpack pack --manifest M.xml --payload DIR -o ZK [--manifest-out FILE]");
    return kExitUsage;
  }
  std::ifstream in(options.manifest, std::ios::binary);
  if (!in) {
    Complain("cannot read manifest " + options.manifest);
    return kExitCannotRead;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  installer::XmlDocument document;
  if (!document.LoadBytes(bytes, false)) {
    Complain("manifest not well formed: " + platform::Utf16ToUtf8(document.ResultText()));
    return kExitBadManifest;
  }
  ManifestWalk walk = CollectEntries(document);
  const std::vector<ManifestEntry>& entries = walk.entries;

  // Payload files resolve below the payload folder as device paths do below the device root.
  struct stat payloadStat {};
  if (::stat(options.payload.c_str(), &payloadStat) != 0 || !S_ISDIR(payloadStat.st_mode)) {
    Complain("payload folder missing: " + options.payload);
    return kExitCannotRead;
  }
  ::setenv("KIT_DEVICE_ROOT", options.payload.c_str(), 1);

  std::map<installer::ElementPos, std::vector<std::pair<std::u16string, std::u16string>>> edits;
  std::vector<Payload> payloads;
  int64_t dataSize = 0;
  for (const auto& entry : entries) {
    if (!TakesContent(entry.action) && entry.action != installer::EntryAction::kSkipFile) continue;
    const std::string devicePath = platform::Utf16ToUtf8(entry.targetPath);
    platform::DeviceFile file;
    installer::WordSum sum;
    int64_t length = 0;
    if (file.Open(devicePath, platform::FileOpen::kRead) == platform::FsError::kOk) {
      std::vector<unsigned char> piece(kPiece);
      for (;;) {
        auto got = file.Read(piece.data(), piece.size());
        if (!got.ok()) {
          Complain("cannot read payload file " + file.hostPath());
          return kExitCannotRead;
        }
        if (got.value == 0) break;
        sum.Add(piece.data(), got.value);
        length += static_cast<int64_t>(got.value);
      }
    } else if (TakesContent(entry.action)) {
      Complain("payload file missing for " + platform::Utf16ToUtf8(entry.filePath) + " (" +
               options.payload + devicePath + ")");
      return kExitCannotRead;
    }
    if (length > std::numeric_limits<int32_t>::max() ||
        dataSize > std::numeric_limits<int32_t>::max()) {
      Complain("package data beyond 2 GiB: LEN and OFFSET are 32-bit numbers");
      return kExitCannotWrite;
    }
    Payload payload{devicePath, static_cast<int32_t>(dataSize), static_cast<int32_t>(length)};
    edits[entry.pos] = {{u"LEN", platform::Utf8ToUtf16(std::to_string(payload.length))},
                        {u"OFFSET", platform::Utf8ToUtf16(std::to_string(payload.offset))},
                        {u"HJY", platform::Utf8ToUtf16(Hex(sum.value()))}};
    if (length > 0) payloads.push_back(payload);
    dataSize += length;
  }
  if (walk.totalPos != 0) {
    edits[walk.totalPos] = {{u"TOTAL", platform::Utf8ToUtf16(std::to_string(entries.size()))}};
  }

  // Edit from the last start tag to the first, so that earlier offsets stay put.
  std::u16string text = document.DocumentText();
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    const size_t start = static_cast<size_t>(document.Record(it->first).start);
    for (const auto& [name, value] : it->second) SetTagAttribute(text, start, name, value);
  }
  std::string manifest = platform::Utf16ToUtf8(text);
  if (manifest.size() > installer::kMaxManifestLength) {
    Complain("manifest of " + std::to_string(manifest.size()) + " bytes is above 1000000");
    return kExitBadManifest;
  }
  if (static_cast<int64_t>(manifest.size()) + installer::kDataAreaGap + dataSize >
      std::numeric_limits<int32_t>::max()) {
    Complain("package beyond 2 GiB: offsets are 32-bit numbers");
    return kExitCannotWrite;
  }
  if (!options.manifestOut.empty()) {
    std::ofstream out(options.manifestOut, std::ios::binary);
    if (!(out << manifest)) {
      Complain("cannot write " + options.manifestOut);
      return kExitCannotWrite;
    }
  }

  // Written beside the output and renamed over it, so a failed pack leaves the old package.
  const std::string temp = options.output + ".zkpack-tmp";
  platform::UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!out.valid()) {
    Complain("cannot write " + options.output);
    return kExitCannotWrite;
  }
  Writer writer(out.get());
  const std::string header =
      installer::PlainHeaderBytes(static_cast<uint32_t>(manifest.size()), '\0');
  const std::string trailer = installer::PlainGapAfterManifest('\0');
  auto putLowered = [&](const std::string& plain) {
    return writer.PutLowered(reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
  };
  bool ok = putLowered(header) && putLowered(manifest) && putLowered(trailer);
  std::vector<unsigned char> piece(kPiece);
  for (size_t k = 0; ok && k < payloads.size(); ++k) {
    platform::DeviceFile file;
    ok = file.Open(payloads[k].devicePath, platform::FileOpen::kRead) == platform::FsError::kOk;
    for (int64_t done = 0; ok && done < payloads[k].length;) {
      size_t want = static_cast<size_t>(std::min<int64_t>(kPiece, payloads[k].length - done));
      auto got = file.Read(piece.data(), want);
      ok = got.ok() && got.value == want && writer.PutLowered(piece.data(), want);
      done += static_cast<int64_t>(want);
    }
  }
  if (!ok || ::close(out.Release()) != 0 || ::rename(temp.c_str(), options.output.c_str()) != 0) {
    ::unlink(temp.c_str());
    Complain("cannot write " + options.output + " (or a payload file changed while packing)");
    return kExitCannotWrite;
  }
  std::printf("packed %zu entries, %lld data bytes, manifest %zu bytes into %s\n", entries.size(),
              static_cast<long long>(dataSize), manifest.size(), options.output.c_str());
  return kExitOk;
}

}  // namespace zkpack
