// manifest_entries.h - the entries the installer would handle, in the order it handles them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "installer/entry_action.h"
#include "installer/xml/xml_document.h"

namespace zkpack {

// Whether an entry's content comes from the package (and so has LEN, OFFSET and HJY).
bool TakesContent(installer::EntryAction action);

struct ManifestEntry {
  installer::ElementPos pos = 0;  // the entry's element
  std::u16string filePath;        // FILE_PATH as written
  std::u16string targetPath;      // mapped (and lower-cased for installed files)
  installer::EntryAction action = installer::EntryAction::kCreateFolders;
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

}  // namespace zkpack
