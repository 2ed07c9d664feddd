#include "engine/fs/node_path.h"

#include <unordered_set>

#include "engine/text/text_convert.h"

namespace tessaly {

std::string EscapePathName(std::u16string_view name) {
  std::string out;
  AppendPathName(out, name);
  return out;
}

std::string ChildPath(const std::string& parent, std::u16string_view name) {
  std::string out = parent;
  AppendPathName(out, name);
  return out;
}

void AppendPathName(std::string& path, std::u16string_view name) {
  if (!path.empty()) path += '/';
  const std::string utf8 = WideToUtf8(name);
  for (char c : utf8) {
    if (c == '%')
      path += "%25";
    else if (c == '/')
      path += "%2F";
    else
      path += c;
  }
}

std::vector<std::u16string> SplitPath(std::string_view path) {
  std::vector<std::u16string> names;
  std::string current;
  auto flush = [&] {
    if (!current.empty()) names.push_back(Utf8ToWide(current));
    current.clear();
  };
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '/') {
      flush();
    } else if (c == '%' && i + 2 < path.size() && path[i + 1] == '2' &&
               (path[i + 2] == '5' || path[i + 2] == 'F' || path[i + 2] == 'f')) {
      current += path[i + 2] == '5' ? '%' : '/';
      i += 2;
    } else {
      current += c;
    }
  }
  flush();
  return names;
}

std::vector<NodeAtPath> TopFolderPaths(const MountedVolume& volume) {
  std::vector<NodeAtPath> out;
  for (NodeRef top : TopFolders(volume)) out.push_back({top, EscapePathName(top.Name())});
  return out;
}

namespace {

// The entries among `candidates` whose name is `name`: the exact matches, or
// else the one entry that matches ignoring case, or else the FAT entries
// whose 8.3 short name matches ignoring case (as FAT compares them).
std::vector<NodeAtPath> MatchName(const std::vector<NodeAtPath>& candidates, const std::u16string& name) {
  std::vector<NodeAtPath> exact, folded;
  for (const NodeAtPath& entry : candidates) {
    if (entry.node.Name() == name)
      exact.push_back(entry);
    else if (NamesEqualIgnoringCase(entry.node.Name(), name))
      folded.push_back(entry);
  }
  if (!exact.empty()) return exact;
  if (folded.size() == 1) return folded;
  // Short names are made only here, when the long names gave no answer: most
  // lookups never pay for them.
  std::vector<NodeAtPath> shortMatches;
  for (const NodeAtPath& entry : candidates) {
    const std::u16string shortName = entry.node.ShortName();
    if (!shortName.empty() && NamesEqualIgnoringCase(shortName, name)) shortMatches.push_back(entry);
  }
  return shortMatches;
}

// The children of every folder in `folders` (each folder once), with paths.
std::vector<NodeAtPath> ChildrenOf(const std::vector<NodeAtPath>& folders) {
  std::vector<NodeAtPath> children;
  std::unordered_set<NodeRef, NodeRefHash> searched;  // a folder reached twice only in a damaged tree
  for (const NodeAtPath& entry : folders) {
    if (!searched.insert(entry.node).second) continue;
    const size_t count = entry.node.ChildCount();
    for (size_t i = 0; i < count; ++i) {
      const NodeRef child = entry.node.Child(i);
      if (child) children.push_back({child, ChildPath(entry.path, child.Name())});
    }
  }
  return children;
}

}  // namespace

std::vector<NodeAtPath> FindPath(const MountedVolume& volume, std::string_view path) {
  const std::vector<std::u16string> names = SplitPath(path);
  if (names.empty()) return {};
  const std::vector<NodeAtPath> tops = TopFolderPaths(volume);
  std::vector<NodeAtPath> current = MatchName(tops, names.front());
  size_t next = 1;
  if (current.empty()) {
    // The leading "Root/" was left out: the first name is looked up in Root.
    for (const NodeAtPath& top : tops)
      if (top.node.Name() == u"Root") current.push_back(top);
    next = 0;
  }
  for (size_t i = next; i < names.size() && !current.empty(); ++i) current = MatchName(ChildrenOf(current), names[i]);
  return current;
}

std::string PathOf(const MountedVolume& volume, NodeRef target) {
  std::vector<NodeAtPath> stack = TopFolderPaths(volume);
  std::unordered_set<NodeRef, NodeRefHash> seen;
  while (!stack.empty()) {
    NodeAtPath entry = std::move(stack.back());
    stack.pop_back();
    if (entry.node == target) return entry.path;
    if (!seen.insert(entry.node).second) continue;
    const size_t count = entry.node.ChildCount();
    for (size_t i = 0; i < count; ++i) {
      const NodeRef child = entry.node.Child(i);
      if (child) stack.push_back({child, ChildPath(entry.path, child.Name())});
    }
  }
  return {};
}

}  // namespace tessaly
