// firmware_search.h - the firmware file "mcurom.bin" beside the updater's own executable.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace updater {

inline constexpr char kProgramFileName[] = "Velmora.exe";
inline constexpr char kFirmwareName[] = "mcurom.bin";
inline constexpr char kFirmwareNameUpper[] = "MCUROM.BIN";

// The program's folder as a search pattern: every "Velmora.exe" (exact case) in
// `programPath` becomes "*.*". A host build has no extension: a last component that is
// exactly "Velmora" stands for "Velmora.exe". Any other name leaves the path as it is, which
// then finds nothing.
std::string FirmwareSearchPattern(std::string_view programPath);

// True for a host path ("/home/me/kit/Velmora"); device paths start with "\". Without a device
// root every path the updater holds is a host path.
bool IsHostPath(std::string_view path);

// Searches the folder of `programPath` for a file named exactly "mcurom.bin" or "MCUROM.BIN"
// (no other form of the name) and gives the path to store: the pattern with "*.*" replaced by
// "mcurom.bin". The folder is searched in the same kind of path as the program's own, and a
// host folder, whose names are case-exact, gives the name as found. Nothing when no entry
// matches.
std::optional<std::string> FindFirmwareBeside(std::string_view programPath);

}  // namespace updater
