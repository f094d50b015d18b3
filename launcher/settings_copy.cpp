// settings_copy.cpp - the depth-first walk of the kit's settings tree.
#include "launcher/settings_copy.h"

#include <string>

#include "platform/core/trace.h"
#include "platform/fs/device_fs.h"

namespace launcher {
namespace {

bool CopyTree(std::string_view source, bool subfolder) {
  if (source.empty()) return false;
  std::string folder(source);
  platform::FsResult<std::vector<platform::FolderEntry>> listing =
      platform::FindEntries(folder + "\\*.*");
  // A subfolder that cannot be listed loses all its files at once: traced like a failed copy.
  // A missing kit settings folder is a kit without settings, and is not.
  if (!listing.ok() && subfolder)
    platform::Trace("CopySettingsFolder: list %s failed, error %u \r\n", folder.c_str(),
                    platform::ToCode(listing.error));
  if (!listing.ok() || listing.value.empty()) return false;

  for (const platform::FolderEntry& entry : listing.value) {
    if (entry.name == "." || entry.name == "..") continue;
    std::string path = folder + "\\" + entry.name;
    if (entry.attributes & platform::kAttributeDirectory) {
      (void)CopyTree(path, true);
      continue;
    }
    std::string target = std::string(kSettingsFolder) + "\\" + entry.name;
    platform::FsError copied = platform::CopyFile(path, target, false);
    // Nothing on screen, as on the device, but a trace to find a setting that did not arrive.
    if (copied != platform::FsError::kOk)
      platform::Trace("CopySettingsFolder: copy %s to %s failed, error %u \r\n", path.c_str(),
                      target.c_str(), platform::ToCode(copied));
  }
  return true;
}

}  // namespace

bool CopySettingsFolder(std::string_view source) {
  return CopyTree(source, false);
}

}  // namespace launcher
