// What the mount benchmarks check after timing: the tree a mount built holds
// the folders and files its fixture was built with, reached from "Root" as a
// front end would reach them. A benchmark whose mount found nothing must
// fail, not report a rate.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "engine/fs/file_tree.h"

namespace tessaly::bench {

struct TreeCount {
  uint64_t folders = 0;  // folders directly under Root
  uint64_t files = 0;    // live files directly inside those folders
};

template <typename Node>
TreeCount CountRootFolders(const Node* root) {
  TreeCount count;
  if (root == nullptr) return count;
  for (const Node* child : root->children) {
    if (child->Kind() != Directory) continue;
    ++count.folders;
    for (const Node* grandchild : child->children)
      if (grandchild->Kind() == File) ++count.files;
  }
  return count;
}

// Marks the run failed when the tree does not hold what the fixture holds;
// returns whether it did.
inline bool CheckTree(benchmark::State& state, MountStatus status, const TreeCount& found, uint64_t folders,
                      uint64_t files) {
  if (status != MountStatus::Done) {
    static const char* const kWhy[] = {"done", "cancelled", "device not opened", "no tree"};
    const std::string message = std::string("the mount did not finish: ") + kWhy[static_cast<int>(status)];
    state.SkipWithError(message.c_str());
    return false;
  }
  if (found.folders != folders || found.files != files) {
    const std::string message = "the mount found " + std::to_string(found.folders) + " folders and " +
                                std::to_string(found.files) + " files under Root; the volume holds " +
                                std::to_string(folders) + " and " + std::to_string(files);
    state.SkipWithError(message.c_str());
    return false;
  }
  return true;
}

}  // namespace tessaly::bench
