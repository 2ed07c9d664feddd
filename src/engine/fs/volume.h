// A mounted volume: the one interface through which the command line and the
// desktop program list, filter, find and identify the files of a partition,
// whatever file system built its tree. Saving, counting and reading file data
// over the same handles live one layer up (engine/output/volume_output.h).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/device/partition_info.h"
#include "engine/fs/file_tree.h"
#include "engine/fs/filter.h"
#include "engine/fs/mount.h"
#include "engine/fs/node_ref.h"

namespace tessaly {

// One mounted partition. Set the TaskContext fields of `context` (windows,
// device, partition, FAT loop option) before MountVolume; the tree and the
// filter marks stay until the next mount.
struct MountedVolume {
  MountContext context;
  TreeForm form = TreeForm::None;
  FilterSettings filter;  // the marks of the last ApplyFilter; generation 0 after a mount

  MountedVolume() = default;
  MountedVolume(const MountedVolume&) = delete;
  MountedVolume& operator=(const MountedVolume&) = delete;

  // Node ids, built on first use (see NodeId): the nodes in id order, and
  // their addresses sorted with their ids (a lookup without a hash node per
  // entry; listings ask once per row).
  struct IdIndex {
    std::vector<std::pair<const void*, uint64_t>> byAddress;
    std::vector<NodeRef> nodes;
  };
  std::mutex idMutex;
  std::unique_ptr<IdIndex> idIndex;
};

// Mounts volume.context.partition of volume.context.device with the reader of
// its file system (the context is reset first, also when no reader fits).
// The filter starts again at generation 0 with the partition's initial
// settings byte. When no tree was made, *reason says why in one line.
MountStatus MountVolume(MountedVolume& volume, std::string* reason = nullptr);
// Drops the tree (for example before the device goes away).
void UnmountVolume(MountedVolume& volume);

// "Root" then "Extra Found Files", those that exist; a carved tree has "Root" only.
std::vector<NodeRef> TopFolders(const MountedVolume& volume);
bool IsTopFolder(const MountedVolume& volume, NodeRef node);
// The mark the panes show; a node is shown when its mark equals it.
uint32_t Generation(const MountedVolume& volume);
bool IsShown(const MountedVolume& volume, NodeRef node);
// The children of `folder` that are shown, in the folder's order.
std::vector<NodeRef> ShownChildren(const MountedVolume& volume, NodeRef folder);

// Stores `settings` and marks the tree with its generation (a generation of
// 0 leaves the marks as the mount set them).
void ApplyFilter(MountedVolume& volume, const FilterSettings& settings);

// Stable ids: a node's ordinal in its tree's key order (the carved tree: its
// order of making), the same in every run on the same device, partition and
// options. UINT64_MAX for a node of no tree; NodeById gives null for an id
// of no node.
uint64_t NodeId(MountedVolume& volume, NodeRef node);
NodeRef NodeById(MountedVolume& volume, uint64_t id);

}  // namespace tessaly
