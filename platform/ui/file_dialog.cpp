// file_dialog.cpp - filter lists and the file-open dialog through the active back end.
#include "platform/ui/file_dialog.h"

#include <fnmatch.h>

#include "platform/ui/ui_backend.h"
#include "platform/ui/ui_log.h"

namespace platform {

std::vector<FileFilter> ParseFileFilter(const std::string& filter) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < filter.size()) {
    // For "Bin|*.bin;*.img|All|*.*||" the parts are "Bin", "*.bin;*.img", "All" and "*.*"; the
    // first empty field ends the scan.
    size_t bar = filter.find('|', start);
    if (bar == std::string::npos) bar = filter.size();
    if (bar == start) break;  // "||" ends the list
    parts.push_back(filter.substr(start, bar - start));
    start = bar + 1;
  }
  std::vector<FileFilter> filters;
  // Parts are taken in description and pattern pairs, so a trailing description without patterns
  // is dropped.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    FileFilter f{parts[i], {}};
    size_t p = 0;
    const std::string& list = parts[i + 1];
    // Running up to and including size() takes the pattern after the last ';'; empty patterns, as
    // in ";;", are skipped.
    while (p <= list.size()) {
      size_t semi = list.find(';', p);
      if (semi == std::string::npos) semi = list.size();
      if (semi > p) f.patterns.push_back(list.substr(p, semi - p));
      p = semi + 1;
    }
    filters.push_back(std::move(f));
  }
  return filters;
}

bool MatchesFilter(const FileFilter& filter, const std::string& path) {
  // When there is no separator, find_last_of gives npos and npos + 1 wraps to 0, so the whole path
  // is the name.
  std::string name = path.substr(path.find_last_of("/\\") + 1);
  for (const auto& pattern : filter.patterns) {
    // "*.*" means every file, with or without a dot, as on the device.
    if (pattern == "*.*" || pattern == "*") return true;
    // FNM_CASEFOLD makes "*.BIN" match "fw.bin".
    if (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
  }
  return false;
}

std::optional<std::string> ShowFileOpenDialog(const FileOpenRequest& request) {
  // The back end gets both the raw filter text and its parsed form; the answer is logged after the
  // user decides, or as null on cancel.
  auto answer = ActiveUiBackend().AskFileToOpen(request, ParseFileFilter(request.filter));
  UiEvent event("filedialog");
  event.Text("filter", request.filter).Text("initial", request.initialName);
  if (answer) {
    event.Text("answer", *answer);
  } else {
    event.Null("answer");
  }
  event.Write();
  return answer;
}

}  // namespace platform
