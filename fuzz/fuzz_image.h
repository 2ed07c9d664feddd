// Shared by the fuzz harnesses: the input bytes as a disk image in memory
// (a memfd), opened by the engine as an ImageFile device through its
// /proc/self/fd path, plus a tree walk that fails loudly on a cycle.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/device/device_info.h"
#include "engine/device/fs_detect.h"
#include "engine/fs/file_tree.h"
#include "engine/fs/mount.h"
#include "engine/output/free_space.h"
#include "engine/output/read_file_data.h"
#include "engine/output/save_node.h"

namespace tessaly::fuzz {

// Images stay small so every run is quick and fits well inside the RSS limit.
constexpr uint64_t kImageBytes = 4 * 1024 * 1024;

// A device just large enough for the input (whole 64 KiB steps, at least
// one, at most kImageBytes): the scan and the carver visit every sector of
// it, so a small input makes a quick run.
inline uint64_t DeviceBytesFor(size_t inputSize) {
  constexpr uint64_t kStep = 64 * 1024;
  const uint64_t rounded = (uint64_t{inputSize} + kStep - 1) / kStep * kStep;
  return rounded == 0 ? kStep : rounded > kImageBytes ? kImageBytes : rounded;
}

class MemImage {
 public:
  MemImage() {
    fd_ = memfd_create("tessaly-fuzz", 0);
    if (fd_ < 0) abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemImage() { close(fd_); }
  MemImage(const MemImage&) = delete;
  MemImage& operator=(const MemImage&) = delete;

  // Gives the image `size` zero bytes. The pages stay: only the ranges the
  // previous input wrote are cleared (a resize drops or adds zeros), so an
  // input costs its own size, not a 4 MiB file freed and faulted in again.
  void Reset(uint64_t size) {
    if (size != size_) {
      if (ftruncate(fd_, static_cast<off_t>(size)) != 0) abort();
      size_ = size;
    }
    static const uint8_t kZeros[64 * 1024] = {};
    for (const auto& [start, end] : written_) {
      for (uint64_t at = start; at < end && at < size;) {
        const uint64_t n = std::min<uint64_t>({end - at, size - at, sizeof kZeros});
        PwriteAll(at, kZeros, static_cast<size_t>(n));
        at += n;
      }
    }
    written_.clear();
  }
  // Writes bytes at `offset`, clipped to the image size `limit`.
  void Write(uint64_t offset, const uint8_t* data, size_t size, uint64_t limit = kImageBytes) {
    if (offset >= limit) return;
    if (size > limit - offset) size = static_cast<size_t>(limit - offset);
    if (size == 0) return;
    if (!written_.empty() && written_.back().second == offset)
      written_.back().second += size;
    else
      written_.emplace_back(offset, offset + size);
    PwriteAll(offset, data, size);
  }
  DeviceInfo Device(uint64_t size, int32_t sectorSize = 512) const {
    DeviceInfo d;
    d.path = path_;
    d.displayName = path_;
    d.serialNumber = "vmdk";
    d.kind = ImageFile;
    d.sectorSize = sectorSize;
    d.sizeBytes = size;
    return d;
  }

 private:
  void PwriteAll(uint64_t offset, const uint8_t* data, size_t size) {
    while (size > 0) {
      ssize_t n = pwrite(fd_, data, size, static_cast<off_t>(offset));
      if (n <= 0) abort();
      data += n;
      size -= static_cast<size_t>(n);
      offset += static_cast<uint64_t>(n);
    }
  }

  int fd_ = -1;
  std::string path_;
  uint64_t size_ = 0;
  std::vector<std::pair<uint64_t, uint64_t>> written_;  // [start, end) written since the last Reset
};

// The input as a sparse image: records of a 16-bit gap, a 16-bit length
// (both little-endian) and that many bytes; each record's bytes go `gap`
// sectors of 512 bytes after the end of the previous record (the first:
// after byte 0). A small input thus reaches a full-size FAT and a data area
// megabytes into the volume, and costs libFuzzer (which copies and hashes
// every input) its own few kilobytes. A cut last record keeps what it has.
// Returns the device size: the end of the last record in whole 64 KiB (see
// DeviceBytesFor), at most kRecordImageBytes.
//
// 2 MiB hold a FAT32 volume's two full-size FATs (65525 entries) and more
// than a megabyte of its data area; a larger device only makes free space
// and saving copy more zeros per input.
constexpr uint64_t kRecordImageBytes = 2 * 1024 * 1024;
inline uint64_t PlaceRecords(MemImage& image, const uint8_t* data, size_t size) {
  auto walk = [&](auto&& place) {
    uint64_t at = 0;
    size_t i = 0;
    while (i + 4 <= size && at < kRecordImageBytes) {
      const uint64_t gap = data[i] | uint64_t{data[i + 1]} << 8;
      const size_t length = std::min<size_t>(data[i + 2] | size_t{data[i + 3]} << 8, size - i - 4);
      at += gap * 512;
      place(at, data + i + 4, length);
      at += length;
      i += 4 + length;
    }
  };
  uint64_t end = 0;
  walk([&](uint64_t at, const uint8_t*, size_t length) { end = std::max(end, at + length); });
  const uint64_t deviceBytes = DeviceBytesFor(static_cast<size_t>(std::min(end, kRecordImageBytes)));
  image.Reset(deviceBytes);
  walk([&](uint64_t at, const uint8_t* bytes, size_t length) { image.Write(at, bytes, length, deviceBytes); });
  return deviceBytes;
}

// A process-wide image: libFuzzer runs every input in the same process.
inline MemImage& Image() {
  static MemImage image;
  return image;
}

// Every node reachable from `top`, each once; a node reached twice means the
// finished tree is not a tree, which the engine promises never happens.
template <typename Node>
std::vector<Node*> WalkTree(Node* top) {
  std::vector<Node*> out, stack;
  std::unordered_set<Node*> seen;
  if (top != nullptr) stack.push_back(top);
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    if (!seen.insert(n).second) __builtin_trap();
    out.push_back(n);
    for (Node* c : n->children) stack.push_back(c);
  }
  return out;
}

// A scratch folder of this process for saved files, emptied by the caller
// after each run.
inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    std::string f = (std::filesystem::temp_directory_path() / ("tessaly-fuzz-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(f);
    return f;
  }();
  return folder;
}
inline void ClearScratchFolder() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(ScratchFolder(), ec))
    std::filesystem::remove_all(entry.path(), ec);
}

// Recognises the volume at the start of `device` (appending its partition);
// false when no volume was appended.
inline bool DetectVolume(DeviceInfo& device) {
  DeviceHandle h{&device};
  if (!OpenDevice(h)) return false;
  int counter = 1;
  DetectFileSystem(h, device, 0, device.sizeBytes / 512, counter);
  CloseDevice(h);
  return !device.partitions.empty();
}

// Every node below both top folders of a finished tree.
template <typename Tree>
auto AllNodes(Tree& tree) {
  auto nodes = WalkTree(tree.Root());
  auto extra = WalkTree(tree.ExtraFound());
  nodes.insert(nodes.end(), extra.begin(), extra.end());
  return nodes;
}

// What one input asks of the output code, taken from one control byte:
// bits 0-2 the save options (skip existing, no repair, follow chains),
// bit 3 a second save into the same folder (so the same-name rule and the
// skip option meet names that exist), bit 4 the free-space mode.
struct OutputChoice {
  uint8_t saveOptions = SaveFollowChains;
  bool saveTwice = false;
  uint8_t freeSpaceMode = FreeSpacePacked;
};
inline OutputChoice OutputChoiceFrom(uint8_t control) {
  OutputChoice c;
  c.saveOptions = control & (SaveSkipExisting | SaveNoRepair | SaveFollowChains);
  c.saveTwice = (control & 0x08) != 0;
  c.freeSpaceMode = (control & 0x10) != 0 ? FreeSpaceKeepLayout : FreeSpacePacked;
  return c;
}

// The view buffer, kept across inputs: fresh memory for every view costs a
// page fault per page, more than the view itself.
inline std::vector<uint8_t>& ViewBuffer() {
  static std::vector<uint8_t> buffer;
  return buffer;
}

// Views a few small files and saves the whole root when its files stay small.
template <typename Tree>
void ViewAndSave(MountContext& context, Tree& tree, const OutputChoice& choice) {
  auto nodes = AllNodes(tree);
  int viewed = 0;
  std::vector<uint8_t>& buffer = ViewBuffer();
  // Views files no larger than the device: the view's buffer is the file's
  // size, and a larger claim only adds zeros to clear.
  for (auto* n : nodes) {
    if (n->IsDirectory() || n->size > context.device->sizeBytes) continue;
    ReadFileData(context, *n, &buffer);
    if (++viewed == 4) break;
  }
  uint64_t total = 0;
  for (auto* n : nodes) total += n->IsDirectory() ? 0 : n->size;
  if (total <= 4 * kImageBytes && tree.Root() != nullptr) {
    SaveReport report;
    report.onItem = [](const SaveItem&) {};
    SaveNode(context, *tree.Root(), ScratchFolder(), choice.saveOptions, 0, report);
    if (choice.saveTwice) SaveNode(context, *tree.Root(), ScratchFolder(), choice.saveOptions, 0, report);
    ClearScratchFolder();
  }
}
template <typename Tree>
void ViewAndSave(MountContext& context, Tree& tree, uint8_t saveOptions) {
  OutputChoice choice;
  choice.saveOptions = saveOptions;
  ViewAndSave(context, tree, choice);
}

// Free-space extraction, trapping if it yields more than the device holds.
inline void ExtractFreeSpaceChecked(MountContext& context, uint8_t mode = FreeSpacePacked) {
  FreeSpaceStats stats;
  ExtractFreeSpace(context, ScratchFolder() + "/free.bin", mode, true, &stats);
  if (stats.bytesWritten > context.device->sizeBytes) __builtin_trap();
  ClearScratchFolder();
}

// Every output of a mounted tree: viewing, saving, and free space for the
// file systems that have an allocation map.
inline void ExerciseMountedTree(MountContext& context, const OutputChoice& choice) {
  const std::string& fs = context.partition->fsName;
  if (UsesRecordTree(fs)) {
    ViewAndSave(context, context.recordTree, choice);
  } else if (fs == "FILETYPE") {
    CarvedNode* root = context.carvedTree.root;
    if (root == nullptr) return;
    std::vector<uint8_t>& buffer = ViewBuffer();
    int viewed = 0;
    for (CarvedNode& n : context.carvedTree.nodes) {
      if (n.IsDirectory() || n.size > context.device->sizeBytes) continue;
      ReadFileData(context, n, &buffer);
      if (++viewed == 4) break;
    }
    SaveReport report;
    report.onItem = [](const SaveItem&) {};
    SaveNode(context, *root, ScratchFolder(), choice.saveOptions, 0, report);
    ClearScratchFolder();
    return;
  } else {
    ViewAndSave(context, context.clusterTree, choice);
  }
  ExtractFreeSpaceChecked(context, choice.freeSpaceMode);
}

}  // namespace tessaly::fuzz
