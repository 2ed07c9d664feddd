// File-type carving of an arbitrary image (the input is the whole disk,
// rounded up to 64 KiB; 4 MiB at most) for every type, then the carved-files tree built from
// the hits, a few carved files viewed and the tree saved. The last input byte
// chooses the save options (see OutputChoiceFrom), with bit 5 a 4096-byte
// sector size and with bit 6 the extended set (every carved type).
#include "engine/fs/mount.h"
#include "engine/scan/carve.h"
#include "fuzz_image.h"

using namespace tessaly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t control = size > 0 ? data[size - 1] : 0;
  fuzz::MemImage& image = fuzz::Image();
  const uint64_t deviceBytes = fuzz::DeviceBytesFor(size);
  image.Reset(deviceBytes);
  image.Write(0, data, size, deviceBytes);
  DeviceInfo device = image.Device(deviceBytes, (control & 0x20) != 0 ? 4096 : 512);

  ScanContext scan;
  scan.device = &device;
  const CarveStatus status = (control & 0x40) != 0 ? CarveFileTypes(scan, AllCarvedTypes(), true)
                                                   : CarveFileTypes(scan, AllFileTypes());
  if (status != CarveStatus::Done) return 0;
  for (PartitionInfo& partition : device.partitions) {
    if (partition.fsName != "FILETYPE") continue;
    MountContext context;
    context.device = &device;
    context.partition = &partition;
    if (MountPartition(context) != MountStatus::Done) continue;
    fuzz::ExerciseMountedTree(context, fuzz::OutputChoiceFrom(control));
  }
  return 0;
}
