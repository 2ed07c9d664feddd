#include "engine/device/properties.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "engine/device/container_format.h"
#include "engine/fs/fs_table.h"
#include "engine/text/size_text.h"
#include "engine/util/bytes.h"

namespace tessaly {
namespace {

std::string Format(const char* format, auto... values) {
  char text[64];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// Size text followed by the count of sectors, e.g. "8.0 MB (16384 sectors)".
std::string SizeWithSectors(uint64_t bytes, uint64_t sectorSize) {
  if (sectorSize == 0) sectorSize = 512;  // a record without a sector size must not divide by zero
  return SizeText(bytes) + " (" + Format("%" PRId64, static_cast<int64_t>(bytes / sectorSize)) + " sectors)";
}

// The metadata rows name no PartitionInfo field; each file system supplies
// its natural one (the README's "info" section lists the choices).
struct Metadata {
  uint64_t position = 0;
  uint32_t size = 0;
  uint32_t count = 0;
  uint64_t firstCluster = 0;
};

Metadata MetadataOf(const PartitionInfo& p, uint32_t mftRecordCount) {
  Metadata m{p.firstTableOffset, p.recordSize, 0, p.startOffset};
  const FileSystemRow* row = FileSystemOf(p);
  switch (row != nullptr ? row->metadata : MetadataRows::Plain) {
    case MetadataRows::MftRecords:
      m.count = mftRecordCount;  // MFT at firstTableOffset, records of recordSize bytes
      break;
    case MetadataRows::FatTables:
      m.count = p.auxValue;            // number of FATs; FAT1 at firstTableOffset, FAT size recordSize
      m.firstCluster = p.clusterBase;  // where cluster 0 would lie (the data area less two clusters)
      break;
    case MetadataRows::ExtInodes:
      m.count = p.rootLocation;  // inode count; group descriptors at firstTableOffset, inode size recordSize
      break;
    case MetadataRows::HfsVolume: {
      uint64_t first = 0;
      if (CheckedAdd(p.startOffset, p.clusterBase, &first)) m.firstCluster = first;  // relative there
      break;
    }
    case MetadataRows::Plain:
      break;
  }
  return m;
}

// A container image shows its format, and what the container records: the
// acquisition facts of an evidence file, the parent of a child disk.
void AddContainerRows(const DeviceInfo& device, PropertyList& list) {
  const ImageContainer& c = device.container;
  if (device.kind != ImageFile || c.format == ContainerFlat) return;
  list.push_back({"镜像格式", ContainerFormatName(c.format), "containerFormat"});
  if (c.format == ContainerEwf) {
    list.push_back({"案件编号", c.caseNumber, "caseNumber"});
    list.push_back({"证据编号", c.evidenceNumber, "evidenceNumber"});
    list.push_back({"检验人员", c.examinerName, "examinerName"});
    list.push_back({"描述", c.description, "description"});
    list.push_back({"备注", c.notes, "notes"});
    list.push_back({"采集日期", c.acquisitionDate, "acquisitionDate"});
    list.push_back({"存储的MD5", c.storedMd5, "storedMd5"});
    list.push_back({"分段文件数", Format("%" PRIu32, c.segmentCount), "segmentCount"});
    if (c.damaged) list.push_back({"镜像状态", "分段文件缺失或损坏", "containerDamaged"});
    if (!c.missingSegment.empty()) list.push_back({"缺失分段", c.missingSegment, "missingSegment"});
  }
  if (c.format == ContainerSplitRaw) list.push_back({"分段文件数", Format("%" PRIu32, c.segmentCount), "segmentCount"});
  if (!c.parentPath.empty()) list.push_back({"父镜像", c.parentPath, "parentImage"});
}

}  // namespace

PropertyList DevicePropertyList(const DeviceInfo& device) {
  const char* type = device.kind == PhysicalDisk ? "硬盘" : device.kind == VirtualRaid ? "Virtual Raid" : "镜像文件";
  uint64_t sector = device.sectorSize > 0 ? static_cast<uint64_t>(device.sectorSize) : 512;
  PropertyList list = {
      {"设备类型", type, "deviceType"},
      {"物理设备", device.path, "devicePath"},
      {"设备名称", device.displayName, "displayName"},
      {"设备序列号", device.serialNumber, "serialNumber"},
      {"扇区大小", Format("%d Bytes", device.sectorSize), "sectorSize"},
      {"分区数目", Format("%d", static_cast<int>(device.partitions.size())), "partitionCount"},
      {"设备大小", SizeWithSectors(device.sizeBytes, sector), "sizeBytes"},
  };
  AddContainerRows(device, list);
  return list;
}

PropertyList PartitionPropertyList(const PartitionInfo& p, uint32_t mftRecordCount) {
  Metadata m = MetadataOf(p, mftRecordCount);
  return {
      {"设备类型", "分区", "deviceType"},
      {"物理设备", p.devicePath, "devicePath"},
      {"设备名称", p.name, "name"},
      {"设备卷标", p.label, "label"},
      {"文件系统类型", p.fsName, "fsName"},
      {"块大小", Format("%" PRIu32 " Bytes", p.clusterSize), "clusterSize"},
      // An unset table offset (all ones) reads -1, as a signed 64-bit number.
      {"元数据位置", Format("%" PRId64 " Bytes", static_cast<int64_t>(m.position)), "metadataOffset"},
      {"元数据大小", Format("%" PRIu32 " Bytes", m.size), "metadataSize"},
      {"元数据数目", Format("%" PRIu32, m.count), "metadataCount"},
      {"号簇位置", Format("%" PRId64 " Bytes", static_cast<int64_t>(m.firstCluster)), "clusterBase"},
      {"分区大小", SizeWithSectors(p.sizeBytes, p.bytesPerSector), "sizeBytes"},
      {"分区位置", SizeWithSectors(p.startOffset, p.bytesPerSector), "startOffset"},
      {"扇区大小", Format("%d Bytes", static_cast<int>(p.bytesPerSector)), "bytesPerSector"},
  };
}

uint32_t CountMftRecords(DeviceHandle& h, const PartitionInfo& p) {
  constexpr uint32_t kStride = 512;  // update-sequence stride of NTFS records
  uint32_t size = p.recordSize;
  const FileSystemRow* row = FileSystemOf(p);
  if (row == nullptr || row->metadata != MetadataRows::MftRecords || p.firstTableOffset == kTableOffsetUnset || !IsPowerOfTwo(size) || size < kStride ||
      size > 65536)
    return 0;
  std::vector<uint8_t> record(size, 0);
  if (ReadDevice(h, record.data(), size, p.firstTableOffset) != size) return 0;
  ByteView r(record.data(), record.size());
  if (!r.Matches(0, "FILE")) return 0;

  // Undo the update sequence: the last two bytes of every 512-byte stride
  // must hold the check value and get back their saved bytes.
  uint32_t usaOffset = r.U16(4), usaCount = r.U16(6);
  if (usaCount < 2 || usaCount - 1 > size / kStride || !r.Has(usaOffset, size_t{usaCount} * 2)) return 0;
  uint16_t check = r.U16(usaOffset);
  for (uint32_t i = 1; i < usaCount; ++i) {
    size_t pos = size_t{i} * kStride - 2;
    if (r.U16(pos) != check) return 0;
    record[pos] = record[usaOffset + 2 * i];
    record[pos + 1] = record[usaOffset + 2 * i + 1];
  }

  // The unnamed $DATA attribute of record 0 holds the MFT's own size.
  size_t at = r.U16(20);
  while (r.Has(at, 24)) {
    uint32_t type = r.U32(at), length = r.U32(at + 4);
    if (type == 0xFFFFFFFF || length < 24 || !r.Has(at, length)) break;
    if (type == 0x80 && r.U8(at + 9) == 0) {
      uint64_t bytes = r.U8(at + 8) != 0 ? r.U64(at + 48) : r.U32(at + 16);
      uint64_t count = bytes / size;
      return count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count);
    }
    at += length;
  }
  return 0;
}

}  // namespace tessaly
