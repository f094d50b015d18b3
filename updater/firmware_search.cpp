// firmware_search.cpp - the exact-name search for the firmware beside the program.
#include "updater/firmware_search.h"

#include <algorithm>
#include <filesystem>
#include <vector>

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

// The names of the files (not folders) that `pattern` finds, in the listing's order. A host
// path is listed on the host even under a device root: a program outside the root has a host
// path of its own, and its firmware lies beside it there.
std::optional<std::vector<std::string>> FilesMatching(const std::string& pattern, bool hostPath) {
  std::vector<std::string> names;
  if (!hostPath) {
    auto entries = platform::FindEntries(pattern);
    if (!entries.ok()) return std::nullopt;
    for (const platform::FolderEntry& entry : entries.value)
      if (!(entry.attributes & platform::kAttributeDirectory)) names.push_back(entry.name);
    return names;
  }
  size_t cut = pattern.find_last_of('/');
  std::string folder = pattern.substr(0, cut + 1);
  std::string wanted = pattern.substr(cut + 1);
  std::error_code ec;
  // Stepped with an error code: a range-for would throw on an error after the first entry.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code typeError;
    if (it->is_directory(typeError) || !platform::NameMatchesPattern(name, wanted)) continue;
    names.push_back(std::move(name));
  }
  if (ec) return std::nullopt;
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::string FirmwareSearchPattern(std::string_view programPath) {
  std::string pattern = ReplaceAll(programPath, kProgramFileName, kEveryEntry);
  size_t cut = pattern.find_last_of("\\/");
  if (cut != std::string::npos && std::string_view(pattern).substr(cut + 1) == kHostProgramName)
    pattern.replace(cut + 1, std::string::npos, kEveryEntry);
  return pattern;
}

bool IsHostPath(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

std::optional<std::string> FindFirmwareBeside(std::string_view programPath) {
  if (programPath.empty()) return std::nullopt;
  const bool hostPath = IsHostPath(programPath);
  std::string pattern = FirmwareSearchPattern(programPath);
  auto names = FilesMatching(pattern, hostPath);
  if (!names) return std::nullopt;
  for (const std::string& name : *names) {
    if (name != kFirmwareName && name != kFirmwareNameUpper) continue;
    // Host names keep their case: "mcurom.bin" would name no file there.
    return ReplaceAll(pattern, kEveryEntry, hostPath ? name : std::string(kFirmwareName));
  }
  return std::nullopt;
}

}  // namespace updater
