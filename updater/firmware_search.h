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

// Searches the folder of `programPath` for a file named exactly "mcurom.bin" or "MCUROM.BIN"
// (no other form of the name) and gives the path to store: the pattern with "*.*" replaced by
// "mcurom.bin". On a case-exact host file system (no device root) the name is taken as found,
// since "mcurom.bin" would name no file there. Nothing when no entry matches.
std::optional<std::string> FindFirmwareBeside(std::string_view programPath, bool caseExactNames);

}  // namespace updater
