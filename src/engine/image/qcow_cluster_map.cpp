/*
 * Resolves disk offsets to places in a QCOW2/3 file through the format's two table levels. Load
 * checks the header and keeps the whole L1 table in memory; Find then splits an offset into
 * cluster index and remainder, has ClusterAt classify that cluster, and extends the run over its
 * neighbours. TableAt supplies the L2 tables from a small set of slots that Find calls refill,
 * with no lock here, so calls on one map must not overlap. Find needs a Load that returned true.
 */
#include "engine/image/qcow_cluster_map.h"

#include <algorithm>
#include <cstring>

#include "engine/image/read_exactly.h"

namespace tessaly::image {
namespace {

constexpr uint64_t kOffsetBits = 0x00fffffffffffe00ull;  // bits 9-55: a file offset
// Bits 0-8 and 56-62; bit 63, the copied flag, may be set.
constexpr uint64_t kL1Reserved = 0x7f000000000001ffull;
constexpr uint64_t kCompressed = uint64_t{1} << 62;
// Bits 1-8 and 56-61. Bits 0, 62 and 63 are flags with a meaning of their own.
constexpr uint64_t kL2Reserved = 0x3f000000000001feull;
constexpr uint64_t kZeroFlag = 1;
constexpr uint64_t kCopiedFlag = uint64_t{1} << 63;
// Incompatible features this map may ignore: the dirty bit (only reference
// counts may be stale) and the compression type (read from the header).
constexpr uint64_t kIgnorableIncompatible = 1 | 8;
constexpr uint64_t kCompressionTypeFeature = 8;
// Tables read at most: 32 MiB of L1 (QEMU's own limit), 8 MiB of L2 held.
constexpr uint64_t kMaxL1Bytes = uint64_t{32} << 20;
constexpr uint64_t kL2CacheBytes = uint64_t{8} << 20;

uint64_t BigEndian(const uint8_t* b, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | b[i];
  return v;
}

}  // namespace

bool QcowClusterMap::Load(const platform::FileHandle& file, uint64_t fileSize) {
  uint8_t header[112] = {};
  // A version 2 header ends at byte 72, so a shorter file is refused; in a file under 112 bytes
  // the rest of the array stays zero.
  if (fileSize < 72 || !ReadExactly(file, header, std::min<uint64_t>(sizeof header, fileSize), 0)) return false;
  if (std::memcmp(header, "QFI\xfb", 4) != 0) return false;
  const uint64_t version = BigEndian(header + 4, 4);
  const uint64_t backingFile = BigEndian(header + 8, 8);
  const uint64_t clusterBits = BigEndian(header + 20, 4);
  const uint64_t encryption = BigEndian(header + 32, 4);
  const uint64_t l1Entries = BigEndian(header + 36, 4);
  const uint64_t l1Offset = BigEndian(header + 40, 8);
  if ((version != 2 && version != 3) || backingFile != 0 || encryption != 0) return false;
  // Clusters of 512 bytes to 2 MiB. The lower bound also keeps the shifts by clusterBits_ - 8 in
  // ClusterAt positive.
  if (clusterBits < 9 || clusterBits > 21) return false;
  uint8_t compressionType = 0;
  if (version == 3) {
    const uint64_t headerLength = BigEndian(header + 100, 4);
    if (fileSize < 104 || headerLength < 104) return false;
    const uint64_t incompatible = BigEndian(header + 72, 8);
    if ((incompatible & ~kIgnorableIncompatible) != 0) return false;
    // The compression type byte follows the version 3 fields when the
    // feature bit says it is not deflate.
    if ((incompatible & kCompressionTypeFeature) != 0) {
      if (headerLength < 105 || fileSize < 105) return false;
      compressionType = header[104];
      if (compressionType > 1) return false;
    }
  }
  // The offset is compared with the file size first, so the subtraction cannot wrap.
  if (l1Entries > kMaxL1Bytes / 8 || l1Offset > fileSize || l1Entries * 8 > fileSize - l1Offset) return false;
  std::vector<uint8_t> table(static_cast<size_t>(l1Entries * 8));
  if (!ReadExactly(file, table.data(), table.size(), l1Offset)) return false;
  // No check fails from here on, so a refused file leaves the members as they were.
  l1_.resize(static_cast<size_t>(l1Entries));
  for (size_t i = 0; i < l1_.size(); ++i) l1_[i] = BigEndian(table.data() + i * 8, 8);
  file_ = &file;
  fileSize_ = fileSize;
  clusterBits_ = static_cast<uint32_t>(clusterBits);
  version_ = static_cast<uint32_t>(version);
  compressionType_ = compressionType;
  slots_.clear();
  // One slot holds one cluster-sized table: 128 slots for 64 KiB clusters, 4 for 2 MiB, and 256
  // rather than 16384 for 512 bytes.
  slots_.resize(static_cast<size_t>(std::clamp<uint64_t>(kL2CacheBytes >> clusterBits, 1, 256)));
  return true;
}

// The pointer returned lasts only until another L1 index falls on the same slot. A failed read is
// remembered too, and not tried again while the slot keeps that index.
const uint8_t* QcowClusterMap::TableAt(uint64_t l1Index) {
  Slot& slot = slots_[l1Index % slots_.size()];
  if (slot.l1Index == l1Index) return slot.readable ? slot.bytes.get() : nullptr;
  const uint64_t cluster = uint64_t{1} << clusterBits_;
  const uint64_t at = l1_[l1Index] & kOffsetBits;
  if (!slot.bytes) slot.bytes = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(cluster));
  slot.l1Index = l1Index;
  slot.readable = at % cluster == 0 && at <= fileSize_ && fileSize_ - at >= cluster &&
                  ReadExactly(*file_, slot.bytes.get(), cluster, at);
  return slot.readable ? slot.bytes.get() : nullptr;
}

QcowClusterMap::Cluster QcowClusterMap::ClusterAt(uint64_t index) {
  // A table fills one cluster with 8-byte entries: 64 KiB clusters give 13 bits, 8192 entries, so
  // one L1 entry covers 512 MiB.
  const uint32_t entryBits = clusterBits_ - 3;  // L2 entries per table, as a power of two
  const uint64_t l1Index = index >> entryBits;
  if (l1Index >= l1_.size()) return {Kind::Library, 0};
  const uint64_t l1Entry = l1_[l1Index];
  if ((l1Entry & kL1Reserved) != 0) return {Kind::Library, 0};
  if ((l1Entry & kOffsetBits) == 0) return {Kind::Zeros, 0};  // no table: never written, no backing file
  const uint8_t* table = TableAt(l1Index);
  if (table == nullptr) return {Kind::Library, 0};
  const uint64_t entry = BigEndian(table + (index & ((uint64_t{1} << entryBits) - 1)) * 8, 8);
  if ((entry & kCompressed) != 0) {
    // Its first byte, then the 512-byte sectors counted from the one holding
    // it (the last may lie past the file's end: the stored bytes stop there).
    if ((entry & kCopiedFlag) != 0) return {Kind::Library, 0};
    // With 64 KiB clusters the low 54 bits are the offset and the next 8 the sector count less
    // one. Start 1000 with count field 1 gives 2 * 512 - 488 = 536 bytes, ending at 1536, a sector
    // boundary.
    const uint32_t offsetBits = 62 - (clusterBits_ - 8);
    const uint64_t start = entry & ((uint64_t{1} << offsetBits) - 1);
    const uint64_t sectors = ((entry >> offsetBits) & ((uint64_t{1} << (clusterBits_ - 8)) - 1)) + 1;
    if (start >= fileSize_) return {Kind::Library, 0};
    return {Kind::Compressed, start, std::min(sectors * 512 - (start & 511), fileSize_ - start)};
  }
  if ((entry & kL2Reserved) != 0) return {Kind::Library, 0};
  // The zero flag has a meaning only from version 3 on.
  if ((entry & kZeroFlag) != 0) return {version_ >= 3 ? Kind::Zeros : Kind::Library, 0};
  const uint64_t at = entry & kOffsetBits;
  if (at == 0) return {Kind::Zeros, 0};
  const uint64_t cluster = uint64_t{1} << clusterBits_;
  if (at % cluster != 0 || at > fileSize_ || fileSize_ - at < cluster) return {Kind::Library, 0};
  return {Kind::Data, at};
}

QcowClusterMap::Run QcowClusterMap::Find(uint64_t offset, uint64_t maxLength) {
  const uint64_t cluster = uint64_t{1} << clusterBits_;
  const uint64_t index = offset >> clusterBits_;
  const uint64_t within = offset & (cluster - 1);
  const Cluster first = ClusterAt(index);
  Run run{first.kind, first.fileOffset + within, std::min(maxLength, cluster - within)};
  if (first.kind == Kind::Library) return run;
  if (first.kind == Kind::Compressed) {
    // The offset within the cluster is dropped: a compressed stream decodes only from its start,
    // so the caller skips to the wanted bytes afterwards.
    run.fileOffset = first.fileOffset;
    run.storedLength = first.stored;
    return run;
  }
  // With 64 KiB clusters, 100000 bytes at offset 70000 take 61072 from the first cluster and 38928
  // from the next, if that one continues the run.
  for (uint64_t next = index + 1; run.length < maxLength; ++next) {
    const Cluster c = ClusterAt(next);
    if (c.kind != first.kind) break;
    if (c.kind == Kind::Data && c.fileOffset != first.fileOffset + (next - index) * cluster) break;
    run.length += std::min(cluster, maxLength - run.length);
  }
  return run;
}

}  // namespace tessaly::image
