// package_extractor.cpp - ProcessManifest, ProcessGroup, HandleEntry and ExtractEntry.
#include "installer/package_extractor.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "installer/entry_action.h"
#include "installer/folder_tree.h"
#include "installer/manifest_reader.h"
#include "installer/package_format.h"
#include "installer/read_ahead.h"
#include "installer/walk_cache.h"
#include "installer/word_sum.h"
#include "platform/core/string_printf.h"
#include "platform/core/text.h"
#include "platform/core/trace.h"
#include "platform/fs/device_file.h"
#include "platform/fs/device_folder.h"
#include "platform/fs/device_fs.h"
#include "platform/fs/staged_file.h"

namespace installer {
namespace {

using platform::FsError;

// Writes of 64 KiB into the page cache are several times faster than writes of 1 MiB or more,
// and a multiple of 4 keeps the word sum's words aligned from piece to piece.
constexpr size_t kPieceSize = 64 * 1024;

constexpr std::u16string_view kFstdDll = u"\\flashdisk\\fboot\\fstd.dll";
constexpr std::u16string_view kFstdBackup = u"\\flashdisk\\fboot\\fstd.688";
constexpr std::u16string_view kNotOpen = u"688: file not open !error: sdrwerwef7870 ";

// The device path in the UTF-8 that the file-system calls take.
std::string Utf8Path(std::u16string_view path) {
  return platform::Utf16ToUtf8(path);
}

std::u16string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::u16string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = platform::StringVPrintf(format, args);
  va_end(args);
  return platform::Utf8ToUtf16(text);
}

// One file being installed: what ExtractEntry's steps share.
struct FileJob {
  const std::u16string& path;  // the lower-cased target, for messages
  bool replaceReadOnly = false;
  int32_t len = 0;
  int32_t offset = 0;
  int64_t start = 0;  // of the content in the package
  platform::DeviceFile* package = nullptr;
  const platform::DeviceFolder* folder = nullptr;  // the target's folder
  std::string name = {};                           // the target's name in it
  platform::ResolvedPath target = {};              // that name, resolved before staging
  EntryContent ahead = {};                         // the content, when it was read ahead
  std::unique_ptr<unsigned char[]> piece = {};

  // Filled before every use: no need to clear 64 KiB for each small file.
  unsigned char* Piece() {
    if (!piece) piece = std::make_unique_for_overwrite<unsigned char[]>(kPieceSize);
    return piece.get();
  }

  void Report(std::u16string_view what) const { ShowMessage(path + std::u16string(what)); }
  void ReportCode(const char* what, FsError error) const {
    ShowMessage(path + Format("688: %s !error: code=%u ", what, platform::ToCode(error)));
  }
};

// Writes content read ahead into the staged file.
bool StageReadAhead(FileJob& job, platform::StagedFile& staged) {
  for (int64_t done = 0; done < job.len;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(kPieceSize, job.len - done));
    if (FsError error = staged.file().Write(job.ahead.bytes.get() + done, want);
        error != FsError::kOk) {
      job.ReportCode("file not written", error);
      return false;
    }
    done += static_cast<int64_t>(want);
  }
  return true;
}

// Copies the entry's content, restored, from the package into the staged file. `first` is the
// sum of the bytes as taken from the package.
bool StageContent(FileJob& job, platform::StagedFile& staged, WordSum* first) {
  WalkCache* walk = WalkCache::Current();
  if (walk != nullptr && walk->TakeReadAhead({.start = job.start, .len = job.len}, &job.ahead)) {
    first->AddSum(job.ahead.sum);
    return StageReadAhead(job, staged);
  }
  unsigned char* piece = job.Piece();
  for (int64_t done = 0; done < job.len;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(kPieceSize, job.len - done));
    auto got = job.package->ReadAt(static_cast<uint64_t>(job.start + done), piece, want);
    if (!got.ok() || got.value != want) {
      job.ReportCode("package not read", got.error);
      return false;
    }
    RestoreBytes(piece, want);
    first->Add(piece, want);
    if (FsError error = staged.file().Write(piece, want); error != FsError::kOk) {
      job.ReportCode("file not written", error);
      return false;
    }
    done += static_cast<int64_t>(want);
  }
  return true;
}

// Reads the staged file back from the file system, as it will lie on the device, and sums it.
bool ReadBack(FileJob& job, platform::StagedFile& staged, WordSum* sum) {
  // Content read ahead is written already: its block takes the bytes read back in one read, as
  // the device reads back into its one content buffer. Else the piece does, piece by piece.
  const bool whole = job.ahead.bytes != nullptr;
  unsigned char* buffer = whole ? job.ahead.bytes.get() : job.Piece();
  const int64_t step = whole ? job.len : static_cast<int64_t>(kPieceSize);
  for (int64_t done = 0; done < job.len;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(step, job.len - done));
    auto got = staged.file().ReadAt(static_cast<uint64_t>(done), buffer, want);
    if (!got.ok()) {
      job.Report(kNotOpen);
      return false;
    }
    sum->Add(buffer, got.value);
    if (got.value < want) break;  // a shorter file than written: its sum tells
    done += static_cast<int64_t>(want);
  }
  return true;
}

// Gives the staged file the target's name in one rename: a reader sees the old file or the
// new one, never a part. A target that cannot be replaced is reported as the device reports a
// target it cannot create.
bool Commit(FileJob& job, platform::StagedFile& staged) {
  struct stat replaced {};
  const FsError error = job.replaceReadOnly ? staged.CommitOverReadOnly(job.target, &replaced)
                                            : staged.Commit(job.target, &replaced);
  if (error != FsError::kOk) {
    job.Report(kNotOpen);
    return false;
  }
  // A link replaced by the file may have been a folder on some held path; the package replaced
  // by it is no longer the package.
  WalkCache* walk = WalkCache::Current();
  if (walk != nullptr && (S_ISLNK(replaced.st_mode) || walk->IsPackage(replaced))) walk->Forget();
  return true;
}

}  // namespace

namespace {

// The same walk as ProcessManifest and ProcessGroup, one file entry at a time, reading nothing
// but where the content of each lies. Made and destroyed on the walk's thread, read on the
// read-ahead's thread in between, with copies of the document that share its parsed text.
class ManifestRanges final : public RangeSource {
 public:
  ManifestRanges(XmlDocument document, int32_t baseoffset)
      : document_(std::move(document)), baseoffset_(baseoffset) {}

  std::optional<PackageRange> Next() override {
    for (;;) {
      if (inGroup_) {
        if (std::optional<PackageRange> range = NextInGroup()) return range;
        if (!inGroup_) document_.LeaveElement();
        continue;
      }
      if (!document_.FindChildElement(u"")) return std::nullopt;
      document_.EnterElement();
      if (document_.GetAttribute(u"NAME") == u"RQ") {
        group_ = document_;
        inGroup_ = true;
      } else {
        document_.LeaveElement();
      }
    }
  }

 private:
  // The range of the group's next entry when it is a file to install; ends the group at its end.
  std::optional<PackageRange> NextInGroup() {
    if (!group_.FindChildElement(u"")) {
      inGroup_ = false;
      return std::nullopt;
    }
    group_.EnterElement();
    std::optional<PackageRange> range;
    // The entries ClassifyEntry finds to install, without mapping their paths: the one it skips
    // (simsun_bak.ttc) is planned too, and passed by when the walk asks for the next one.
    if (group_.GetAttribute(u"CLASS") == u"FILE" &&
        ParseDecimalAttribute(group_.GetAttribute(u"FILE_FLAG")) == 1 &&
        ParseDecimalAttribute(group_.GetAttribute(u"DELETE")) != 1) {
      const int32_t len = ParseDecimalAttribute(group_.GetAttribute(u"LEN"));
      const int32_t offset = ParseDecimalAttribute(group_.GetAttribute(u"OFFSET"));
      range = PackageRange{.start = EntryStart(baseoffset_, offset), .len = len};
    }
    group_.LeaveElement();
    return range;
  }

  XmlDocument document_;
  XmlDocument group_;
  bool inGroup_ = false;
  const int32_t baseoffset_;
};

}  // namespace

bool ProcessManifest(InstallState& state) {
  ScopedWalk walk;  // the package and resolved folders stay open from entry to entry
  WalkCache::Current()->PlanReads([document = state.document, baseoffset = state.baseoffset] {
    return std::make_unique<ManifestRanges>(document, baseoffset);
  });
  bool allSucceeded = true;
  XmlDocument& document = state.document;
  while (document.FindChildElement(u"")) {
    document.EnterElement();
    if (document.GetAttribute(u"NAME") == u"RQ") {
      if (!ProcessGroup(state, document)) allSucceeded = false;
    }
    document.LeaveElement();
  }
  return allSucceeded;
}

bool ProcessGroup(InstallState& state, XmlDocument document) {
  bool allSucceeded = true;
  while (document.FindChildElement(u"")) {
    document.EnterElement();
    const std::u16string filePath = document.GetAttribute(u"FILE_PATH");
    const std::u16string path = MapTargetPath(filePath);
    const ClassifiedEntry entry = ClassifyEntry(document, path);
    if (entry.action == EntryAction::kNotOurs) {
      document.LeaveElement();
      continue;
    }
    platform::Trace("FILE=%s\r\n", Utf8Path(filePath).c_str());
    const bool ok = HandleEntry(state, document, path, entry);
    if (!ok) allSucceeded = false;
    if (state.onEntryHandled) state.onEntryHandled({entry.action, path, ok});
    state.processedEntries.fetch_add(1, std::memory_order_relaxed);
    document.LeaveElement();
  }
  return allSucceeded;
}

bool HandleEntry(InstallState& state, const XmlDocument& document, const std::u16string& path,
                 const ClassifiedEntry& entry) {
  // What this entry removes or moves may be something the walk holds open.
  auto forgetHeld = [] {
    if (WalkCache* walk = WalkCache::Current()) walk->Forget();
  };
  switch (entry.action) {
    case EntryAction::kNotOurs:
      return true;
    case EntryAction::kDeleteFile:
      if (!PathExists(path)) return true;
      forgetHeld();
      return platform::RemoveFile(Utf8Path(path)) == FsError::kOk;
    case EntryAction::kInstallFstd:
      CreateFolderChain(path, false);
      forgetHeld();
      (void)platform::RemoveFile(Utf8Path(kFstdBackup));  // results ignored, as on the device
      // The device moves the old file aside; a copy keeps it in place until the new one has been
      // read back whole, so a failure or a power cut in between never leaves the device without
      // it. A move takes the file's attributes along and frees the name even from a read-only
      // file: once the copy holds the old driver, a read-only one is replaced as well.
      {
        const bool keptAside =
            platform::CopyFile(Utf8Path(kFstdDll), Utf8Path(kFstdBackup), /*failIfExists=*/true,
                               /*keepReadOnly=*/true) == FsError::kOk;
        return ExtractEntry(state, entry.target, document, /*replaceReadOnly=*/keptAside);
      }
    case EntryAction::kSkipFile:
      CreateFolderChain(path, false);
      return true;  // never installed, only counted
    case EntryAction::kInstallFile:
      CreateFolderChain(path, false);
      return ExtractEntry(state, entry.target, document);
    case EntryAction::kDeleteTree:
      // The root's tree is every file on the device, this package and installer among them.
      if (platform::IsDeviceRoot(Utf8Path(path))) {
        ShowMessage(path + u"688: folder not deleted !error: device root ");
        return false;
      }
      forgetHeld();
      DeleteFolderTree(path);
      return !PathExists(path);
    case EntryAction::kCreateFolders: {
      CreateFolderChain(path, true);
      auto attributes = platform::GetAttributes(Utf8Path(path));
      return attributes.ok() && (attributes.value & platform::kAttributeDirectory);
    }
  }
  return false;
}

bool ExtractEntry(InstallState& state, const std::u16string& path, const XmlDocument& document,
                  bool replaceReadOnly) {
  FileJob job{.path = path, .replaceReadOnly = replaceReadOnly};
  job.len = ParseDecimalAttribute(document.GetAttribute(u"LEN"));
  job.offset = ParseDecimalAttribute(document.GetAttribute(u"OFFSET"));
  // A negative LEN is a size no buffer can have: the entry ends without a message.
  if (job.len < 0) return false;

  // Within a walk the package stays open from entry to entry; alone, an entry opens its own.
  WalkCache* walk = WalkCache::Current();
  platform::DeviceFile ownPackage;
  if (walk != nullptr) {
    job.package = walk->Package(state);
  } else if (OpenPackage(state, &ownPackage) == FsError::kOk) {
    job.package = &ownPackage;
  }
  if (job.package == nullptr) {
    ShowMessage(kNotOpen);
    return false;
  }
  // Nothing is written from beyond the package's end. With no bytes to read there is nothing
  // beyond it: LEN 0 makes an empty file wherever OFFSET points.
  job.start = EntryStart(state.baseoffset, job.offset);
  const auto packageSize = walk != nullptr ? walk->PackageSize() : job.package->Size();
  if (job.len > 0 &&
      (!packageSize.ok() || job.start < 0 ||
       static_cast<uint64_t>(job.start) + static_cast<uint64_t>(job.len) > packageSize.value)) {
    job.Report(Format("688: package too short !error: len=%d,offset=%d,baseoffset=%d,size=%lld ",
                      job.len, job.offset, state.baseoffset,
                      static_cast<long long>(packageSize.value)));
    return false;
  }

  // The target's folder, opened once for the whole entry; the file is staged in it.
  const std::string target = Utf8Path(path);
  const size_t cut = target.find_last_of('\\');
  job.name = cut == std::string::npos ? target : target.substr(cut + 1);
  const std::string folderPath = cut == std::string::npos ? std::string() : target.substr(0, cut);
  platform::DeviceFolder ownFolder;
  job.folder = &ownFolder;
  FsError error =
      walk != nullptr ? walk->Folder(folderPath, &job.folder) : ownFolder.Open(folderPath);
  // A target that the device could not create (an invalid name, a folder or a read-only file
  // of that name) fails before anything is traced or written, as on the device.
  if (error == FsError::kOk)
    error = job.folder->CheckReplaceable(job.name, &job.target, job.replaceReadOnly);
  if (error != FsError::kOk) {
    job.Report(kNotOpen);
    return false;
  }
  if (walk == nullptr || walk->FirstVisit(folderPath)) job.folder->RemoveStaleStagedFiles();
  platform::StagedFile staged;
  if (staged.Create(*job.folder) != FsError::kOk) {
    job.Report(kNotOpen);
    return false;
  }
  platform::Trace(" file name is %s \r\n", target.c_str());

  WordSum first, sum;
  if (!StageContent(job, staged, &first)) return false;
  if (walk == nullptr) (void)job.package->Close();  // read only: closing loses nothing
  if (!ReadBack(job, staged, &sum)) return false;
  if (!Commit(job, staged)) return false;

  const uint32_t expected = ParseHexAttribute(document.GetAttribute(u"HJY"));
  if (sum.value() != expected) {
    const uint32_t again = ParseHexAttribute(document.GetAttribute(u"HJY"));
    ShowMessage(path + u" ---CHECKSUM ERROR:54096::" +
                Format("::HJY_First=%x,HJY=%x,HJY_2=%x  ,len=%d,offset=%d,baseoffset=%d",
                       first.value(), sum.value(), again, job.len, job.offset, state.baseoffset));
    return false;
  }
  return true;
}

bool PathExists(std::u16string_view path) {
  auto attributes = platform::GetAttributes(Utf8Path(path));
  if (attributes.ok()) return true;
  switch (attributes.error) {
    case FsError::kFileNotFound:
    case FsError::kPathNotFound:
    case FsError::kNotReady:
    case FsError::kNetworkPathNotFound:
    case FsError::kInvalidParameter:
    case FsError::kInvalidName:
      return false;
    default:
      return true;
  }
}

}  // namespace installer
