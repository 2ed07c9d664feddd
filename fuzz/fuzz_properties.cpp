// The properties lists that the properties pane and `info` show. The input
// is the start of a 4 MiB disk: its tables are walked and every partition
// found is listed with its MFT record count read from the image, the way
// `info` does. Then one more device and partition are made from the first
// 160 input bytes taken as field values (any sizes, sector sizes, offsets,
// file-system names, texts), so the lists see values no table produces.
#include <cstring>
#include <string>

#include "engine/device/partition_tables.h"
#include "engine/device/properties.h"
#include "engine/fs/mount.h"
#include "fuzz_image.h"

using namespace tessaly;

namespace {

// Reads little-endian values from the input; past its end, zeros.
struct FieldReader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint64_t Take(int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i, ++at)
      if (at < size) v |= uint64_t{data[at]} << (8 * i);
    return v;
  }
  std::string Text(size_t length) {
    std::string t;
    for (size_t i = 0; i < length; ++i, ++at)
      if (at < size) t.push_back(static_cast<char>(data[at]));
    return t;
  }
};

void ListEverything(DeviceInfo& device) {
  size_t rows = DevicePropertyList(device).size();
  for (const PartitionInfo& p : device.partitions) rows += PartitionPropertyList(p, MftRecordCountOf(device, p)).size();
  if (rows == 0) __builtin_trap();  // every list has rows
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::MemImage& image = fuzz::Image();
  image.Reset(fuzz::kImageBytes);
  image.Write(0, data, size);
  DeviceInfo device = image.Device(fuzz::kImageBytes);
  {
    DeviceHandle h{&device};
    if (!OpenDevice(h)) return 0;
    ParsePartitionTables(h, device);
  }
  ListEverything(device);

  static const char* const kFileSystems[] = {"NTFS", "FAT32", "FAT16", "EXFAT", "Ext2", "Ext3", "Ext4", "HFS",
                                             "HFS+", "HFSX", "HFSD", "XFS", "JFS", "ReiserFS", "VxFS", "VMFS",
                                             "FILETYPE", "Unknown"};
  FieldReader in{data, size};
  DeviceInfo made = image.Device(fuzz::kImageBytes, static_cast<int32_t>(in.Take(4)));
  made.kind = static_cast<uint8_t>(in.Take(1) % 3);
  made.sizeBytes = in.Take(8);
  made.cylinders = static_cast<uint32_t>(in.Take(4));
  made.tracksPerCylinder = static_cast<uint32_t>(in.Take(4));
  made.sectorsPerTrack = static_cast<uint32_t>(in.Take(4));
  made.partitionScheme = static_cast<uint32_t>(in.Take(1));
  made.vendorId = in.Text(8);
  made.productId = in.Text(16);
  PartitionInfo p;
  p.fsName = kFileSystems[in.Take(1) % std::size(kFileSystems)];
  p.origin = static_cast<uint8_t>(in.Take(1));
  p.spareByte = static_cast<uint8_t>(in.Take(1));
  p.recordSize = static_cast<uint32_t>(in.Take(4));
  p.clusterSize = static_cast<uint32_t>(in.Take(4));
  p.auxValue = static_cast<uint32_t>(in.Take(4));
  p.bytesPerSector = static_cast<uint32_t>(in.Take(4));
  p.rootLocation = static_cast<uint32_t>(in.Take(4));
  p.clusterBase = in.Take(8);
  p.startOffset = in.Take(8);
  p.sizeBytes = in.Take(8);
  p.firstTableOffset = in.Take(8);
  p.secondTableOffset = in.Take(8);
  p.label = in.Text(16);
  p.name = in.Text(8);
  made.partitions.push_back(p);
  ListEverything(made);
  return 0;
}
