// file_dialog.h - the file-open dialog.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ui_types.h"

namespace platform {

// "desc|pat;pat|desc|pat||" as the device's file dialogs take it.
std::vector<FileFilter> ParseFileFilter(const std::string& filter);

// True when the file name part of `path` matches one of the patterns (case ignored, as on the
// device's file system; "*" and "?" wildcards).
bool MatchesFilter(const FileFilter& filter, const std::string& path);

// Blocks until the user picks a file (its full path) or cancels (nothing). Logged as
// "filedialog". On a dialog's thread the dialog keeps handling timers and messages meanwhile.
std::optional<std::string> ShowFileOpenDialog(const FileOpenRequest& request);

}  // namespace platform
