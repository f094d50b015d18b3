// manifest_entries.h - the entries the installer would handle, in the order it handles them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "installer/xml/xml_document.h"

namespace zkpack {

enum class EntryAction {
  kDeleteFile,     // FILE_FLAG 1, DELETE 1
  kInstallFile,    // FILE_FLAG 1: content from the package
  kSkipFile,       // "\flashdisk\windows\simsun_bak.ttc": counted, never written
  kDeleteTree,     // a folder, DELETE 1
  kCreateFolders,  // a folder
};

struct ManifestEntry {
  installer::ElementPos pos = 0;  // the entry's element
  std::u16string filePath;        // FILE_PATH as written
  std::u16string targetPath;      // mapped (and lower-cased for installed files)
  EntryAction action = EntryAction::kCreateFolders;
  int32_t len = 0;
  int32_t offset = 0;
  uint32_t hjy = 0;
};

struct ManifestWalk {
  std::vector<ManifestEntry> entries;
  installer::ElementPos totalPos = 0;  // the first root child named "TOTAL", 0 when none
  std::u16string totalText;            // its TOTAL attribute
};

// Walks a copy of the document from its start as the installer does: groups named "RQ", entries
// of class "FILE".
ManifestWalk CollectEntries(const installer::XmlDocument& document);

const char* ActionName(EntryAction action);

}  // namespace zkpack
