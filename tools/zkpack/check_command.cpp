// check_command.cpp - zkpack check: does a device root hold what installing a package leaves?
//
// The entries are replayed in the installer's order on a model of the device: a later entry
// undoes an earlier one on the same target (ignoring case), a deleted folder tree takes what
// was expected below it. Files are compared with the package's own content by word sum and
// length; a folder tree that the package deletes and fills again may hold nothing else.
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <set>

#include "installer/word_sum.h"
#include "platform/core/host_env.h"
#include "platform/core/text.h"
#include "platform/fs/device_file.h"
#include "platform/fs/device_fs.h"
#include "tools/zkpack/manifest_entries.h"
#include "tools/zkpack/package_file.h"
#include "tools/zkpack/zkpack.h"
#include "tools/zkpack/zkpack_usage.h"

namespace zkpack {
namespace {

enum class Kind { kFile, kFolder, kGone };

struct Expect {
  Kind kind = Kind::kGone;
  std::string path;  // as the entry names it
  int64_t length = 0;
  uint32_t sum = 0;  // of the package's content
};

struct Model {
  std::map<std::string, Expect> expected;      // by lower-cased device path
  std::map<std::string, std::string> cleared;  // deleted folder trees: lower-cased -> as named
};

std::string Lower(const std::string& path) {
  return platform::Utf16ToUtf8(platform::LowerCase(platform::Utf8ToUtf16(path)));
}

std::vector<std::string> Ancestors(const std::string& key) {
  std::vector<std::string> out;
  for (size_t cut = key.find('\\', 1); cut != std::string::npos; cut = key.find('\\', cut + 1))
    out.push_back(key.substr(0, cut));
  return out;
}

bool IsBelow(const std::string& key, const std::string& top) {
  return key.size() > top.size() && key.starts_with(top) && key[top.size()] == '\\';
}

// The folders above `key` are made again: an earlier DELETE of one of them no longer holds.
void MakeAncestors(Model& model, const std::string& key) {
  for (const std::string& folder : Ancestors(key)) {
    auto it = model.expected.find(folder);
    if (it != model.expected.end() && it->second.kind == Kind::kGone) model.expected.erase(it);
  }
}

void Replay(const ManifestEntry& entry, PackageFile& package, Model& model) {
  using installer::EntryAction;
  const std::string path = platform::Utf16ToUtf8(entry.targetPath);
  const std::string key = Lower(path);
  Expect expect{Kind::kGone, path, 0, 0};
  switch (entry.action) {
    case EntryAction::kNotOurs:
      return;
    case EntryAction::kSkipFile:
      MakeAncestors(model, key);
      return;
    case EntryAction::kInstallFile:
    case EntryAction::kInstallFstd: {
      installer::WordSum sum;
      expect = {Kind::kFile, path, std::max(entry.len, 0), entry.hjy};
      if (ReadEntryContent(package, entry.offset, entry.len, [&](const unsigned char* b, size_t n) {
            sum.Add(b, n);
            return true;
          }))
        expect.sum = sum.value();
      MakeAncestors(model, key);
      break;
    }
    case EntryAction::kCreateFolders:
      expect.kind = Kind::kFolder;
      MakeAncestors(model, key);
      break;
    case EntryAction::kDeleteFile:
      break;
    case EntryAction::kDeleteTree:
      for (auto it = model.expected.begin(); it != model.expected.end();)
        it = IsBelow(it->first, key) ? model.expected.erase(it) : std::next(it);
      model.cleared[key] = path;
      break;
  }
  model.expected[key] = expect;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

class Report {
 public:
  void Differs(const char* what, const std::string& path, const std::string& detail) {
    std::printf("%-8s %s  %s\n", what, path.c_str(), detail.c_str());
    ++differ_;
  }
  int differ() const { return differ_; }

 private:
  int differ_ = 0;
};

// Length and word sum of a device file; false when it cannot be read.
bool SumDeviceFile(const std::string& path, int64_t* length, uint32_t* sum) {
  platform::DeviceFile file;
  if (file.Open(path, platform::FileOpen::kRead) != platform::FsError::kOk) return false;
  installer::WordSum words;
  std::vector<unsigned char> piece(64 * 1024);
  *length = 0;
  for (;;) {
    auto got = file.Read(piece.data(), piece.size());
    if (!got.ok()) return false;
    if (got.value == 0) break;
    words.Add(piece.data(), got.value);
    *length += static_cast<int64_t>(got.value);
  }
  *sum = words.value();
  return true;
}

void CheckOne(const Expect& expect, Report& report) {
  auto attributes = platform::GetAttributes(expect.path);
  const bool exists = attributes.ok();
  const bool folder = exists && (attributes.value & platform::kAttributeDirectory) != 0;
  switch (expect.kind) {
    case Kind::kGone:
      if (exists) report.Differs("present", expect.path, "the package deletes it (DELETE 1)");
      return;
    case Kind::kFolder:
      if (!exists)
        report.Differs("missing", expect.path, "folder");
      else if (!folder)
        report.Differs("changed", expect.path, "a file where the package makes a folder");
      return;
    case Kind::kFile:
      break;
  }
  const std::string want = "LEN " + std::to_string(expect.length) + " sum " + Hex(expect.sum);
  int64_t length = 0;
  uint32_t sum = 0;
  if (!exists)
    report.Differs("missing", expect.path, "file, package " + want);
  else if (folder)
    report.Differs("changed", expect.path, "a folder where the package installs a file");
  else if (!SumDeviceFile(expect.path, &length, &sum))
    report.Differs("unread", expect.path, "cannot be read back");
  else if (length != expect.length || sum != expect.sum)
    report.Differs("changed", expect.path,
                   "LEN " + std::to_string(length) + " sum " + Hex(sum) + ", package " + want);
}

// Whatever lies below a deleted and refilled folder tree that the package does not put there.
void CheckLeftOver(const std::string& folder, const std::set<std::string>& needed,
                   const std::string& top, Report& report) {
  auto entries = platform::ListFolder(folder);
  if (!entries.ok()) return;
  for (const platform::FolderEntry& entry : entries.value) {
    const std::string path = folder + "\\" + entry.name;
    if (!needed.contains(Lower(path))) {
      report.Differs("left", path, "below " + top + ", which the package deletes first");
    } else if (entry.attributes & platform::kAttributeDirectory) {
      CheckLeftOver(path, needed, top, report);
    }
  }
}

}  // namespace

int RunCheck(const std::vector<std::string>& args) {
  std::string packagePath, root;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--device-root") {
      if (i + 1 >= args.size()) return UsageError("check", "--device-root needs a folder");
      root = args[++i];
    } else if (args[i].starts_with('-') && args[i].size() > 1) {
      return UsageError("check", "unknown option '" + args[i] + "'");
    } else if (packagePath.empty()) {
      packagePath = args[i];
    } else {
      return UsageError("check", "unexpected argument '" + args[i] + "'");
    }
  }
  if (packagePath.empty()) return UsageError("check", "the package ZK is missing");
  if (root.empty()) return UsageError("check", "--device-root DIR is missing");
  PackageFile package;
  std::string problem;
  if (int code = OpenPackage(packagePath, &package, &problem); code != kExitOk) {
    Complain(problem);
    return code;
  }
  platform::ConfigureDeviceRoot(root);
  if (auto rootProblem = platform::DeviceRootProblem("--device-root")) {
    Complain(*rootProblem);
    return kExitCannotRead;
  }

  Model model;
  for (const ManifestEntry& entry : CollectEntries(package.manifest).entries)
    Replay(entry, package, model);
  Report report;
  std::set<std::string> needed;  // what may lie below a refilled tree
  for (const auto& [key, expect] : model.expected) {
    CheckOne(expect, report);
    if (expect.kind == Kind::kGone) continue;
    needed.insert(key);
    for (const std::string& folder : Ancestors(key)) needed.insert(folder);
  }
  for (const auto& [key, path] : model.cleared) {
    auto it = model.expected.find(key);
    const bool refilled = it == model.expected.end() || it->second.kind != Kind::kGone;
    if (refilled && platform::GetAttributes(path).ok()) CheckLeftOver(path, needed, path, report);
  }
  if (report.differ() == 0) {
    std::printf("%zu targets as the package leaves them in %s\n", model.expected.size(),
                root.c_str());
    return kExitOk;
  }
  std::printf("%d differences from what the package leaves (%zu targets) in %s\n", report.differ(),
              model.expected.size(), root.c_str());
  return kExitDiffers;
}

}  // namespace zkpack
