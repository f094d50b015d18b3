// tree_manifest.h - a manifest made from a folder tree, so that a kit author writes no XML.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zkpack {

struct TreeOptions {
  std::string tree;          // host folder whose contents go to `to`
  std::string to;            // device folder, "\flashdisk\app"
  bool deleteFirst = false;  // remove the device folder's tree before anything is installed
  std::string total;         // "" (no TOTAL element), "auto" or a decimal count
};

struct TreeManifest {
  std::string text;  // the manifest, UTF-8, without LEN, OFFSET and HJY (pack fills them)
  // One a FILE entry, in manifest order: the file's path below the tree as a device path
  // ("\sub\a.bin"), or "" for an entry without content (a folder, the DELETE).
  std::vector<std::string> sources;
  std::vector<std::string> refused;  // names the device would refuse, each with its reason
};

// The problem with --to, or nothing when it is a device folder path.
std::optional<std::string> ToFolderProblem(const std::string& to);

// Walks `options.tree`: one folder entry for every folder below it (parents before children),
// one install entry for every file, names sorted bytewise within a folder so that the same
// tree always gives the same manifest. A name that cannot be read as a folder or file is put
// in `refused` together with the names the device would refuse.
TreeManifest BuildTreeManifest(const TreeOptions& options);

}  // namespace zkpack
