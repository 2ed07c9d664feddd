// Shared by the scan information file tests: a device holding one or more
// entries of every kind, a readable dump of a device's scan state for
// comparisons, and builders of file bytes from plain text.
#pragma once

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/device/device_info.h"
#include "engine/scanfile/scan_info_format.h"

namespace tessaly::test {

// Every container of the scan state with at least one entry, keys above
// 2^63 included; partitions from a table (not written) and from scans.
inline DeviceInfo FilledScanDevice() {
  DeviceInfo d;
  d.path = "/images/disk.img";
  d.displayName = d.path;
  d.sectorSize = 512;
  d.scanRange = ScanRange{-512, 1048576, 4294967296};
  ScanResult& s = d.scanResult;
  s.bootSectors[32256] = BootSectorHit{BootNtfs, 1024, 4096, 4096, 512, 0, 209715200, 16384, 104857600};
  s.bootSectors[0xFFFFFFFFFFFFFE00] = BootSectorHit{BootFat32, 0xFFFFFFFF, 4096, 2, 512, 2, 1, 2, 3};
  s.mftRuns[48640] = MftRun{0, 1024, 65536, 4096, 51200};
  s.mftRuns[1 << 20] = MftRun{0xFFFFFFFF, 4096, 8192, 0, 0};
  s.dirRecords.emplace(5, DirRecordHit{48640, 100});
  s.dirRecords.emplace(5, DirRecordHit{48640, 200});
  s.dirRecords.emplace(0xFFFFFFFF, DirRecordHit{1, 2});
  s.indexBlocks[409600] = 5;
  s.fatTables[{32768, FatTable32}] = 3;
  s.fatTables[{32768, FatTableExfat}] = 1;
  s.exfatDirRuns[65536] = 1024;
  s.fatDotDirs[131072] = FatDirRun{5, 2, 512};
  s.fatDirRuns[262144] = FatDirRun{0, 0, 1024};
  PartitionInfo table;
  table.devicePath = d.path;
  table.name = "Partition0";
  table.fsName = "NTFS";
  d.partitions.push_back(table);
  PartitionInfo ntfs;
  ntfs.devicePath = d.path;
  ntfs.name = "Partition1";
  ntfs.label = "数据 盘";
  ntfs.fsName = "NTFS";
  ntfs.origin = OriginBootSector;
  ntfs.spareByte = 255;
  ntfs.recordSize = 1024;
  ntfs.clusterSize = 4096;
  ntfs.bytesPerSector = 512;
  ntfs.startOffset = 32256;
  ntfs.sizeBytes = 209715200;
  ntfs.firstTableOffset = 48640;
  d.partitions.push_back(ntfs);
  PartitionInfo carved;
  carved.devicePath = d.path;
  carved.name = "Partition2";
  carved.label = "File Format";
  carved.fsName = "FILETYPE";
  carved.origin = OriginCarving;
  carved.clusterSize = 512;
  carved.bytesPerSector = 512;
  carved.sizeBytes = 1 << 30;
  carved.firstTableOffset = 0;
  d.partitions.push_back(carved);
  d.carvedFiles[1048576] = CarvedFileHit{0, 0};
  d.carvedFiles[0xFFFFFFFFFFFFFFFF] = CarvedFileHit{28, 0xFFFFFFFFFFFFFFFF};
  return d;
}

// The scan state of a device as text, one line per entry, in container
// order: equal texts mean equal state.
inline std::string DescribeScanState(const DeviceInfo& d) {
  std::string out;
  char line[512];
  auto add = [&](int n) { out.append(line, static_cast<size_t>(n)); };
  add(std::snprintf(line, sizeof line, "BSN %" PRId64 " %" PRId64 " %" PRId64 "\n", d.scanRange.scanStart,
                    d.scanRange.scannedBytes, d.scanRange.scanLength));
  const ScanResult& s = d.scanResult;
  for (const auto& [k, b] : s.bootSectors)
    add(std::snprintf(line, sizeof line, "RBD %" PRIu64 " %u %u %u %u %u %u %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", k,
                      b.kind, b.a, b.b, b.c, b.d, b.e, b.f, b.g, b.h));
  for (const auto& [k, r] : s.mftRuns)
    add(std::snprintf(line, sizeof line, "TFM %" PRIu64 " %u %u %u %" PRIu64 " %" PRIu64 "\n", k, r.firstRecord,
                      r.recordSize, r.clusterSize, r.length, r.maxClusterEnd));
  for (const auto& [k, h] : s.dirRecords)
    add(std::snprintf(line, sizeof line, "RDM %u %" PRIu64 " %" PRIu64 "\n", k, h.runStart, h.firstLcn));
  for (const auto& [k, v] : s.indexBlocks) add(std::snprintf(line, sizeof line, "XDI %" PRIu64 " %u\n", k, v));
  for (const auto& [k, v] : s.fatTables)
    add(std::snprintf(line, sizeof line, "FTB %" PRIu64 " %u %u\n", k.first, k.second, v));
  for (const auto& [k, v] : s.exfatDirRuns) add(std::snprintf(line, sizeof line, "EFD %" PRIu64 " %u\n", k, v));
  for (const auto& [k, r] : s.fatDotDirs)
    add(std::snprintf(line, sizeof line, "FDR %" PRIu64 " %u %u %u\n", k, r.cluster, r.parentCluster, r.length));
  for (const auto& [k, r] : s.fatDirRuns)
    add(std::snprintf(line, sizeof line, "FLR %" PRIu64 " %u %u %u\n", k, r.cluster, r.parentCluster, r.length));
  for (const PartitionInfo& p : d.partitions) {
    if (p.origin == OriginTable) continue;
    out += "TAP " + p.devicePath + "|" + p.name + "|" + p.label + "|" + p.fsName;
    add(std::snprintf(line, sizeof line,
                      " %u %u %u %u %u %u %u %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 "\n",
                      p.spareByte, p.origin, p.recordSize, p.clusterSize, p.auxValue, p.bytesPerSector,
                      p.rootLocation, p.clusterBase, p.startOffset, p.sizeBytes, p.firstTableOffset,
                      p.secondTableOffset));
  }
  for (const auto& [k, c] : d.carvedFiles)
    add(std::snprintf(line, sizeof line, "TYP %" PRIu64 " %u %" PRIu64 "\n", k, c.type, c.size));
  return out;
}

// UTF-16LE bytes of an ASCII or UTF-16 text, every byte xor-ed with `mask`.
inline void AppendMasked(std::vector<uint8_t>& out, std::u16string_view text, uint8_t mask) {
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>((c & 0xFF) ^ mask));
    out.push_back(static_cast<uint8_t>((c >> 8) ^ mask));
  }
}

// A whole file from its plain text: the header with `key`, then `body`
// masked with the key.
inline std::vector<uint8_t> ScanInfoBytes(uint8_t key, std::u16string_view body) {
  std::vector<uint8_t> out;
  std::u16string header = u"ENY;";
  for (char c : std::to_string(key)) header.push_back(static_cast<char16_t>(c));
  header += u";DNE";
  AppendMasked(out, header, scaninfo::kHeaderMask);
  AppendMasked(out, body, key);
  return out;
}

}  // namespace tessaly::test
