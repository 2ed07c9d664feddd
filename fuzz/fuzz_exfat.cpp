// exFAT mount of an arbitrary image (the input places records of a volume
// of up to 4 MiB, see PlaceRecords), then the data chain of every node, by FAT and
// contiguous, a few files read for viewing, the root saved and the free space
// extracted. The last input byte chooses the save options and free-space
// mode (see OutputChoiceFrom).
#include "engine/device/fs_detect.h"
#include "engine/fs/exfat_reader.h"
#include "engine/output/free_space.h"
#include "fuzz_image.h"

using namespace tessaly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::MemImage& image = fuzz::Image();
  // The input but its last byte is the volume's records (see PlaceRecords);
  // the device ends where the last record does, so free space and saving
  // cost what the input places, not a 4 MiB volume of zeros.
  const uint64_t deviceBytes = fuzz::PlaceRecords(image, data, size > 0 ? size - 1 : 0);
  DeviceInfo device = image.Device(deviceBytes);
  if (!fuzz::DetectVolume(device)) return 0;
  if (device.partitions.front().fsName != "EXFAT") return 0;

  MountContext context;
  context.device = &device;
  context.partition = &device.partitions.front();
  if (MountExfat(context) != MountStatus::Done) return 0;

  std::vector<ClusterNode*> nodes = fuzz::AllNodes(context.clusterTree);
  DeviceHandle dh{&device};
  if (!OpenDevice(dh)) return 0;
  for (ClusterNode* n : nodes) {
    ExfatDataChain(context, dh, *n, true);
    ExfatDataChain(context, dh, *n, false);
  }
  CloseDevice(dh);
  fuzz::ExerciseMountedTree(context, fuzz::OutputChoiceFrom(size > 0 ? data[size - 1] : 0));
  return 0;
}
