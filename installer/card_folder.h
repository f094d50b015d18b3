// card_folder.h - where the storage card and the package are, as the installer works them out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "installer/install_state.h"
#include "platform/os/registry.h"

namespace installer {

inline constexpr char kCardFolderKey[] = "\\System\\StorageManager\\Profiles\\SDMemory";
inline constexpr char kCardFolderValue[] = "FOLDER";
inline constexpr char16_t kDefaultCardFolder[] = u"Storage Card";

// Fills state.cardFolder from the registry value "FOLDER", or "Storage Card" when the key cannot
// be opened or the value cannot be read.
void ReadCardFolderName(InstallState& state);

// The card folder a read of `value` gives: nothing when the read counts as failed (missing,
// over 520 bytes, not a string type, an odd length, no terminator, a multi-string without its
// second one); else the text up to the first terminator, which may be empty.
std::optional<std::u16string> CardFolderFromValue(
    const std::optional<platform::RegistryValue>& value);

// The program's folder, cut at its last "\" (never one of the first two characters), + "\ZK".
std::u16string PackagePathBeside(std::u16string_view programPath);

}  // namespace installer
