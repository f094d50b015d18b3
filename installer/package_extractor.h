// package_extractor.h - the walk over the manifest: one action on the device per entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "installer/entry_action.h"
#include "installer/install_state.h"
#include "installer/xml/xml_document.h"

namespace installer {

// Walks the groups named "RQ" of state.document from its start. Returns true only when every
// entry of class FILE succeeded, so that the caller can refuse to mark a failed install as done.
bool ProcessManifest(InstallState& state);

// Walks the entries of the group that is the document's current element, on this copy of the
// document. Counts every entry of class FILE in state.processedEntries. True when all succeeded.
bool ProcessGroup(InstallState& state, XmlDocument document);

// The action of one entry (the document's current element) on `path`, the mapped FILE_PATH:
// remove a file, install a file, remove a folder tree or create a folder chain. `entry` is
// ClassifyEntry of that element (the walk has classified it already).
bool HandleEntry(InstallState& state, const XmlDocument& document, const std::u16string& path,
                 const ClassifiedEntry& entry);

// Installs one file: the entry's LEN bytes at baseoffset + OFFSET, restored, are written to a
// new file beside `path`, read back and summed there, and then renamed over `path` in one step.
// An entry that fails before the rename leaves the old file as it was. A sum that differs from
// HJY is reported and the new file stays. Streams in 64 KiB pieces: no entry is held whole.
// With `replaceReadOnly` a read-only file at `path` is replaced too (its old content is kept
// elsewhere by the caller).
bool ExtractEntry(InstallState& state, const std::u16string& path, const XmlDocument& document,
                  bool replaceReadOnly = false);

// False when the attribute query fails with 2, 3, 21, 53, 87 or 688 (no such path); any other
// failure counts as existing, so that the caller still tries to delete.
bool PathExists(std::u16string_view path);

}  // namespace installer
