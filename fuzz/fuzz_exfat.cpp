// exFAT mount of an arbitrary image (the input is the start of a 4 MiB
// volume), then the data chain of every node, by FAT and contiguous.
#include "engine/device/fs_detect.h"
#include "engine/fs/exfat_reader.h"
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
  if (device.partitions.empty() || device.partitions.front().fsName != "EXFAT") return 0;

  MountContext context;
  context.device = &device;
  context.partition = &device.partitions.front();
  if (MountExfat(context) != MountStatus::Done) return 0;

  std::vector<ClusterNode*> nodes = fuzz::WalkTree(context.clusterTree.Root());
  std::vector<ClusterNode*> extra = fuzz::WalkTree(context.clusterTree.ExtraFound());
  nodes.insert(nodes.end(), extra.begin(), extra.end());
  DeviceHandle dh{-1, &device};
  if (!OpenDevice(dh)) return 0;
  for (ClusterNode* n : nodes) {
    ExfatDataChain(context, dh, *n, true);
    ExfatDataChain(context, dh, *n, false);
  }
  CloseDevice(dh);
  // Free-space extraction: never more clusters than the device holds.
  FreeSpaceStats stats;
  ExtractFreeSpace(context, fuzz::ScratchFolder() + "/free.bin", FreeSpacePacked, true, &stats);
  if (stats.bytesWritten > device.sizeBytes) __builtin_trap();
  fuzz::ClearScratchFolder();
  return 0;
}
