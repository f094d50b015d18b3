// diff_command.cpp - zkpack diff: what installing one package changes compared with another.
//
// An entry is known by its target, ignoring case as the device does; when a package names a
// target more than once, its last entry is the one that stays on the device.
#include <unistd.h>

#include <cstdio>
#include <map>
#include <optional>

#include "platform/core/text.h"
#include "platform/ui/ui_log.h"
#include "tools/zkpack/manifest_entries.h"
#include "tools/zkpack/package_file.h"
#include "tools/zkpack/zkpack.h"
#include "tools/zkpack/zkpack_usage.h"

namespace zkpack {
namespace {

using Targets = std::map<std::u16string, ManifestEntry>;

// Adds one package's entries to `targets`, keyed by lower-cased target. A later entry for the same
// key assigns over an earlier one. On a failed open it reports the problem and returns
// OpenPackage's code.
int LoadTargets(const std::string& path, Targets* targets) {
  PackageFile package;
  std::string problem;
  if (int code = OpenPackage(path, &package, &problem); code != kExitOk) {
    Complain(problem);
    return code;
  }
  for (ManifestEntry& entry : CollectEntries(package.manifest).entries)
    (*targets)[platform::LowerCase(entry.targetPath)] = std::move(entry);
  return kExitOk;
}

// Entries match when they have the same action and, for actions that carry content, the same
// length and HJY. The spelling of the target plays no part, since both maps are keyed by the
// lower-cased target.
bool SameEffect(const ManifestEntry& a, const ManifestEntry& b) {
  if (a.action != b.action) return false;
  return !TakesContent(a.action) || (a.len == b.len && a.hjy == b.hjy);
}

// Lower-case hex without leading zeros. Sixteen bytes hold any 32-bit value's eight digits and the
// terminator.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// "LEN=3 HJY=1a2b" for an entry with content, "" for others.
std::string Content(const ManifestEntry& e) {
  return TakesContent(e.action) ? "LEN=" + std::to_string(e.len) + " HJY=" + Hex(e.hjy) : "";
}

// Writes the fields without braces; the caller supplies them. Example:
// "action":"…","len":3,"hjy":"1a2b".
void AppendEntryJson(std::string& line, const ManifestEntry& e) {
  line += "\"action\":\"";
  line += installer::EntryActionName(e.action);
  line += "\"";
  if (TakesContent(e.action))
    line += ",\"len\":" + std::to_string(e.len) + ",\"hjy\":\"" + Hex(e.hjy) + "\"";
}

// The pointers point into the maps loaded by RunDiff, which outlive the rows. `was` is null for
// added rows and `becomes` is null for removed ones.
struct Row {
  const char* change;            // added, removed, changed, same
  const ManifestEntry* was;      // in A
  const ManifestEntry* becomes;  // in B
};

void PrintJson(const Row& row) {
  const ManifestEntry& shown = row.becomes != nullptr ? *row.becomes : *row.was;
  std::string line = "{\"change\":\"" + std::string(row.change) + "\",\"target\":";
  platform::AppendJsonString(line, platform::Utf16ToUtf8(shown.targetPath));
  line += ",";
  AppendEntryJson(line, shown);
  // `change` is a const char*; the comparison goes through string_view so that text, not pointers,
  // is compared.
  if (row.was != nullptr && row.becomes != nullptr && row.change != std::string_view("same")) {
    line += ",\"was\":{";
    AppendEntryJson(line, *row.was);
    line += "}";
  }
  std::printf("%s}\n", line.c_str());
}

// For a row present in both packages, the detail reads "now LEN=3 HJY=1a2b, was ACTION LEN=2
// HJY=ff". Either half drops its content part when that action carries none.
void PrintTableRow(const Row& row) {
  const ManifestEntry& shown = row.becomes != nullptr ? *row.becomes : *row.was;
  std::string detail = Content(shown);
  if (row.was != nullptr && row.becomes != nullptr) {
    detail = "was " + std::string(installer::EntryActionName(row.was->action));
    if (!Content(*row.was).empty()) detail += " " + Content(*row.was);
    if (!Content(shown).empty()) detail = "now " + Content(shown) + ", " + detail;
  }
  std::printf("%-8s %-14s %s%s%s\n", row.change, installer::EntryActionName(shown.action),
              platform::Utf16ToUtf8(shown.targetPath).c_str(), detail.empty() ? "" : "  ",
              detail.c_str());
}

}  // namespace

// The last of --table and --json wins. With neither, a table is printed when stdout is a terminal.
// Rows follow B's lower-cased keys in order, and removed targets come last. The result is kExitOk
// whatever the differences.
int RunDiff(const std::vector<std::string>& args) {
  std::optional<bool> table;
  std::vector<std::string> packages;
  for (const std::string& arg : args) {
    if (arg == "--table" || arg == "--json")
      table = arg == "--table";
    else if (arg.starts_with('-') && arg.size() > 1)
      return UsageError("diff", "unknown option '" + arg + "'");
    else
      packages.push_back(arg);
  }
  if (packages.size() < 2) return UsageError("diff", "two packages A and B are needed");
  if (packages.size() > 2) return UsageError("diff", "unexpected argument '" + packages[2] + "'");
  Targets a, b;
  if (int code = LoadTargets(packages[0], &a); code != kExitOk) return code;
  if (int code = LoadTargets(packages[1], &b); code != kExitOk) return code;
  const bool asTable = table.value_or(::isatty(STDOUT_FILENO) == 1);

  std::vector<Row> rows;
  for (const auto& [key, entry] : b) {
    auto it = a.find(key);
    if (it == a.end())
      rows.push_back({"added", nullptr, &entry});
    else
      rows.push_back({SameEffect(it->second, entry) ? "same" : "changed", &it->second, &entry});
  }
  for (const auto& [key, entry] : a)
    if (!b.contains(key)) rows.push_back({"removed", &entry, nullptr});

  // Counting runs over every row, including "same" rows the table omits. The counts["..."] lookups
  // in the summary line give 0 for kinds that never occurred.
  std::map<std::string_view, int> counts;
  for (const Row& row : rows) {
    ++counts[row.change];
    if (!asTable)
      PrintJson(row);
    else if (row.change != std::string_view("same"))
      PrintTableRow(row);
  }
  if (asTable)
    std::printf("%d added, %d removed, %d changed, %d same\n", counts["added"], counts["removed"],
                counts["changed"], counts["same"]);
  return kExitOk;
}

}  // namespace zkpack
