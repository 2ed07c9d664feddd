#include "engine/fs/carved_tree_build.h"

#include <algorithm>
#include <array>
#include <string>

#include "engine/device/device_info.h"
#include "engine/device/file_types.h"
#include "engine/task/task_state.h"
#include "engine/util/bytes.h"

namespace tessaly {

namespace {

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Where a hit's data can end at the latest: the device end when the device
// size is known. A header size or a gap past it names bytes that do not
// exist.
uint64_t CapToDevice(const DeviceInfo& device, uint64_t offset, uint64_t size) {
  if (device.sizeBytes == 0) return size;
  if (offset >= device.sizeBytes) return 0;
  return std::min(size, device.sizeBytes - offset);
}

}  // namespace

MountStatus BuildCarvedTree(MountContext& context) {
  context.Reset();
  CarvedTree& tree = context.carvedTree;
  tree.root = &tree.Add(CarvedNode{CarvedFolder, 0, 0, 0, u"Root", {}});
  if (context.device == nullptr || context.partition == nullptr) return MountStatus::Done;
  const DeviceInfo& device = *context.device;
  const auto& hits = device.carvedFiles;
  uint64_t rangeEnd = 0;
  if (!CheckedAdd(context.partition->startOffset, context.partition->sizeBytes, &rangeEnd)) rangeEnd = UINT64_MAX;

  std::array<CarvedNode*, kCarvedTypeCount> current{};
  std::array<uint32_t, kCarvedTypeCount> folderCounter{};
  SendProgressRange(context.progressWindow, hits.size());
  MountStatus status = MountStatus::Done;
  for (auto it = hits.begin(); it != hits.end(); ++it) {
    if (IsCancelRequested()) {
      status = MountStatus::Cancelled;
      break;
    }
    const uint64_t offset = it->first;
    const uint32_t type = it->second.type;
    // A type number past the table (from a damaged scan information file)
    // has no name to file it under; it still ends the hit before it.
    if (type >= kCarvedTypeCount) {
      SendProgressStep(context.progressWindow);
      continue;
    }
    CarvedNode*& folder = current[type];
    const size_t held = folder != nullptr ? folder->children.size() : 0;
    if (held % kCarvedFilesPerFolder == 0) {
      if (held == kCarvedFilesPerFolder) tree.root->children.push_back(folder);
      folder = &tree.Add(CarvedNode{CarvedFolder, 0, 0, 0,
                                    Wide(CarvedTypeName(type) + std::to_string(folderCounter[type])), {}});
      ++folderCounter[type];
    }

    uint64_t size = it->second.size;
    const bool measured = size != 0;
    if (size == 0) {
      const auto next = std::next(it);
      if (next != hits.end())
        size = next->first - offset;
      else if (offset < rangeEnd)
        size = rangeEnd - offset;
      else  // a hit of an earlier run past this range: up to the device end
        size = device.sizeBytes > offset ? device.sizeBytes - offset : 0;
    }
    size = CapToDevice(device, offset, size);

    const std::string name = std::to_string(folder->children.size()) + "." + CarvedTypeName(type);
    CarvedNode& file = tree.Add(CarvedNode{CarvedFile, offset, 0, size, Wide(name), {}});
    file.sizeFromStructure = measured;
    folder->children.push_back(&file);
    SendProgressStep(context.progressWindow);
  }
  for (CarvedNode* folder : current)
    if (folder != nullptr && !folder->children.empty()) tree.root->children.push_back(folder);
  return status;
}

}  // namespace tessaly
