// The NTFS pass: partitions from boot sectors (main or backup) confirmed by
// the MFT or its mirror, from MFT runs whose record 0 and 1 agree, and from
// pairs of index blocks whose directories' clusters agree.
#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "engine/scan/assemble.h"
#include "engine/scan/assemble_internal.h"
#include "engine/scan/assemble_ntfs_record.h"

namespace tessaly::assemble {

namespace {

constexpr uint32_t kMftProbeBytes = 64 * 1024;
constexpr uint32_t kMaxRecordSize = 64 * 1024;
constexpr uint32_t kNoRecordNumber = 0xFFFFFFFF;

// Appends `candidate` when the duplicate test lets it through.
void AppendIfNew(Assembly& assembly, const PartitionInfo& candidate) {
  if (IsNewScanPartition(assembly.device(), candidate)) assembly.Append(candidate);
}

// Step 1: the MFT (or its mirror) at `position` must be a found run of the
// boot sector's record size whose first record is record 0 of an MFT.
void TryBootSectorTable(Assembly& assembly, const BootSectorHit& hit, uint64_t position, uint64_t start,
                        std::vector<uint8_t>& buffer) {
  const auto run = assembly.scan().mftRuns.find(position);
  if (run == assembly.scan().mftRuns.end() || run->second.recordSize != hit.a) return;
  if (!assembly.Read(buffer, kMftProbeBytes, position) || !IsMftRecordZero(buffer, hit.a)) return;
  PartitionInfo p = assembly.NewPartition(FileSystemId::Ntfs, OriginBootSector);
  p.recordSize = hit.a;
  p.clusterSize = hit.b;
  p.bytesPerSector = hit.d;
  p.startOffset = start;
  p.sizeBytes = hit.f;
  p.firstTableOffset = position;
  AppendIfNew(assembly, p);
}

void FromBootSectors(Assembly& assembly) {
  std::vector<uint8_t> buffer;
  for (const auto& [x, hit] : assembly.scan().bootSectors) {
    if (hit.kind != BootNtfs) continue;
    uint64_t position = 0;
    if (CheckedAdd(x, hit.g, &position)) TryBootSectorTable(assembly, hit, position, x, buffer);
    if (CheckedAdd(x, hit.h, &position)) TryBootSectorTable(assembly, hit, position, x, buffer);
    // The backup boot sector lies at the end of its partition.
    if (x < hit.f) continue;
    const uint64_t start = x - hit.f;
    if (CheckedAdd(start, hit.g, &position)) TryBootSectorTable(assembly, hit, position, start, buffer);
    if (CheckedAdd(start, hit.h, &position)) TryBootSectorTable(assembly, hit, position, start, buffer);
  }
}

// key + clusters x clusterSize as a device offset; false when negative or
// out of range.
bool OffsetPlusClusters(uint64_t key, int64_t clusters, uint64_t clusterSize, uint64_t* out) {
  // In magnitudes, so no wider integer is needed (32-bit targets have none).
  const uint64_t count = clusters < 0 ? 0 - static_cast<uint64_t>(clusters) : static_cast<uint64_t>(clusters);
  if (clusterSize != 0 && count > UINT64_MAX / clusterSize) return false;
  const uint64_t bytes = count * clusterSize;
  if (clusters >= 0) {
    if (bytes > UINT64_MAX - key) return false;
    *out = key + bytes;
  } else {
    if (bytes > key) return false;
    *out = key - bytes;
  }
  return true;
}

uint64_t SaturatedProduct(uint64_t a, uint64_t b) {
  uint64_t out = 0;
  return CheckedMul(a, b, &out) ? out : UINT64_MAX;
}

// Step 2: a run holding "$MFT" and "$MFTMirr" as records 0 and 1 is the MFT
// or the mirror; the distance between their first clusters says which.
void FromMftRuns(Assembly& assembly, std::vector<uint8_t>& buffer) {
  const auto& runs = assembly.scan().mftRuns;
  const DeviceInfo& device = assembly.device();
  for (const auto& [key, run] : runs) {
    const uint32_t r = run.recordSize;
    if (run.firstRecord != 0 && run.firstRecord != kNoRecordNumber) continue;
    if (r == 0 || r > kMaxRecordSize || run.length < 2ull * r) continue;
    if (!assembly.Read(buffer, 2 * r, key)) continue;
    const ByteView records(buffer.data(), buffer.size());
    SystemFileRuns mft, mirror;
    if (!DecodeSystemFile(records.Sub(0, r), u"$MFT", mft) || !DecodeSystemFile(records.Sub(r, r), u"$MFTMirr", mirror))
      continue;
    if (mft.firstLcn == 0 || mirror.firstLcn == 0 || mft.clusterSize != mirror.clusterSize ||
        mft.firstLcn == mirror.firstLcn)
      continue;
    const uint64_t c = mft.clusterSize;
    int64_t lcnDistance = 0;
    if (__builtin_sub_overflow(mirror.firstLcn, mft.firstLcn, &lcnDistance)) continue;
    uint64_t mirrorKey = 0;
    const MftRun* m = nullptr;
    if (OffsetPlusClusters(key, lcnDistance, c, &mirrorKey)) {
      const auto found = runs.find(mirrorKey);
      if (found != runs.end()) m = &found->second;
    }
    const bool mirrorFound = m != nullptr && m->firstRecord == 0 && m->recordSize == r;
    // The MFT found where this run's records say it lies, before it: this
    // run is the mirror, however long (with clusters of 64 KiB and more the
    // mirror's one cluster holds dozens of records).
    uint64_t mftKey = 0;
    bool mftFound = false;
    if (!mirrorFound && lcnDistance > INT64_MIN && OffsetPlusClusters(key, -static_cast<int64_t>(lcnDistance), c, &mftKey)) {
      const auto found = runs.find(mftKey);
      mftFound = found != runs.end() && found->second.firstRecord == 0 && found->second.recordSize == r;
    }
    const bool isMft = mirrorFound || (!mftFound && run.length >= 10ull * r);
    const SystemFileRuns& own = isMft ? mft : mirror;
    uint64_t start = 0;
    if (!OffsetPlusClusters(key, -own.firstLcn, c, &start) || start >= device.sizeBytes) continue;
    if (c > UINT32_MAX) continue;  // the record field holds 32 bits
    PartitionInfo p = assembly.NewPartition(FileSystemId::Ntfs, OriginNoBootSector);
    p.recordSize = r;
    p.clusterSize = static_cast<uint32_t>(c);
    p.bytesPerSector = static_cast<uint32_t>(device.sectorSize);
    p.startOffset = start;
    p.firstTableOffset = key;
    p.secondTableOffset = mirrorFound ? mirrorKey : key;
    if (!IsNewScanPartition(assembly.device(), p)) continue;
    p.sizeBytes = SaturatedProduct(c, static_cast<uint64_t>(std::max<int64_t>(own.maxClusterEnd, 0)));
    assembly.Append(p);
  }
}

// The directory records of one record number, in the order the scan added
// them but without repeats (a second scan of the same range adds them
// again), and the same records by the first cluster of their index
// allocation.
struct DirHits {
  std::vector<DirRecordHit> inOrder;
  std::map<uint64_t, std::vector<uint64_t>> runsByLcn;  // firstLcn -> runStart
};

const DirHits& HitsOf(const ScanResult& scan, uint32_t record, std::map<uint32_t, DirHits>& cache) {
  auto [it, inserted] = cache.try_emplace(record);
  if (inserted) {
    std::set<std::pair<uint64_t, uint64_t>> seen;
    auto [from, to] = scan.dirRecords.equal_range(record);
    for (; from != to; ++from) {
      const DirRecordHit& hit = from->second;
      if (!seen.emplace(hit.firstLcn, hit.runStart).second) continue;
      it->second.inOrder.push_back(hit);
      it->second.runsByLcn[hit.firstLcn].push_back(hit.runStart);
    }
  }
  return it->second;
}

// Step 3: neighbouring index blocks whose distance is the cluster distance of
// their directories' index allocations. For each directory record of the
// first block, the records of the second are looked up by the one first
// cluster that can fit, instead of trying every pair.
void FromIndexBlocks(Assembly& assembly) {
  const ScanResult& scan = assembly.scan();
  std::map<uint32_t, DirHits> cache;
  for (auto i1 = scan.indexBlocks.begin(); i1 != scan.indexBlocks.end(); ++i1) {
    const auto i2 = std::next(i1);
    if (i2 == scan.indexBlocks.end()) break;
    const uint64_t distance = i2->first - i1->first;
    const DirHits& first = HitsOf(scan, i1->second, cache);
    const DirHits& second = HitsOf(scan, i2->second, cache);
    for (const DirRecordHit& g : first.inOrder) {
      const auto a = scan.mftRuns.find(g.runStart);
      if (a == scan.mftRuns.end() || a->second.clusterSize == 0) continue;
      const uint64_t c = a->second.clusterSize;
      uint64_t kLcn = 0, gBytes = 0;
      if (distance % c != 0 || !CheckedAdd(g.firstLcn, distance / c, &kLcn)) continue;
      if (!CheckedMul(g.firstLcn, c, &gBytes) || gBytes > i1->first) continue;
      const auto matches = second.runsByLcn.find(kLcn);
      if (matches == second.runsByLcn.end()) continue;
      const uint64_t start = i1->first - gBytes;
      for (const uint64_t runStart : matches->second) {
        const auto e = scan.mftRuns.find(runStart);
        if (e == scan.mftRuns.end() || e->second.clusterSize != c || e->second.recordSize != a->second.recordSize)
          continue;
        const uint64_t size = SaturatedProduct(c, std::max(a->second.maxClusterEnd, e->second.maxClusterEnd));
        const uint64_t end = ByteRange{start, size}.end();
        if (!(a->first > start && a->first < end && e->first > start && e->first < end)) continue;
        PartitionInfo p = assembly.NewPartition(FileSystemId::Ntfs, OriginNoBootSector);
        p.recordSize = a->second.recordSize;
        p.clusterSize = static_cast<uint32_t>(c);
        p.bytesPerSector = static_cast<uint32_t>(assembly.device().sectorSize);
        p.firstTableOffset = a->first;
        p.startOffset = start;
        p.sizeBytes = size;
        AppendIfNew(assembly, p);
      }
    }
  }
}

}  // namespace

void RunNtfsPass(Assembly& assembly) {
  assembly.StartPass();
  std::vector<uint8_t> buffer;
  FromBootSectors(assembly);
  FromMftRuns(assembly, buffer);
  FromIndexBlocks(assembly);
}

}  // namespace tessaly::assemble
