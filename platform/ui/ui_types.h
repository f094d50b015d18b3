// ui_types.h - the values that pass between programs, message boxes, file dialogs and back ends.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class MessageBoxButtons { kOk, kYesNo };
enum class MessageBoxIcon { kNone, kInformation, kWarning, kError, kQuestion };
enum class MessageBoxAnswer { kOk, kYes, kNo };

struct FileFilter {
  std::string description;            // "bin files (*.bin)"
  std::vector<std::string> patterns;  // {"*.bin"}
};

struct FileOpenRequest {
  std::string filter;       // the raw filter list: "desc|pat;pat|desc|pat||"
  std::string initialName;  // proposed file name, e.g. "MCUROM.BIN"
  int selectedFilter = 0;   // index of the filter shown first
};

}  // namespace platform
