// settings_copy.h - the kit's settings files copied flat into the device's settings folder.
#pragma once

#include <string_view>

namespace launcher {

inline constexpr char kSettingsFolder[] = "\\DATA\\VER_SETTING";

// Copies every file of the tree `source` (a folder path without a trailing separator), at any
// depth, straight into "\DATA\VER_SETTING\" under its own name, replacing a file of that name;
// subfolders are walked depth-first as they are met, so of two files with one name the later
// one stays. Failed copies are traced and passed over. False when `source` is empty or lists
// nothing.
bool CopySettingsFolder(std::string_view source);

}  // namespace launcher
