// The deep scan's recognisers on one chunk, without a device: boot sectors,
// FAT tables and folder sectors, exFAT folder sectors, MFT records (repaired
// in place) and index blocks, at every sector start of the input. Byte 0
// chooses: bits 0-1 the NTFS and FAT recognisers (neither: both), bit 2 a
// 4096-byte sector size, bits 3-7 how far into the disk the chunk lies (in
// steps of 2^35 bytes, so offsets near the end of the 64-bit range come up).
// The chunk is the rest of the input; its last 16 sectors are the margin the
// scan loop reads past each chunk. The buffer is exactly the input's size,
// so a recogniser that reads past it is caught.
//
// fuzz_scan runs the same recognisers through a whole-disk scan and the
// assembly; this one spends every input on the recognisers alone.
#include <vector>

#include "engine/scan/scan.h"
#include "fuzz_image.h"

using namespace tessaly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t control = data[0];
  DeviceInfo device;
  device.kind = ImageFile;
  device.sectorSize = (control & 4) != 0 ? 4096 : 512;
  device.sizeBytes = UINT64_MAX;
  ScanContext context;
  context.device = &device;
  ScanOptions options = control & (ScanNtfs | ScanFat);
  if (options == 0) options = kDefaultScanOptions;

  std::vector<uint8_t> buffer(data + 1, data + size);
  const size_t margin = size_t{16} * static_cast<size_t>(device.sectorSize);
  const uint32_t length = static_cast<uint32_t>(buffer.size() > margin ? buffer.size() - margin : buffer.size());
  const uint64_t baseOffset = static_cast<uint64_t>(control >> 3) << 35;
  ScanChunk(context, options, buffer.data(), buffer.size(), length, baseOffset);
  // A second pass over the repaired bytes, as a continued scan reads them.
  ScanChunk(context, options, buffer.data(), buffer.size(), length, baseOffset);
  (void)ScanCounters(device.scanResult);
  return 0;
}
