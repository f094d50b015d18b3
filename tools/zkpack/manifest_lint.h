// manifest_lint.h - what the installer would silently do with a hand-written manifest.
#pragma once

#include <string>
#include <vector>

#include "installer/xml/xml_document.h"
#include "tools/zkpack/manifest_entries.h"

namespace zkpack {

struct LintReport {
  std::vector<std::string> warnings;  // the installer passes over or changes something
  std::vector<std::string> errors;    // the package would do nothing
};

// Looks at `document` as the installer walks it (`walk` is its CollectEntries): groups not named
// "RQ", FILE entries without FILE_FLAG, paths outside "d:\ROOT\", install targets that differ
// only in case, and no FILE entry at all.
LintReport LintManifest(const installer::XmlDocument& document, const ManifestWalk& walk);

}  // namespace zkpack
