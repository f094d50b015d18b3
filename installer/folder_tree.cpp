// folder_tree.cpp - CreateFolderChain, SplitPathComponents and DeleteFolderTree.
#include "installer/folder_tree.h"

#include "installer/install_state.h"
#include "installer/walk_cache.h"
#include "platform/core/text.h"
#include "platform/fs/device_fs.h"

namespace installer {

std::vector<std::u16string> pathComponents;

namespace {

constexpr size_t kLongPath = 256;
constexpr int kMaxSeparators = 100;

// The device path in the UTF-8 that the file-system calls take.
std::string Utf8Path(const std::u16string& path) {
  return platform::Utf16ToUtf8(path);
}

bool FolderExists(const std::u16string& path) {
  // Within a walk a chain seen once is not asked again (the walk forgets it when it removes
  // anything); a missing folder is asked every time.
  WalkCache* walk = WalkCache::Current();
  if (walk != nullptr && walk->KnownFolder(path)) return true;
  auto attributes = platform::GetAttributes(Utf8Path(path));
  const bool exists = attributes.ok() && (attributes.value & platform::kAttributeDirectory);
  if (exists && walk != nullptr) walk->NoteFolder(path);
  return exists;
}

}  // namespace

void CreateFolderChain(std::u16string_view path, bool includeLast) {
  if (path.size() > kLongPath) ShowMessage(u"456094375230KDW");
  pathComponents.clear();
  SplitPathComponents(path, path.size(), includeLast);
  std::u16string prefix = u"\\";
  for (const auto& name : pathComponents) {
    prefix += name;
    prefix += u'\\';
    // A folder that cannot be made fails the file that goes into it, which is reported there.
    if (!FolderExists(prefix)) (void)platform::MakeFolder(Utf8Path(prefix));
  }
}

void SplitPathComponents(std::u16string_view path, size_t length, bool includeLast) {
  // Every non-empty name is a folder of the chain, one-letter names included (\flashdisk\a\b.txt
  // needs \flashdisk\a). A name over 255 characters is kept whole; the file system refuses it.
  std::u16string component;
  int separators = 0;
  for (size_t i = 0; i <= length && i <= path.size(); ++i) {
    const bool atEnd = i == length || i == path.size();
    const char16_t unit = atEnd ? u'\0' : path[i];
    if (unit == u'\\') {
      if (!component.empty()) pathComponents.push_back(component);
      component.clear();
      if (++separators == kMaxSeparators) {
        if (i + 1 < length && i + 1 < path.size()) ShowMessage(u"ERROR:DSAGSDA9834394578!");
        return;
      }
    } else if (atEnd) {
      if (includeLast && !component.empty()) pathComponents.push_back(component);
      return;
    } else {
      component.push_back(unit);
    }
  }
}

void DeleteFolderTree(std::u16string_view path) {
  std::u16string folder(path);
  folder += u'\\';
  DeleteFilesInTree(folder);
  RemoveEmptyFolders(folder);
  // Best effort, as on the device: what cannot be removed stays, and the caller does not ask.
  (void)platform::RemoveFolder(Utf8Path(std::u16string(path)));
}

void DeleteFilesInTree(const std::u16string& folder) {
  auto listing = platform::FindEntries(Utf8Path(folder + u"*.*"));
  if (!listing.ok()) return;  // a folder that cannot be listed holds nothing
  for (const auto& entry : listing.value) {
    const std::u16string name = platform::Utf8ToUtf16(entry.name);
    if (entry.attributes & platform::kAttributeDirectory) {
      DeleteFilesInTree(folder + name + u"\\");
    } else {
      (void)platform::RemoveFile(Utf8Path(folder + name));  // best effort, see DeleteTree
    }
  }
}

void RemoveEmptyFolders(const std::u16string& folder) {
  // Deepest first, so that one pass empties a tree of any depth.
  auto listing = platform::FindEntries(Utf8Path(folder + u"*.*"));
  if (listing.ok()) {
    for (const auto& entry : listing.value) {
      if (entry.attributes & platform::kAttributeDirectory)
        RemoveEmptyFolders(folder + platform::Utf8ToUtf16(entry.name) + u"\\");
    }
  }
  (void)platform::RemoveFolder(Utf8Path(folder));  // fails while the folder still holds a file
}

}  // namespace installer
