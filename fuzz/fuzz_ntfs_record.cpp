// One MFT record parsed from raw bytes. The first input byte picks the parse
// mode (bit 0) and the record size (bits 1-2: 1, 2 or 4 KiB); the rest is the
// record. The record is also laid out 16 times as a small MFT, so attribute
// lists that name records 0-15 find extension records to read.
#include <algorithm>
#include <cstring>

#include "engine/fs/ntfs_reader.h"
#include "fuzz_image.h"

using namespace tessaly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const MftParseMode mode = (data[0] & 1) ? MftParseMode::Extension : MftParseMode::TopLevel;
  const uint32_t recordSize = kMinMftRecordSize << std::min((data[0] >> 1) & 3, 2);
  std::vector<uint8_t> record(recordSize, 0);
  std::memcpy(record.data(), data + 1, std::min<size_t>(size - 1, recordSize));

  constexpr uint32_t kCopies = 16;
  const uint64_t mftBytes = uint64_t{kCopies} * recordSize;
  fuzz::MemImage& image = fuzz::Image();
  image.Reset(mftBytes);
  for (uint32_t i = 0; i < kCopies; ++i) image.Write(uint64_t{i} * recordSize, record.data(), recordSize, mftBytes);

  DeviceInfo device = image.Device(mftBytes);
  PartitionInfo partition;
  partition.devicePath = device.path;
  partition.fsName = "NTFS";
  partition.recordSize = recordSize;
  partition.clusterSize = 4096;
  partition.bytesPerSector = 512;
  partition.sizeBytes = mftBytes;
  MountContext context;
  context.device = &device;
  context.partition = &partition;
  context.mftExtents.emplace(0, MftExtent{0, recordSize, mftBytes});

  DeviceHandle h{&device};
  if (!OpenDevice(h)) return 0;
  MftRecordInfo info;
  ParseMftRecord(context, h, record.data(), recordSize, info, 0, mode);
  CloseDevice(h);
  return 0;
}
