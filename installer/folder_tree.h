// folder_tree.h - folder chains along a target path, and removal of whole folder trees.
//
// Paths are device paths with "\" as separator. Results of creating and removing are not
// reported: a step that fails is passed over and the next one runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace installer {

// The folder names of the last CreateFolderChain, in order (install worker only).
extern std::vector<std::u16string> pathComponents;

// Creates every folder along `path` from the root "\" down, as far as they are missing; the last
// component too when `includeLast`, else it is a file name. A path over 256 characters is
// reported ("456094375230KDW") and still processed.
void CreateFolderChain(std::u16string_view path, bool includeLast);

// Appends the folder names of `path` to pathComponents: every non-empty name between
// separators, and the text after the last one when `includeLast`. Stops at the 100th separator
// and reports that ("ERROR:DSAGSDA9834394578!").
void SplitPathComponents(std::u16string_view path, size_t length, bool includeLast);

// Removes everything below `path` and then `path` itself, whatever the depth. Links inside the
// tree are removed as links; nothing outside the tree is touched.
void DeleteFolderTree(std::u16string_view path);

// Deletes every file below `folder` (a path ending in "\"), depth first; folders stay.
void DeleteFilesInTree(const std::u16string& folder);

// Removes `folder` (ending in "\") and every folder below it that holds no file, deepest first.
void RemoveEmptyFolders(const std::u16string& folder);

}  // namespace installer
