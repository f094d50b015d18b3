// firmware_search.cpp - the exact-name search for the firmware beside the program.
#include "updater/firmware_search.h"

#include "platform/fs/device_fs.h"

namespace updater {
namespace {

constexpr std::string_view kEveryEntry = "*.*";
constexpr std::string_view kHostProgramName = "Velmora";

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  size_t start = 0;
  for (size_t at; (at = text.find(from, start)) != std::string_view::npos; start = at + from.size())
    out.append(text.substr(start, at - start)).append(to);
  out.append(text.substr(start));
  return out;
}

}  // namespace

std::string FirmwareSearchPattern(std::string_view programPath) {
  std::string pattern = ReplaceAll(programPath, kProgramFileName, kEveryEntry);
  size_t cut = pattern.find_last_of("\\/");
  if (cut != std::string::npos && std::string_view(pattern).substr(cut + 1) == kHostProgramName)
    pattern.replace(cut + 1, std::string::npos, kEveryEntry);
  return pattern;
}

std::optional<std::string> FindFirmwareBeside(std::string_view programPath, bool caseExactNames) {
  if (programPath.empty()) return std::nullopt;
  std::string pattern = FirmwareSearchPattern(programPath);
  auto entries = platform::FindEntries(pattern);
  if (!entries.ok()) return std::nullopt;
  for (const platform::FolderEntry& entry : entries.value) {
    if (entry.attributes & platform::kAttributeDirectory) continue;
    if (entry.name != kFirmwareName && entry.name != kFirmwareNameUpper) continue;
    return ReplaceAll(pattern, kEveryEntry, caseExactNames ? entry.name : kFirmwareName);
  }
  return std::nullopt;
}

}  // namespace updater
