// install_summary.cpp - the closing summary of zkpack install.
#include "tools/zkpack/install_summary.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/core/host_file.h"
#include "platform/core/text.h"
#include "platform/fs/device_fs.h"
#include "platform/fs/device_path.h"
#include "platform/fs/fs_error.h"

namespace zkpack {
namespace {

using installer::EntryAction;

// A plain substring test: device messages are matched by fragments, never as whole lines.
bool Has(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// The folder above a host path, and whether this user may change it.
std::string FolderProblem(const std::string& hostPath) {
  // The last "/" splits off the folder, so "/r/a/b.txt" gives "/r/a". A path with no slash, or
  // with only a leading one, gets no folder check.
  const size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return {};
  const std::string folder = hostPath.substr(0, slash);
  // access() checks with the real user's rights, and its errno is passed on to say why the folder
  // cannot be changed.
  if (::access(folder.c_str(), W_OK) != 0)
    return "its folder cannot be changed (" + platform::HostPathProblem(folder, errno) + ")";
  return {};
}

// The target as it lies now, for failures the device shows no code for.
std::string LookAtTarget(const installer::EntryOutcome& outcome) {
  const std::string path = platform::Utf16ToUtf8(outcome.path);
  platform::ResolvedPath where;
  const platform::FsError resolved = platform::ResolvePath(path, &where);
  // A lookup error other than a missing path is itself the answer. kPathNotFound goes on, with
  // where.exists false.
  if (resolved != platform::FsError::kOk && resolved != platform::FsError::kPathNotFound)
    return platform::FsErrorText(resolved);
  const bool isFolder = where.exists && S_ISDIR(where.st.st_mode);
  const bool readOnly = where.exists && (where.st.st_mode & S_IWUSR) == 0;
  // The folder is checked only when the target exists or resolved cleanly, so a missing folder on
  // the way is not blamed on write rights.
  const std::string folder = where.exists || resolved == platform::FsError::kOk
                                 ? FolderProblem(where.hostPath)
                                 : std::string();
  // Within each action the most specific cause is tested first, so a folder in the way wins over a
  // folder without write rights.
  switch (outcome.action) {
    case EntryAction::kInstallFile:
    case EntryAction::kInstallFstd:
      if (isFolder) return "a folder of that name is in the way";
      if (readOnly) return "the file there is read-only";
      if (!folder.empty()) return "the file cannot be written: " + folder;
      return "the file cannot be written";
    case EntryAction::kDeleteFile:
      if (readOnly) return "the file is read-only";
      if (!folder.empty()) return "the file cannot be deleted: " + folder;
      return "the file cannot be deleted";
    case EntryAction::kDeleteTree:
      if (!folder.empty()) return "the folder cannot be removed: " + folder;
      return "the folder or something in it cannot be removed (read-only or in use)";
    case EntryAction::kCreateFolders:
      if (where.exists && !isFolder) return "a file of that name is in the way";
      if (!folder.empty()) return "the folder cannot be made: " + folder;
      return "the folder (or one above it) cannot be made";
    case EntryAction::kSkipFile:
    case EntryAction::kNotOurs:
      break;
  }
  // Skipped and not-ours entries leave nothing on the device to look at.
  return "failed";
}

}  // namespace

std::string EntryFailureCause(const installer::EntryOutcome& outcome,
                              const std::string& deviceMessage) {
  // "688: file not written !error: code=5": the code in words.
  if (const size_t code = deviceMessage.find("code="); code != std::string::npos) {
    // For "... code=5", strtoul reads the digits after the five characters of "code=", and that
    // number is taken as an FsError for its text.
    const auto number =
        static_cast<uint32_t>(std::strtoul(deviceMessage.c_str() + code + 5, nullptr, 10));
    // The prefix depends on whether the message also says the package was not read; otherwise a
    // failed write is assumed.
    std::string cause = Has(deviceMessage, "package not read") ? "the package cannot be read: "
                                                               : "the file cannot be written: ";
    return cause + platform::FsErrorText(static_cast<platform::FsError>(number));
  }
  if (Has(deviceMessage, "CHECKSUM ERROR"))
    return "the file read back does not match its HJY (the package is damaged)";
  if (Has(deviceMessage, "package too short"))
    return "its content lies beyond the package's end (the package is cut short)";
  if (Has(deviceMessage, "device root")) return "the manifest asks to delete the whole device";
  // Either of these device markers points at the folder chain.
  if (Has(deviceMessage, "456094375230KDW") || Has(deviceMessage, "ERROR:DSAGSDA"))
    return "its folder chain cannot be made (path too long, or a folder on the way is missing)";
  // No message matched, so the target is looked at on the host as it is now.
  return LookAtTarget(outcome);
}

void InstallSummary::Message(const std::string& text) {
  std::lock_guard lock(mutex_);
  pending_.push_back(text);
}

void InstallSummary::EntryHandled(const installer::EntryOutcome& outcome) {
  std::lock_guard lock(mutex_);
  // Moving out and then clearing leaves pending_ empty for the next entry, whether this entry
  // failed or not; a moved-from vector need not be empty.
  std::vector<std::string> messages = std::move(pending_);
  pending_.clear();
  if (!outcome.ok) {
    std::string joined;
    // Messages are joined with " / ", so "a" and "b" become "a / b". No messages at all give an
    // empty deviceMessage, which Print reports as none shown.
    for (const std::string& m : messages) joined += (joined.empty() ? "" : " / ") + m;
    failures_.push_back({platform::Utf16ToUtf8(outcome.path),
                         installer::EntryActionName(outcome.action),
                         EntryFailureCause(outcome, joined), joined});
    return;
  }
  ++succeeded_;
  // Each success adds to succeeded_ and to exactly one category; kSkipFile and kNotOurs both count
  // as skipped.
  switch (outcome.action) {
    case EntryAction::kInstallFile:
    case EntryAction::kInstallFstd:
      ++written_;
      break;
    case EntryAction::kDeleteFile:
    case EntryAction::kDeleteTree:
      ++deleted_;
      break;
    case EntryAction::kCreateFolders:
      ++foldersMade_;
      break;
    case EntryAction::kSkipFile:
    case EntryAction::kNotOurs:
      ++skipped_;
      break;
  }
}

bool InstallSummary::AllSucceeded() const {
  std::lock_guard lock(mutex_);
  // This is also true when no entry was handled at all.
  return failures_.empty();
}

void InstallSummary::Print(std::FILE* out, int total, const std::string& root) const {
  std::lock_guard lock(mutex_);
  // The temporary string from to_string lives to the end of the full expression, so its c_str()
  // stays valid inside fprintf.
  std::fprintf(out, "installed %d of TOTAL %d entries into %s: %s\n", succeeded_, total,
               root.c_str(),
               failures_.empty() ? "every entry succeeded"
                                 : (std::to_string(failures_.size()) + " failed").c_str());
  std::fprintf(out, "  %d files written, %d deleted (files or folders), %d folders made", written_,
               deleted_, foldersMade_);
  if (skipped_ > 0) std::fprintf(out, ", %d skipped (never written on the device)", skipped_);
  std::fprintf(out, "\n");
  // Each failure takes two lines: its plain cause, then the device's own words beneath it.
  for (const Failure& f : failures_) {
    std::fprintf(out, "  failed %s (%s): %s\n", f.path.c_str(), f.action.c_str(), f.cause.c_str());
    std::fprintf(out, "         device message: %s\n",
                 f.deviceMessage.empty() ? "(none: the device shows nothing for this failure)"
                                         : f.deviceMessage.c_str());
  }
}

}  // namespace zkpack
