// entry_action.cpp - ClassifyEntry.
#include "installer/entry_action.h"

#include "installer/manifest_reader.h"
#include "platform/core/text.h"

namespace installer {
namespace {

constexpr std::u16string_view kFstdDll = u"\\flashdisk\\fboot\\fstd.dll";
constexpr std::u16string_view kSimsunBackup = u"\\flashdisk\\windows\\simsun_bak.ttc";

}  // namespace

// Returns kNotOurs with an empty target unless CLASS is exactly "FILE". FILE_FLAG and DELETE count
// as set only when they parse to 1, so " 1" or "01" also counts, and a missing attribute parses to
// 0, which means not set.
ClassifiedEntry ClassifyEntry(const XmlDocument& document, std::u16string_view mappedPath) {
  ClassifiedEntry entry;
  if (document.GetAttribute(u"CLASS") != u"FILE") return entry;
  const bool isFile = ParseDecimalAttribute(document.GetAttribute(u"FILE_FLAG")) == 1;
  const bool remove = ParseDecimalAttribute(document.GetAttribute(u"DELETE")) == 1;
  entry.target = std::u16string(mappedPath);
  if (isFile && remove) {
    entry.action = EntryAction::kDeleteFile;  // the path's case as written
  } else if (isFile) {
    // Lower-cased before the comparisons, so "\FlashDisk\FBoot\FSTD.DLL" becomes kFstdDll; only
    // the install actions get the lower-cased target.
    entry.target = platform::LowerCase(mappedPath);
    entry.action = entry.target == kFstdDll        ? EntryAction::kInstallFstd
                   : entry.target == kSimsunBackup ? EntryAction::kSkipFile
                                                   : EntryAction::kInstallFile;
  } else {
    // A folder entry: DELETE 1 removes the whole tree, any other value creates the folder chain.
    entry.action = remove ? EntryAction::kDeleteTree : EntryAction::kCreateFolders;
  }
  return entry;
}

const char* EntryActionName(EntryAction action) {
  switch (action) {
    case EntryAction::kNotOurs:
      return "not-ours";
    case EntryAction::kDeleteFile:
      return "delete-file";
    case EntryAction::kInstallFile:
      return "install";
    case EntryAction::kInstallFstd:
      return "install-fstd";
    case EntryAction::kSkipFile:
      return "skip";
    case EntryAction::kDeleteTree:
      return "delete-tree";
    case EntryAction::kCreateFolders:
      return "create-folders";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

}  // namespace installer
