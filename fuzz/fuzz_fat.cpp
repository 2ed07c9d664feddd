// FAT32/FAT16 mount of an arbitrary image (the input is the start of a 4 MiB
// volume), then the finished tree walked, a few files read for viewing and
// the root saved into a scratch folder.
#include "engine/device/fs_detect.h"
#include "engine/fs/fat_reader.h"
#include "engine/output/read_file_data.h"
#include "engine/output/save_node.h"
#include "engine/output/free_space.h"
#include "fuzz_image.h"

using namespace tessaly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::MemImage& image = fuzz::Image();
  image.Reset(fuzz::kImageBytes);
  image.Write(0, data, size);
  DeviceInfo device = image.Device(fuzz::kImageBytes);
  DeviceHandle h{-1, &device};
  if (!OpenDevice(h)) return 0;
  int counter = 1;
  DetectFileSystem(h, device, 0, fuzz::kImageBytes / 512, counter);
  CloseDevice(h);
  if (device.partitions.empty()) return 0;
  PartitionInfo& partition = device.partitions.front();
  if (partition.fsName != "FAT32" && partition.fsName != "FAT16") return 0;

  MountContext context;
  context.device = &device;
  context.partition = &partition;
  context.fatLoopOption = size > 0 ? data[size - 1] & 1 : 0;
  MountStatus status = partition.fsName == "FAT32" ? MountFat32(context) : MountFat16(context);
  if (status != MountStatus::Done) return 0;

  std::vector<ClusterNode*> nodes = fuzz::WalkTree(context.clusterTree.Root());
  std::vector<ClusterNode*> extra = fuzz::WalkTree(context.clusterTree.ExtraFound());
  nodes.insert(nodes.end(), extra.begin(), extra.end());

  // Viewing: a few small files (the viewer's cap is far above our image).
  int viewed = 0;
  std::vector<uint8_t> buffer;
  for (ClusterNode* n : nodes) {
    if (n->IsDirectory() || n->size > fuzz::kImageBytes) continue;
    ReadFileData(context, *n, &buffer);
    if (++viewed == 4) break;
  }
  // Saving the whole root, when the files it holds stay small.
  uint64_t total = 0;
  for (ClusterNode* n : nodes) total += n->IsDirectory() ? 0 : n->size;
  if (total <= 4 * fuzz::kImageBytes && context.clusterTree.Root() != nullptr) {
    SaveReport report;
    report.onItem = [](const SaveItem&) {};
    SaveNode(context, *context.clusterTree.Root(), fuzz::ScratchFolder(), SaveFollowChains, 0, report);
    fuzz::ClearScratchFolder();
  }
  // Free-space extraction: never more clusters than the device holds.
  FreeSpaceStats stats;
  ExtractFreeSpace(context, fuzz::ScratchFolder() + "/free.bin", FreeSpacePacked, true, &stats);
  if (stats.bytesWritten > device.sizeBytes) __builtin_trap();
  fuzz::ClearScratchFolder();
  return 0;
}
