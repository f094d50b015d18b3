// entry_action.h - what one manifest entry asks of the device, decided in one place for the
// installer's walk and for the tools that list a package.
#pragma once

#include <string>
#include <string_view>

#include "installer/xml/xml_document.h"

namespace installer {

enum class EntryAction {
  kNotOurs,        // CLASS is not "FILE": passed over and not counted
  kDeleteFile,     // FILE_FLAG 1, DELETE 1
  kInstallFile,    // FILE_FLAG 1: content from the package
  kInstallFstd,    // "\flashdisk\fboot\fstd.dll": the present one is kept as fstd.688 first
  kSkipFile,       // "\flashdisk\windows\simsun_bak.ttc": counted, never written
  kDeleteTree,     // a folder, DELETE 1
  kCreateFolders,  // a folder
};

struct ClassifiedEntry {
  EntryAction action = EntryAction::kNotOurs;
  // The path the action works on: the mapped FILE_PATH, lower-cased for files to install.
  std::u16string target;
};

// Classifies the document's current element; `mappedPath` is its FILE_PATH through
// MapTargetPath.
ClassifiedEntry ClassifyEntry(const XmlDocument& document, std::u16string_view mappedPath);

// A short name for listings ("install", "delete-tree", ...).
const char* EntryActionName(EntryAction action);

}  // namespace installer
