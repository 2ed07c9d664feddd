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
  if (!fuzz::DetectVolume(device)) return 0;
  PartitionInfo& partition = device.partitions.front();
  if (partition.fsName != "FAT32" && partition.fsName != "FAT16") return 0;

  MountContext context;
  context.device = &device;
  context.partition = &partition;
  context.fatLoopOption = size > 0 ? data[size - 1] & 1 : 0;
  MountStatus status = partition.fsName == "FAT32" ? MountFat32(context) : MountFat16(context);
  if (status != MountStatus::Done) return 0;

  fuzz::ViewAndSave(context, context.clusterTree, SaveFollowChains);
  fuzz::ExtractFreeSpaceChecked(context);
  return 0;
}
