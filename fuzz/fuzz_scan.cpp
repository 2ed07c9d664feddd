// Deep scan and assembly of an arbitrary image (the input is the whole disk,
// rounded up to 64 KiB; 4 MiB at most): every sector through the recognisers, the
// hits assembled into partitions, and each rebuilt partition mounted with the
// hits in place of its damaged structures, its files viewed and saved and its
// free space extracted. The last input byte chooses: bit 0 the NTFS and bit 1
// the FAT recognisers (neither: both), bit 2 a 4096-byte sector size, bits
// 3-7 the save options and free-space mode (see OutputChoiceFrom).
#include "engine/fs/mount.h"
#include "engine/scan/scan_jobs.h"
#include "fuzz_image.h"

using namespace tessaly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t control = size > 0 ? data[size - 1] : 0;
  fuzz::MemImage& image = fuzz::Image();
  const uint64_t deviceBytes = fuzz::DeviceBytesFor(size);
  image.Reset(deviceBytes);
  image.Write(0, data, size, deviceBytes);
  DeviceInfo device = image.Device(deviceBytes, (control & 4) != 0 ? 4096 : 512);

  ScanOptions options = control & (ScanNtfs | ScanFat);
  if (options == 0) options = kDefaultScanOptions;
  ScanContext scan;
  scan.device = &device;
  if (!RunDeepScan(scan, 0, device.sizeBytes, options)) return 0;

  // A few rebuilt partitions are enough to reach the readers' scan paths.
  int mounted = 0;
  for (PartitionInfo& partition : device.partitions) {
    if (partition.origin == OriginTable || !CanMount(partition)) continue;
    if (++mounted > 3) break;
    MountContext context;
    context.device = &device;
    context.partition = &partition;
    if (MountPartition(context) != MountStatus::Done) continue;
    fuzz::ExerciseMountedTree(context, fuzz::OutputChoiceFrom(static_cast<uint8_t>(control >> 3)));
  }
  return 0;
}
