// file_dialog.h - the file-open dialog.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct FileFilter {
  std::string description;            // "bin files (*.bin)"
  std::vector<std::string> patterns;  // {"*.bin"}
};

// "desc|pat;pat|desc|pat||" as the device's file dialogs take it.
std::vector<FileFilter> ParseFileFilter(const std::string& filter);

// True when the file name part of `path` matches one of the patterns (case ignored, as on the
// device's file system; "*" and "?" wildcards).
bool MatchesFilter(const FileFilter& filter, const std::string& path);

struct FileOpenRequest {
  std::string filter;       // the raw filter list, as above
  std::string initialName;  // proposed file name, e.g. "MCUROM.BIN"
  int selectedFilter = 0;   // index of the filter shown first
};

// Blocks until the user picks a file (its full path) or cancels (nothing). Logged as
// "filedialog". On a dialog's thread the dialog keeps handling timers and messages meanwhile.
std::optional<std::string> ShowFileOpenDialog(const FileOpenRequest& request);

}  // namespace platform
