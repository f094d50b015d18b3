// tree_manifest.cpp - walks a folder tree into a manifest of one "RQ" group.
#include "tools/zkpack/tree_manifest.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "platform/core/text.h"

namespace zkpack {
namespace {

namespace fs = std::filesystem;

// The device's paths hold at most 259 characters (its path buffers end in a terminator).
constexpr size_t kMaxDevicePathUnits = 259;
// Counted in UTF-8 bytes, not characters: a name of 86 three-byte characters is 258 bytes and is
// refused.
constexpr size_t kMaxNameBytes = 255;

// Why the device would refuse `name` as one path component, or nothing.
std::optional<std::string> NameProblem(const std::string& name) {
  if (name == "." || name == "..") return std::string("not a name on the device");
  // A name whose bytes do not come back unchanged after conversion to UTF-16 and back is refused.
  // The checks run in order and the first problem found is the one reported, so a long name that
  // is not UTF-8 is reported for its encoding.
  if (platform::Utf16ToUtf8(platform::Utf8ToUtf16(name)) != name)
    return std::string("not UTF-8: the manifest cannot name it");
  if (name.size() > kMaxNameBytes) return std::string("a name longer than 255 bytes");
  // Bytes of 0x80 and above pass, so UTF-8 letters are kept. Only bytes below 0x20 and the listed
  // punctuation are refused, and the first such byte in the name is the one named.
  for (unsigned char c : name) {
    if (c < 0x20) return std::string("a control character in the name");
    if (std::string_view("\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
      return std::string("the character '") + static_cast<char>(c) + "' in the name";
  }
  return std::nullopt;
}

// Only '&' is replaced. The other characters that would break a double-quoted attribute ('<' and
// '"') are among those NameProblem refuses.
std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '&' ? std::string("&amp;") : std::string(1, c);
  return out;
}

// The device path is appended to "d:\ROOT": `to` "\flashdisk\app" and file "\a.bin" give
// FILE_PATH="d:\ROOT\flashdisk\app\a.bin". Flag 1 marks a file, 0 a folder or the DELETE, and
// `del` is 1 only for the DELETE.
std::string EntryTag(const std::string& devicePath, int flag, int del) {
  return "<FILE CLASS=\"FILE\" FILE_PATH=\"d:\\ROOT" + XmlEscaped(devicePath) + "\" FILE_FLAG=\"" +
         std::to_string(flag) + "\" DELETE=\"" + std::to_string(del) + "\"/>\n";
}

// Collects FILE tags in entries_ and pushes one source per tag into out_->sources in the same
// order, so the two stay paired. Refusals go to out_->refused without stopping the walk.
class TreeWalk {
 public:
  TreeWalk(const std::string& to, TreeManifest* out) : to_(to), out_(out) {}

  // Adds the entries of the host folder `host`, whose place below the tree is `rel` ("" or
  // "\sub"), with its files before its folders.
  void Folder(const fs::path& host, const std::string& rel) {
    std::error_code error;
    std::vector<std::string> names;
    for (fs::directory_iterator it(host, error), end; !error && it != end; it.increment(error))
      names.push_back(it->path().filename().string());
    if (error) {
      // An unreadable folder is refused as a whole, with the tree's root shown as "\". Its own
      // folder entry was already added by the parent before it was descended into.
      Refuse(rel.empty() ? "\\" : rel, "cannot read the folder: " + error.message());
      return;
    }
    // Sorting bytewise makes the order, and so the manifest, the same on every run for the same
    // tree.
    std::sort(names.begin(), names.end());
    // Installed names are lower-cased and the device ignores case: such names would collide.
    std::map<std::u16string, std::string> folded;
    std::vector<std::pair<std::string, std::string>> folders;  // name, rel
    for (const std::string& name : names) {
      const std::string path = rel + "\\" + name;
      // A refused name is not entered in `folded`, so it never blocks another name.
      if (auto problem = NameProblem(name)) {
        Refuse(path, *problem);
        continue;
      }
      auto [it, fresh] = folded.emplace(platform::LowerCase(platform::Utf8ToUtf16(name)), name);
      if (!fresh) {
        Refuse(path, "differs from " + rel + "\\" + it->second +
                         " only in case (the device ignores case)");
        continue;
      }
      const std::string device = DevicePath(path);
      // Measured in UTF-16 units, as the device counts them, and on the full device path including
      // `to`.
      if (platform::Utf8ToUtf16(device).size() > kMaxDevicePathUnits) {
        Refuse(path, device + " is longer than 259 characters");
        continue;
      }
      // symlink_status does not follow links, so a link to a folder is refused rather than walked.
      const fs::file_status status = fs::symlink_status(host / name, error);
      if (error) {
        Refuse(path, error.message());
      } else if (fs::is_directory(status)) {
        folders.emplace_back(name, path);
      } else if (!fs::is_regular_file(status)) {
        Refuse(path, fs::is_symlink(status) ? "a symbolic link: only files and folders are packed"
                                            : "not a file or a folder");
      } else if (platform::LowerCase(platform::Utf8ToUtf16(device)) ==
                 u"\\flashdisk\\windows\\simsun_bak.ttc") {
        Refuse(path, "the installer never writes " + device);
      } else {
        Add(device, 1, path);
      }
    }
    // Folders come after all files of this folder. Each folder's entry is added just before its
    // own contents (depth first), so a parent always precedes its children.
    for (const auto& [name, path] : folders) {
      Add(DevicePath(path), 0, "");
      Folder(host / name, path);
    }
  }

  // With `to` as the root "\", `rel` already begins with "\", so prefixing would double it: rel
  // "\a" gives "\a"; with `to` "\flashdisk\app" it gives "\flashdisk\app\a".
  std::string DevicePath(const std::string& rel) const { return to_ == "\\" ? rel : to_ + rel; }

  void Add(const std::string& device, int flag, const std::string& source) {
    entries_ += EntryTag(device, flag, 0);
    out_->sources.push_back(source);
  }
  void Refuse(const std::string& rel, const std::string& why) {
    out_->refused.push_back(rel + ": " + why);
  }
  const std::string& entries() const { return entries_; }

 private:
  std::string to_;
  TreeManifest* out_;
  std::string entries_;
};

// "\flashdisk\app\" and "\flashdisk\app" are one folder; "\" is the root.
std::string TrimmedTo(const std::string& to) {
  std::string trimmed = to;
  while (trimmed.size() > 1 && trimmed.back() == '\\') trimmed.pop_back();
  return trimmed;
}

}  // namespace

std::optional<std::string> ToFolderProblem(const std::string& to) {
  // Each component is checked with NameProblem. A doubled backslash ("\a\\b") yields an empty
  // component and is refused; trailing backslashes were trimmed first, so "\a\" is accepted.
  if (to.empty() || to[0] != '\\')
    return "--to " + to + ": a device folder starting with \\ (\"\\flashdisk\\app\")";
  const std::string trimmed = TrimmedTo(to);
  for (size_t start = 1; start < trimmed.size();) {
    size_t end = trimmed.find('\\', start);
    if (end == std::string::npos) end = trimmed.size();
    const std::string name = trimmed.substr(start, end - start);
    if (name.empty()) return "--to " + to + ": an empty folder name";
    if (auto problem = NameProblem(name)) return "--to " + to + ": " + name + ": " + *problem;
    start = end + 1;
  }
  return std::nullopt;
}

TreeManifest BuildTreeManifest(const TreeOptions& options) {
  TreeManifest out;
  // ToFolderProblem is not called here, and `to` is used as given apart from the trimming.
  const std::string to = TrimmedTo(options.to);
  std::string head;
  // The DELETE precedes every other entry. It has no content, so its source is "", which keeps
  // `sources` paired with the tags.
  if (options.deleteFirst) {
    head += EntryTag(to, 0, 1);
    out.sources.push_back("");
  }
  TreeWalk walk(to, &out);
  walk.Folder(options.tree, "");
  std::string total;
  if (!options.total.empty()) {
    // Counted after the walk, so the count includes the DELETE and folder entries. With
    // --delete-first, one folder and two files in it, the count is 1 + 1 + 2 = 4.
    const size_t count = out.sources.size();
    // A value other than "auto" is written as given, unchecked here.
    total = "<TOTAL TOTAL=\"" + (options.total == "auto" ? std::to_string(count) : options.total) +
            "\"/>\n";
  }
  out.text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZK>\n" + total +
             "<GROUP NAME=\"RQ\">\n" + head + walk.entries() + "</GROUP>\n</ZK>\n";
  return out;
}

}  // namespace zkpack
