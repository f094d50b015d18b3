// package_extractor.cpp - ProcessManifest, ProcessGroup, HandleEntry and ExtractEntry.
#include "installer/package_extractor.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "installer/folder_tree.h"
#include "installer/manifest_reader.h"
#include "installer/package_format.h"
#include "installer/walk_cache.h"
#include "installer/word_sum.h"
#include "platform/core/string_printf.h"
#include "platform/core/text.h"
#include "platform/core/trace.h"
#include "platform/fs/device_file.h"
#include "platform/fs/device_folder.h"
#include "platform/fs/device_fs.h"

namespace installer {
namespace {

using platform::FsError;

// Writes of 64 KiB into the page cache are several times faster than writes of 1 MiB or more,
// and a multiple of 4 keeps the word sum's words aligned from piece to piece.
constexpr size_t kPieceSize = 64 * 1024;

constexpr std::u16string_view kFstdDll = u"\\flashdisk\\fboot\\fstd.dll";
constexpr std::u16string_view kFstdBackup = u"\\flashdisk\\fboot\\fstd.688";
constexpr std::u16string_view kSimsunBackup = u"\\flashdisk\\windows\\simsun_bak.ttc";
constexpr std::u16string_view kNotOpen = u"688: file not open !error: sdrwerwef7870 ";

// The device path in the UTF-8 that the file-system calls take.
std::string Utf8Path(std::u16string_view path) {
  return platform::Utf16ToUtf8(path);
}

std::u16string LowerCase(std::u16string_view text) {
  std::u16string lower(text);
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return lower;
}

std::u16string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::u16string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = platform::StringVPrintf(format, args);
  va_end(args);
  return platform::Utf8ToUtf16(text);
}

}  // namespace

bool ProcessManifest(InstallState& state) {
  ScopedWalk walk;  // the package and resolved folders stay open from entry to entry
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
    if (document.GetAttribute(u"CLASS") != u"FILE") {
      document.LeaveElement();
      continue;
    }
    const std::u16string filePath = document.GetAttribute(u"FILE_PATH");
    platform::Trace("FILE=%s\r\n", Utf8Path(filePath).c_str());
    const std::u16string path = MapTargetPath(filePath);
    if (!HandleEntry(state, document, path)) allSucceeded = false;
    state.processedEntries.fetch_add(1, std::memory_order_relaxed);
    document.LeaveElement();
  }
  return allSucceeded;
}

bool HandleEntry(InstallState& state, const XmlDocument& document, const std::u16string& path) {
  const bool isFile = ParseDecimalAttribute(document.GetAttribute(u"FILE_FLAG")) == 1;
  const bool remove = ParseDecimalAttribute(document.GetAttribute(u"DELETE")) == 1;
  // What this entry removes or moves may be something the walk holds open.
  auto forgetHeld = [] {
    if (WalkCache* walk = WalkCache::Current()) walk->Forget();
  };
  if (isFile && remove) {
    if (!PathExists(path)) return true;
    forgetHeld();
    return platform::RemoveFile(Utf8Path(path)) == FsError::kOk;
  }
  if (isFile) {
    CreateFolderChain(path, false);
    const std::u16string lower = LowerCase(path);
    if (lower == kFstdDll) {
      forgetHeld();
      // Either may find nothing to do (no old backup, no old file); the install goes on.
      (void)platform::RemoveFile(Utf8Path(kFstdBackup));
      (void)platform::MovePath(Utf8Path(kFstdDll), Utf8Path(kFstdBackup), /*replace=*/false);
      return ExtractEntry(state, lower, document);
    }
    if (lower == kSimsunBackup) return true;  // never installed, only counted
    return ExtractEntry(state, lower, document);
  }
  if (remove) {
    forgetHeld();
    DeleteFolderTree(path);
    return !PathExists(path);
  }
  CreateFolderChain(path, true);
  auto attributes = platform::GetAttributes(Utf8Path(path));
  return attributes.ok() && (attributes.value & platform::kAttributeDirectory);
}

bool ExtractEntry(InstallState& state, const std::u16string& path, const XmlDocument& document) {
  const int32_t len = ParseDecimalAttribute(document.GetAttribute(u"LEN"));
  const int32_t offset = ParseDecimalAttribute(document.GetAttribute(u"OFFSET"));
  // A negative LEN is a size no buffer can have: the entry ends without a message.
  if (len < 0) return false;

  // Within a walk the package stays open from entry to entry; alone, an entry opens its own.
  WalkCache* walk = WalkCache::Current();
  platform::DeviceFile ownPackage;
  platform::DeviceFile* package = nullptr;
  if (walk != nullptr) {
    package = walk->Package(state);
  } else if (OpenPackage(state, &ownPackage) == FsError::kOk) {
    package = &ownPackage;
  }
  if (package == nullptr) {
    ShowMessage(kNotOpen);
    return false;
  }
  // The position is formed as a signed 32-bit sum, as the device forms it.
  const int64_t start =
      static_cast<int32_t>(static_cast<uint32_t>(state.baseoffset) + static_cast<uint32_t>(offset));
  const auto packageSize = package->Size();
  if (!packageSize.ok() || start < 0 ||
      static_cast<uint64_t>(start) + static_cast<uint64_t>(len) > packageSize.value) {
    // Nothing is written from beyond the package's end.
    ShowMessage(path + u"688: package too short !error: " +
                Format("len=%d,offset=%d,baseoffset=%d,size=%lld ", len, offset, state.baseoffset,
                       static_cast<long long>(packageSize.value)));
    return false;
  }

  // Staged beside the target, in the folder opened once for the whole entry.
  const std::string target = Utf8Path(path);
  const size_t cut = target.find_last_of('\\');
  const std::string name = cut == std::string::npos ? target : target.substr(cut + 1);
  const std::string folderPath = cut == std::string::npos ? std::string() : target.substr(0, cut);
  platform::DeviceFolder ownFolder;
  const platform::DeviceFolder* folder = &ownFolder;
  const FsError folderError =
      walk != nullptr ? walk->Folder(folderPath, &folder) : ownFolder.Open(folderPath);
  const std::string temp = platform::TempFileName();
  platform::DeviceFile staged;  // written, then read back through the same descriptor
  if (folderError != FsError::kOk ||
      folder->OpenFile(temp, platform::FileOpen::kCreateNewReadWrite, &staged) != FsError::kOk) {
    ShowMessage(path + std::u16string(kNotOpen));
    return false;
  }
  platform::Trace(" file name is %s \r\n", target.c_str());
  // Clean-up after a failure that is reported anyway; the target was not touched.
  auto discard = [&](platform::DeviceFile& file) {
    (void)file.Close();
    (void)folder->RemoveFile(temp);
  };

  // Filled before every use: no need to clear 64 KiB for each small file.
  const auto piece = std::make_unique_for_overwrite<unsigned char[]>(kPieceSize);
  WordSum first;
  for (int64_t done = 0; done < len;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(kPieceSize, len - done));
    auto got = package->ReadAt(static_cast<uint64_t>(start + done), piece.get(), want);
    if (!got.ok() || got.value != want) {
      discard(staged);
      ShowMessage(path + u"688: package not read !error: " +
                  Format("code=%u ", platform::ToCode(got.error)));
      return false;
    }
    RestoreBytes(piece.get(), want);
    first.Add(piece.get(), want);
    if (FsError error = staged.Write(piece.get(), want); error != FsError::kOk) {
      discard(staged);
      ShowMessage(path + u"688: file not written !error: " +
                  Format("code=%u ", platform::ToCode(error)));
      return false;
    }
    done += static_cast<int64_t>(want);
  }
  if (walk == nullptr) (void)package->Close();  // read only: closing loses nothing

  // Read the staged file back from the file system, as it will lie on the device, and sum it.
  WordSum sum;
  for (int64_t done = 0; done < len;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(kPieceSize, len - done));
    auto got = staged.ReadAt(static_cast<uint64_t>(done), piece.get(), want);
    if (!got.ok()) {
      discard(staged);
      ShowMessage(path + std::u16string(kNotOpen));
      return false;
    }
    sum.Add(piece.get(), got.value);
    if (got.value < want) break;  // a shorter file than written: its sum tells
    done += static_cast<int64_t>(want);
  }
  if (FsError error = staged.Close(); error != FsError::kOk) {
    discard(staged);
    ShowMessage(path + u"688: file not written !error: " +
                Format("code=%u ", platform::ToCode(error)));
    return false;
  }

  // One rename: a reader sees the old file or the new one, never a part.
  // A target that cannot be replaced (a folder of that name, say) is reported as the device
  // reports a target it cannot create.
  struct stat replaced {};
  if (folder->Rename(temp, name, true, &replaced) != FsError::kOk) {
    (void)folder->RemoveFile(temp);  // clean-up; the failure is reported below
    ShowMessage(path + std::u16string(kNotOpen));
    return false;
  }
  // A link replaced by the file may have been a folder on some held path; the package replaced
  // by it is no longer the package.
  if (walk != nullptr && (S_ISLNK(replaced.st_mode) || walk->IsPackage(replaced))) walk->Forget();

  const uint32_t expected = ParseHexAttribute(document.GetAttribute(u"HJY"));
  if (sum.value() != expected) {
    const uint32_t again = ParseHexAttribute(document.GetAttribute(u"HJY"));
    ShowMessage(path + u" ---CHECKSUM ERROR:54096::" +
                Format("::HJY_First=%x,HJY=%x,HJY_2=%x  ,len=%d,offset=%d,baseoffset=%d",
                       first.value(), sum.value(), again, len, offset, state.baseoffset));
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
