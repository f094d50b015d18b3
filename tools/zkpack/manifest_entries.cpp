// manifest_entries.cpp - the installer's walk, without acting on the device.
#include "tools/zkpack/manifest_entries.h"

#include "installer/manifest_reader.h"

namespace zkpack {

ManifestWalk CollectEntries(const installer::XmlDocument& source) {
  using installer::ParseDecimalAttribute;
  ManifestWalk walk;
  std::vector<ManifestEntry>& entries = walk.entries;
  installer::XmlDocument probe = source;
  if (probe.FindChildElement(u"TOTAL")) {
    walk.totalPos = probe.ChildPos();
    probe.EnterElement();
    walk.totalText = probe.GetAttribute(u"TOTAL");
  }
  installer::XmlDocument document = source;

  while (document.FindChildElement(u"")) {
    document.EnterElement();
    if (document.GetAttribute(u"NAME") == u"RQ") {
      installer::XmlDocument group = document;
      while (group.FindChildElement(u"")) {
        group.EnterElement();
        if (group.GetAttribute(u"CLASS") == u"FILE") {
          ManifestEntry entry;
          entry.pos = group.CurrentPos();
          entry.filePath = group.GetAttribute(u"FILE_PATH");
          entry.targetPath = installer::MapTargetPath(entry.filePath);
          const bool isFile = ParseDecimalAttribute(group.GetAttribute(u"FILE_FLAG")) == 1;
          const bool remove = ParseDecimalAttribute(group.GetAttribute(u"DELETE")) == 1;
          if (isFile && remove) {
            entry.action = EntryAction::kDeleteFile;
          } else if (isFile) {
            for (char16_t& c : entry.targetPath) {
              if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
            }
            entry.action = entry.targetPath == u"\\flashdisk\\windows\\simsun_bak.ttc"
                               ? EntryAction::kSkipFile
                               : EntryAction::kInstallFile;
          } else {
            entry.action = remove ? EntryAction::kDeleteTree : EntryAction::kCreateFolders;
          }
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

const char* ActionName(EntryAction action) {
  switch (action) {
    case EntryAction::kDeleteFile:
      return "delete-file";
    case EntryAction::kInstallFile:
      return "install";
    case EntryAction::kSkipFile:
      return "skip";
    case EntryAction::kDeleteTree:
      return "delete-tree";
    case EntryAction::kCreateFolders:
      return "create-folders";
  }
  return "?";
}

}  // namespace zkpack
