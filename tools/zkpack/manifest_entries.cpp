// manifest_entries.cpp - the installer's walk, without acting on the device.
#include "tools/zkpack/manifest_entries.h"

#include "installer/manifest_reader.h"

namespace zkpack {

ManifestWalk CollectEntries(const installer::XmlDocument& source) {
  using installer::ParseDecimalAttribute;
  ManifestWalk walk;
  std::vector<ManifestEntry>& entries = walk.entries;
  // TOTAL is looked for on a copy, so the entry walk below starts from the source's own position.
  installer::XmlDocument probe = source;
  if (probe.FindChildElement(u"TOTAL")) {
    walk.totalPos = probe.ChildPos();
    probe.EnterElement();
    walk.totalText = probe.GetAttribute(u"TOTAL");
  }
  installer::XmlDocument document = source;

  // Only children whose NAME is "RQ" are entered for entries; other groups are passed over.
  while (document.FindChildElement(u"")) {
    document.EnterElement();
    if (document.GetAttribute(u"NAME") == u"RQ") {
      installer::XmlDocument group = document;
      while (group.FindChildElement(u"")) {
        group.EnterElement();
        const std::u16string filePath = group.GetAttribute(u"FILE_PATH");
        auto classified = installer::ClassifyEntry(group, installer::MapTargetPath(filePath));
        // Entries classified as kNotOurs are left out, so walk.entries holds only the entries the
        // installer acts on.
        if (classified.action != installer::EntryAction::kNotOurs) {
          ManifestEntry entry;
          // pos lets later code read or edit this element's attributes in the source document.
          entry.pos = group.CurrentPos();
          entry.filePath = filePath;
          entry.targetPath = std::move(classified.target);
          entry.action = classified.action;
          entry.len = ParseDecimalAttribute(group.GetAttribute(u"LEN"));
          entry.offset = ParseDecimalAttribute(group.GetAttribute(u"OFFSET"));
          entry.hjy = installer::ParseHexAttribute(group.GetAttribute(u"HJY"));
          entries.push_back(std::move(entry));
        }
        group.LeaveElement();
      }
    }
    document.LeaveElement();
  }
  return walk;
}

bool TakesContent(installer::EntryAction action) {
  // kSkipFile is not included, so list, verify and extract pass skipped entries by.
  return action == installer::EntryAction::kInstallFile ||
         action == installer::EntryAction::kInstallFstd;
}

}  // namespace zkpack
