// manifest_lint.cpp - warnings for kit authors, from the same walk the installer makes.
#include "tools/zkpack/manifest_lint.h"

#include <map>

#include "installer/manifest_reader.h"
#include "platform/core/text.h"

namespace zkpack {
namespace {

std::string Utf8(std::u16string_view text) {
  return platform::Utf16ToUtf8(text);
}

// Skipped files count here because they still claim a target name that can clash in case.
bool InstallsAFile(installer::EntryAction action) {
  return action == installer::EntryAction::kInstallFile ||
         action == installer::EntryAction::kInstallFstd ||
         action == installer::EntryAction::kSkipFile;
}

bool HasValue(const installer::XmlDocument& document, installer::ElementPos pos,
              std::u16string_view name) {
  // The first attribute of that name decides. Present but empty counts the same as having no
  // value.
  for (const installer::XmlAttribute& attribute : document.Attributes(pos))
    if (attribute.name == name) return !attribute.value.empty();
  return false;
}

}  // namespace

LintReport LintManifest(const installer::XmlDocument& source, const ManifestWalk& walk) {
  LintReport report;
  installer::XmlDocument document = source;
  while (document.FindChildElement(u"")) {
    const installer::ElementPos pos = document.ChildPos();
    document.EnterElement();
    const std::u16string name = document.GetAttribute(u"NAME");
    // The TOTAL element and RQ groups are left out. Any other group with children is reported
    // along with its child count.
    if (pos != walk.totalPos && name != u"RQ") {
      int entries = 0;
      // The group's children are counted by calling FindChildElement on a copy until it finds no
      // more.
      installer::XmlDocument group = document;
      while (group.FindChildElement(u"")) ++entries;
      if (entries > 0)
        report.warnings.push_back("group NAME=\"" + Utf8(name) +
                                  "\" is not \"RQ\": the installer passes over its " +
                                  std::to_string(entries) + " entries");
    }
    document.LeaveElement();
  }

  std::map<std::u16string, std::u16string> folded;  // lower-cased target -> first as written
  for (const ManifestEntry& entry : walk.entries) {
    const std::string path = Utf8(entry.filePath);
    // An absent FILE_FLAG and an empty one are treated alike.
    if (!HasValue(source, entry.pos, u"FILE_FLAG"))
      report.warnings.push_back(path + ": no FILE_FLAG: the installer makes a folder of it");
    // The prefix test is case-sensitive, so "D:\ROOT\" is reported as well.
    if (!entry.filePath.starts_with(u"d:\\ROOT\\"))
      report.warnings.push_back(path +
                                ": outside d:\\ROOT\\: the installer uses the path unchanged");
    if (!InstallsAFile(entry.action)) continue;
    const std::u16string mapped = installer::MapTargetPath(entry.filePath);
    // The first spelling of each lower-cased target is kept. A later spelling that differs only in
    // case is reported, but an exact repeat is not.
    auto [it, fresh] = folded.emplace(platform::LowerCase(mapped), mapped);
    if (!fresh && it->second != mapped)
      report.warnings.push_back(path + ": differs from " + Utf8(it->second) +
                                " only in case: installed names are lower-cased, so one "
                                "overwrites the other");
  }
  // An empty walk is the only error; everything else is a warning.
  if (walk.entries.empty())
    report.errors.push_back(
        "no entry of CLASS \"FILE\" in a group named \"RQ\": the installer would do nothing");
  return report;
}

}  // namespace zkpack
