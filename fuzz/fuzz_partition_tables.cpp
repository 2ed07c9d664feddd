// Partition-table walk and file-system recognition on an arbitrary image:
// the input is the start of a 4 MiB disk.
#include "engine/device/partition_tables.h"
#include "fuzz_image.h"

using namespace tessaly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::MemImage& image = fuzz::Image();
  image.Reset(fuzz::kImageBytes);
  image.Write(0, data, size);
  DeviceInfo device = image.Device(fuzz::kImageBytes);
  DeviceHandle h{&device};
  if (!OpenDevice(h)) return 0;
  ParsePartitionTables(h, device);
  CloseDevice(h);
  return 0;
}
