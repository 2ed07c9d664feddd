// PATHs inside a mounted volume. A PATH is the names from a top folder
// ("Root" or "Extra Found Files") down to an entry, joined by "/"; inside a
// name "%" is written "%25" and "/" is written "%2F". A PATH may leave out the
// leading "Root/". Each component matches a name exactly or, when exactly one
// entry matches it that way, ignoring case. A PATH may name several entries
// (a live and a deleted file of one name).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/fs/volume.h"

namespace tessaly {

// One name of a PATH: UTF-8 with "%" and "/" escaped.
std::string EscapePathName(std::u16string_view name);
// `parent` + "/" + the escaped name; just the escaped name when parent is empty.
std::string ChildPath(const std::string& parent, std::u16string_view name);
// Appends "/" (unless `path` is empty) and the escaped name to `path` in place.
void AppendPathName(std::string& path, std::u16string_view name);
// The names of a PATH, unescaped. Empty components (a leading, doubled or
// trailing "/") are dropped. A "%" not followed by "25" or "2F" (either case)
// stays as it is.
std::vector<std::u16string> SplitPath(std::string_view path);

struct NodeAtPath {
  NodeRef node;
  std::string path;  // the PATH as listed: from the top folder, names exact
};

// The top folders with their PATHs.
std::vector<NodeAtPath> TopFolderPaths(const MountedVolume& volume);
// Every node the PATH names, in tree order; empty when none.
std::vector<NodeAtPath> FindPath(const MountedVolume& volume, std::string_view path);
// The PATH of a node, found by a walk down from the top folders (iterative;
// each folder once); empty when the node hangs in no top folder.
std::string PathOf(const MountedVolume& volume, NodeRef node);

}  // namespace tessaly
