// Volume labels of NTFS, FAT32, FAT16, EXFAT and Ext2/3/4 volumes, read from
// the structures the boot sector points at. Any failed read or impossible
// field gives an empty label.
#include <algorithm>
#include <vector>

#include "engine/device/device_log.h"
#include "engine/device/fs_detect.h"
#include "engine/device/fs_recognisers.h"
#include "engine/device/volume_labels.h"
#include "engine/fs/fs_table.h"
#include "engine/text/text_convert.h"

namespace tessaly {

namespace {

constexpr uint32_t kBootBytes = 1024;
constexpr size_t kDirEntry = 32;
constexpr size_t kFatLabelEntries = 32;  // FAT16: only the root's first 32 entries
constexpr size_t kMftRecord = 1024;

// Reads `length` bytes at `offset` into a zero-filled buffer; an empty
// buffer when the read fails. The buffer is cut to what was delivered.
std::vector<uint8_t> ReadBytes(DeviceHandle& h, uint64_t offset, uint64_t length) {
  if (length == 0 || length > UINT32_MAX) return {};
  std::vector<uint8_t> buf(length, 0);
  const uint32_t got = ReadDeviceLogged(h, nullptr, buf.data(), static_cast<uint32_t>(length), offset);
  buf.resize(got);
  return buf;
}

// The FAT search: entries in order, stopping at the first whose first 16
// bytes are all zero; the first with the volume-label attribute wins.
std::string FatLabelIn(ByteView dir, size_t maxEntries) {
  for (size_t i = 0; i < maxEntries && dir.Has(i * kDirEntry, kDirEntry); ++i) {
    const ByteView entry = dir.Sub(i * kDirEntry, kDirEntry);
    if (entry.AllZero(0, 16)) break;
    const uint8_t attributes = entry.U8(11);
    if (attributes == 0x08 || attributes == 0x28)
      return AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(entry.data()), 11));
  }
  return {};
}

std::string Fat32Label(DeviceHandle& h, uint64_t start, ByteView boot) {
  const uint32_t bytesPerSector = boot.U16(11);
  const uint32_t rootCluster = boot.U32(44);
  if (!IsSaneSectorSize(bytesPerSector) || rootCluster < 2) return {};
  const uint64_t sector = uint64_t{boot.U8(16)} * boot.U32(36) + boot.U16(14) + uint64_t{rootCluster - 2} * boot.U8(13);
  uint64_t offset;
  if (!CheckedMul(sector, bytesPerSector, &offset) || !CheckedAdd(offset, start, &offset)) return {};
  const std::vector<uint8_t> dir = ReadBytes(h, offset, bytesPerSector);
  return FatLabelIn(ByteView(dir.data(), dir.size()), SIZE_MAX);
}

std::string Fat16Label(DeviceHandle& h, uint64_t start, ByteView boot) {
  const uint32_t bytesPerSector = boot.U16(11);
  const uint64_t rootEntries = boot.U16(17);
  if (!IsSaneSectorSize(bytesPerSector) || rootEntries == 0) return {};
  const uint64_t sector = boot.U16(14) + uint64_t{boot.U8(16)} * boot.U16(22);
  uint64_t offset;
  if (!CheckedAdd(sector * bytesPerSector, start, &offset)) return {};
  // Only the first 32 entries are searched, so only they are read (in
  // whole sectors, as raw disks require).
  const size_t entries = std::min<uint64_t>(rootEntries, kFatLabelEntries);
  const uint64_t length = (entries * kDirEntry + bytesPerSector - 1) / bytesPerSector * bytesPerSector;
  const std::vector<uint8_t> dir = ReadBytes(h, offset, length);
  return FatLabelIn(ByteView(dir.data(), dir.size()), entries);
}

// The "FILE" record check on the first 1024 bytes of `record`, applying the
// fix-ups of its two sectors in place.
bool CheckFileRecord(std::vector<uint8_t>& record) {
  if (record.size() < kMftRecord) return false;
  const ByteView r(record.data(), kMftRecord);
  if (!r.Matches(0, "FILE")) return false;
  const size_t usa = r.U8(4);
  if (usa != 0x30 && usa != 0x2A) return false;
  const uint16_t usn = r.U16(usa);
  if (r.U16(510) != usn || r.U16(1022) != usn) return false;
  const uint16_t fix1 = r.U16(usa + 2);
  const uint16_t fix2 = r.U16(usa + 4);
  record[510] = static_cast<uint8_t>(fix1);
  record[511] = static_cast<uint8_t>(fix1 >> 8);
  record[1022] = static_cast<uint8_t>(fix2);
  record[1023] = static_cast<uint8_t>(fix2 >> 8);
  return true;
}

std::string NtfsLabel(DeviceHandle& h, uint64_t start, ByteView boot) {
  const uint32_t bytesPerSector = boot.U16(11);
  if (!IsSaneSectorSize(bytesPerSector)) return {};
  // $Volume is record 3 of 1024-byte records: six sectors into the MFT.
  uint64_t offset;
  if (!CheckedMul(boot.U64(48), uint64_t{NtfsClusterBytes(boot.U8(13), bytesPerSector)}, &offset) ||
      !CheckedAdd(offset, uint64_t{6} * bytesPerSector, &offset) || !CheckedAdd(offset, start, &offset))
    return {};
  std::vector<uint8_t> record = ReadBytes(h, offset, uint64_t{2} * bytesPerSector);
  if (!CheckFileRecord(record)) return {};
  const ByteView r(record.data(), kMftRecord);

  // Attributes: type, length; the walk stays inside the record and always
  // moves forward because a length of 0 ends it.
  size_t pos = r.U16(20);
  while (r.Has(pos, 8)) {
    const uint32_t type = r.U32(pos);
    const uint32_t length = r.U32(pos + 4);
    if (type == 0xFFFFFFFF || length == 0) break;
    if (type == 0x60 && r.U32(pos + 16) != 0) {
      const ByteView value = r.Sub(pos).Sub(r.U16(pos + 20), r.U32(pos + 16));
      std::u16string name(value.size() / 2, u'\0');
      for (size_t i = 0; i < name.size(); ++i) name[i] = value.U16(2 * i);
      return WideToUtf8(name);
    }
    if (length > r.size() - pos) break;
    pos += length;
  }
  return {};
}

std::string ExfatLabel(DeviceHandle& h, uint64_t start, ByteView boot) {
  const uint8_t sectorShift = boot.U8(108);
  const uint8_t clusterShift = boot.U8(109);
  const uint32_t rootCluster = boot.U32(96);
  if (!ExfatShiftsValid(sectorShift, clusterShift) || rootCluster < 2) return {};
  const uint64_t bytesPerSector = uint64_t{1} << sectorShift;
  const uint64_t sector = (uint64_t{rootCluster - 2} << clusterShift) + boot.U32(88);
  uint64_t offset;
  if (!CheckedMul(sector, bytesPerSector, &offset) || !CheckedAdd(offset, start, &offset)) return {};
  const std::vector<uint8_t> dir = ReadBytes(h, offset, 2 * bytesPerSector);
  const ByteView d(dir.data(), dir.size());
  for (size_t pos = 0; d.Has(pos, kDirEntry); pos += kDirEntry) {
    if (d.U8(pos) != 0x83) continue;
    const size_t count = std::min<size_t>(d.U8(pos + 1), 11);
    std::u16string name(count, u'\0');
    for (size_t i = 0; i < count; ++i) name[i] = d.U16(pos + 2 + 2 * i);
    return WideToUtf8(name);
  }
  return {};
}

std::string ExtLabel(DeviceHandle& h, uint64_t start) {
  uint64_t offset;
  if (!CheckedAdd(start, 1024, &offset)) return {};
  const std::vector<uint8_t> super = ReadBytes(h, offset, 1024);
  return AnsiText(ByteView(super.data(), super.size()), 120, 16);
}

// The boot-sector labels read the volume's first bytes first; none when that read fails.
std::string WithBoot(DeviceHandle& h, uint64_t startOffset, std::string (*label)(DeviceHandle&, uint64_t, ByteView)) {
  const std::vector<uint8_t> bootBytes = ReadBytes(h, startOffset, kBootBytes);
  if (bootBytes.empty()) return {};
  return label(h, startOffset, ByteView(bootBytes.data(), bootBytes.size()));
}

}  // namespace

std::string ReadVolumeLabel(DeviceHandle& h, uint64_t startOffset, const std::string& fsName) {
  const FileSystemRow* row = FileSystemNamed(fsName);
  return row != nullptr && row->label != nullptr ? row->label(h, startOffset) : std::string();
}

std::string Fat32VolumeLabel(DeviceHandle& h, uint64_t startOffset) { return WithBoot(h, startOffset, Fat32Label); }
std::string Fat16VolumeLabel(DeviceHandle& h, uint64_t startOffset) { return WithBoot(h, startOffset, Fat16Label); }
std::string NtfsVolumeLabel(DeviceHandle& h, uint64_t startOffset) { return WithBoot(h, startOffset, NtfsLabel); }
std::string ExfatVolumeLabel(DeviceHandle& h, uint64_t startOffset) { return WithBoot(h, startOffset, ExfatLabel); }
std::string ExtVolumeLabel(DeviceHandle& h, uint64_t startOffset) { return ExtLabel(h, startOffset); }

}  // namespace tessaly
