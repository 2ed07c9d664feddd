// The FAT pass: FAT32, FAT16, FAT12 and exFAT partitions from boot sectors (main or
// backup) confirmed by a FAT where the boot sector puts it, FAT32 partitions
// from pairs of directories whose clusters agree, and the FAT of such
// partitions found before their data area.
#include <algorithm>
#include <iterator>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/scan/assemble_internal.h"
#include "engine/fs/fs_table.h"

namespace tessaly::assemble {

namespace {

constexpr uint64_t kFat16RootBytes = 16384;
constexpr uint64_t kMinFoundFatBytes = 10240;
constexpr uint64_t kMaxFoundFatBytes = 0x80000000;
constexpr uint64_t kClusterSizes[] = {512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};

bool HasTable(const ScanResult& scan, uint64_t offset, uint8_t kind) {
  return scan.fatTables.count({offset, kind}) != 0;
}

uint32_t TableHits(const ScanResult& scan, uint64_t offset, uint8_t kind) {
  const auto it = scan.fatTables.find({offset, kind});
  return it == scan.fatTables.end() ? 0 : it->second;
}

// a + b - c as a device offset, false when it leaves [0, 2^64). Exact for
// every input without a wider integer (32-bit targets have no __int128).
bool OffsetSum(uint64_t a, uint64_t b, uint64_t c, uint64_t* out) {
  if (b >= c) {
    const uint64_t up = b - c;
    if (up > UINT64_MAX - a) return false;
    *out = a + up;
    return true;
  }
  const uint64_t down = c - b;
  if (down > a) return false;
  *out = a - down;
  return true;
}

// Drops a FAT candidate whose cluster size and FAT position a scan-made
// partition already has; appends and logs the others.
void AppendFatCandidate(Assembly& assembly, const PartitionInfo& candidate) {
  for (const PartitionInfo& listed : assembly.device().partitions)
    if (listed.origin != OriginTable && listed.clusterSize == candidate.clusterSize &&
        listed.firstTableOffset == candidate.firstTableOffset)
      return;
  assembly.Append(candidate);
}

PartitionInfo FromBootSector(Assembly& assembly, const BootSectorHit& hit, FileSystemId fs, uint64_t start,
                             uint64_t fat) {
  PartitionInfo p = assembly.NewPartition(fs, OriginBootSector);
  p.bytesPerSector = hit.d;
  p.clusterSize = hit.b;
  p.rootLocation = hit.e;
  p.startOffset = start;
  p.sizeBytes = hit.f;
  p.recordSize = hit.a;
  p.auxValue = hit.c;
  p.firstTableOffset = fat;
  return p;
}

// A FAT32 or FAT16 boot sector's FAT copy at `fat`: the first copy starts
// the data area after all the FATs; the second copy is listed only when it
// differs from the first, as a volume of its own.
void TryFatCopy(Assembly& assembly, const BootSectorHit& hit, uint64_t start, uint64_t fat, bool secondCopy) {
  const bool fat12 = hit.kind == BootFat12;
  const bool fat16 = hit.kind == BootFat16;
  // A FAT12 table whose first cluster's entry ends a chain starts like a
  // FAT16 one and was recorded as that.
  uint8_t kind = fat16 ? FatTable16 : FatTable32;
  if (fat12) kind = HasTable(assembly.scan(), fat, FatTable12) ? FatTable12 : FatTable16;
  if (!HasTable(assembly.scan(), fat, kind)) return;
  const FileSystemId fs = fat12 ? FileSystemId::Fat12 : fat16 ? FileSystemId::Fat16 : FileSystemId::Fat32;
  PartitionInfo p = FromBootSector(assembly, hit, fs, start, fat);
  // Both fields are 32-bit: their product and the small root stay below 2^64.
  const uint64_t root = fat12 ? hit.e : fat16 ? kFat16RootBytes : 0;
  const uint64_t twoClusters = uint64_t{2} * hit.b;
  if (!secondCopy) {
    if (!OffsetSum(fat, uint64_t{hit.a} * hit.c + root, twoClusters, &p.clusterBase)) return;
  } else {
    if (!OffsetSum(fat, uint64_t{hit.a} + root, twoClusters, &p.clusterBase) || fat < hit.a) return;
    uint64_t length = 0;
    if (!CheckedMul(TableHits(assembly.scan(), fat, kind), hit.d, &length)) length = UINT64_MAX;
    if (assembly.CopiesEqual(fat - hit.a, fat, length)) return;
    p.auxValue = 1;
  }
  AppendFatCandidate(assembly, p);
}

// An exFAT boot sector's FAT. A FAT whose entries 4 and 5 are consecutive
// was recorded as a FAT32 table start only, so that kind confirms it too.
void TryExfatTable(Assembly& assembly, const BootSectorHit& hit, uint64_t start, uint64_t fat) {
  if (!HasTable(assembly.scan(), fat, FatTableExfat) && !HasTable(assembly.scan(), fat, FatTable32)) return;
  PartitionInfo p = FromBootSector(assembly, hit, FileSystemId::Exfat, start, fat);
  if (!CheckedAdd(start, hit.h, &p.clusterBase)) return;
  AppendFatCandidate(assembly, p);
}

void FromBootSectors(Assembly& assembly) {
  for (const auto& [x, hit] : assembly.scan().bootSectors) {
    uint64_t fat = 0, second = 0;
    switch (hit.kind) {
      case BootFat32:
        if (CheckedAdd(x, hit.g, &fat)) {
          TryFatCopy(assembly, hit, x, fat, false);
          if (CheckedAdd(fat, hit.a, &second)) TryFatCopy(assembly, hit, x, second, true);
        }
        // A backup boot sector: its partition starts h bytes before it.
        if (x >= hit.h && CheckedAdd(x - hit.h, hit.g, &fat)) {
          TryFatCopy(assembly, hit, x - hit.h, fat, false);
          if (CheckedAdd(fat, hit.a, &second)) TryFatCopy(assembly, hit, x - hit.h, second, true);
        }
        break;
      case BootFat16:
      case BootFat12:
        if (CheckedAdd(x, hit.g, &fat)) {
          TryFatCopy(assembly, hit, x, fat, false);
          if (CheckedAdd(fat, hit.a, &second)) TryFatCopy(assembly, hit, x, second, true);
        }
        break;
      case BootExfat: {
        if (CheckedAdd(x, hit.g, &fat)) TryExfatTable(assembly, hit, x, fat);
        // The backup boot region begins at sector 12.
        uint64_t backup = 0;
        if (CheckedMul(12, hit.d, &backup) && x >= backup && CheckedAdd(x - backup, hit.g, &fat))
          TryExfatTable(assembly, hit, x - backup, fat);
        break;
      }
      default:
        break;
    }
  }
}

// Step 2: two "." directories lie d bytes per cluster number apart exactly
// when both lie on the line offset = base + d x cluster. Grouping the
// directories by (d, base) finds every such pair without trying each one;
// a line is listed once, in the order its first pair would be met (by its
// first, then its second directory).
struct DirectoryLine {
  uint64_t firstKey, secondKey, clusterSize, base;
};

std::vector<DirectoryLine> DirectoryLines(const ScanResult& scan) {
  std::vector<DirectoryLine> lines;
  std::vector<std::pair<uint64_t, uint64_t>> onLine;  // (base, key)
  onLine.reserve(scan.fatDotDirs.size());
  for (const uint64_t d : kClusterSizes) {
    onLine.clear();
    for (const auto& [key, run] : scan.fatDotDirs) {
      uint64_t span = 0;
      if (CheckedMul(d, run.cluster, &span) && span <= key) onLine.emplace_back(key - span, key);
    }
    std::sort(onLine.begin(), onLine.end());
    for (size_t i = 0; i + 1 < onLine.size(); ++i) {
      if (onLine[i].first != onLine[i + 1].first) continue;
      lines.push_back({onLine[i].second, onLine[i + 1].second, d, onLine[i].first});
      while (i + 1 < onLine.size() && onLine[i + 1].first == onLine[i].first) ++i;
    }
  }
  std::sort(lines.begin(), lines.end(), [](const DirectoryLine& l, const DirectoryLine& r) {
    return std::tie(l.firstKey, l.secondKey) < std::tie(r.firstKey, r.secondKey);
  });
  return lines;
}

void FromDirectories(Assembly& assembly) {
  DeviceInfo& device = assembly.device();
  for (const DirectoryLine& line : DirectoryLines(assembly.scan())) {
    const bool listed = std::any_of(device.partitions.begin(), device.partitions.end(), [&](const PartitionInfo& p) {
      return p.origin != OriginTable && p.clusterSize == line.clusterSize && p.clusterBase == line.base;
    });
    if (listed) continue;
    PartitionInfo p = assembly.NewPartition(FileSystemId::Fat32, OriginFatDirs);
    p.clusterSize = static_cast<uint32_t>(line.clusterSize);
    p.bytesPerSector = static_cast<uint32_t>(device.sectorSize);
    p.clusterBase = line.base;
    p.startOffset = line.base;
    p.sizeBytes = device.sizeBytes > line.base ? device.sizeBytes - line.base : 0;
    assembly.Append(p);
  }
}

// Step 3: the nearest FAT table start before a partition's data area, at a
// distance a FAT can have, becomes its FAT; an equal copy just before it
// makes it the second of two.
void FindFat(Assembly& assembly, PartitionInfo& p) {
  const auto& tables = assembly.scan().fatTables;
  uint64_t dataStart = 0;
  if (!CheckedAdd(p.clusterBase, 2ull * p.clusterSize, &dataStart)) return;
  auto it = tables.lower_bound({dataStart, 0});
  while (it != tables.begin()) {
    --it;
    const auto [fat, kind] = it->first;
    const uint64_t distance = dataStart - fat;
    if (distance > kMaxFoundFatBytes + kFat16RootBytes) return;  // lower entries lie farther still
    // exFAT and FAT12 partitions come only from their boot sectors.
    if (kind == FatTableExfat || kind == FatTable12) continue;
    const uint64_t root = kind == FatTable16 ? kFat16RootBytes : 0;
    if (distance < root) continue;
    const uint64_t fatSize = distance - root;
    if (fatSize < kMinFoundFatBytes || fatSize > kMaxFoundFatBytes) continue;

    p.fsName = FileSystemName(kind == FatTable32 ? FileSystemId::Fat32 : FileSystemId::Fat16);
    if (kind == FatTable16) p.rootLocation = static_cast<uint32_t>(kFat16RootBytes);
    p.recordSize = static_cast<uint32_t>(fatSize);
    p.origin = OriginNoBootSector;
    if (fat >= fatSize && HasTable(assembly.scan(), fat - fatSize, kind)) {
      p.firstTableOffset = p.startOffset = fat - fatSize;
      if (assembly.CopiesEqual(fat - fatSize, fat, fatSize)) {
        p.secondTableOffset = fat;
        p.auxValue = 2;
        return;
      }
      // Two different copies: one partition per copy.
      p.auxValue = 1;
      assembly.Append(p);
      p.firstTableOffset = p.startOffset = fat;
      p.name = assembly.NextName();
      return;
    }
    p.firstTableOffset = p.startOffset = fat;
    p.auxValue = 1;
    return;
  }
}

void FindMissingFats(Assembly& assembly) {
  if (assembly.scan().fatTables.empty()) return;
  auto& partitions = assembly.device().partitions;
  auto end = partitions.end();
  const size_t count = partitions.size();
  auto it = partitions.begin();
  for (size_t i = 0; i < count && it != end; ++i, ++it) {
    // Only partitions this assembly rebuilt lack a FAT; a table partition of
    // another file system is never turned into a FAT volume.
    if (it->firstTableOffset != kTableOffsetUnset || it->origin == OriginTable) continue;
    FindFat(assembly, *it);
  }
}

}  // namespace

void RunFatPass(Assembly& assembly) {
  assembly.StartPass();
  FromBootSectors(assembly);
  FromDirectories(assembly);
  FindMissingFats(assembly);
}

}  // namespace tessaly::assemble
