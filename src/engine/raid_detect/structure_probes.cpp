// Structure checks of a candidate array: the partition table or boot sector
// at its start, then per volume the structures that span many blocks.
#include "engine/fs/fs_table.h"
#include "engine/raid_detect/structure_probes.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "engine/device/fs_recognisers.h"
#include "engine/device/partition_info.h"

namespace tessaly {
namespace {

constexpr uint16_t kSignature = 0xAA55;
// Unit of the copy comparison and the cap on one directory or file data read, so that a large
// cluster costs no more than 4 KiB per look.
constexpr uint32_t kChunk = 4096;

struct Volume {
  uint64_t start = 0;
};

bool Recognise(ByteView b, PartitionInfo& p) {
  return RecogniseNtfs(b, p) || RecogniseExfat(b, p) || RecogniseFat32(b, p) || RecogniseFat16(b, p) ||
         RecogniseFat12(b, p) || RecogniseExt(b, p) || RecogniseXfs(b, p) || RecogniseHfsFamily(b, p) ||
         RecogniseJfs(b, p);
}

bool IsExtended(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

// The primary MBR entries, or none when the sector is no sane MBR.
bool MbrEntries(ByteView b, std::vector<Volume>* volumes, bool* protective) {
  if (b.U16(510) != kSignature) return false;
  int used = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t e = 446 + 16 * i;
    const uint8_t status = b.U8(e), type = b.U8(e + 4);
    const uint32_t first = b.U32(e + 8), count = b.U32(e + 12);
    if (type == 0) continue;
    // One implausible entry rejects the whole sector, because 55 AA alone also ends boot sectors
    // and stray blocks whose bytes at 446 are code or data.
    if ((status != 0 && status != 0x80) || first == 0 || count == 0) return false;
    ++used;
    if (type == 0xEE) *protective = true;
    // An extended partition is a container without a file system of its own, so it yields no
    // volume, yet it has counted as used: a disk holding nothing else still passes as an MBR.
    if (!IsExtended(type) && volumes) volumes->push_back({uint64_t{first} * 512});
  }
  return used > 0;
}

bool IsBootSector(ByteView b) {
  PartitionInfo p;
  return Recognise(b, p);
}

// The volumes the array holds: the MBR's or GPT's entries, or the array
// itself when it begins with a boot sector.
std::vector<Volume> ListVolumes(const ArrayReadFn& read, ByteView first) {
  std::vector<Volume> volumes;
  bool protective = false;
  std::vector<Volume> mbr;
  // Tested before the MBR because a boot sector carries the same 55 AA signature and its code
  // bytes could pass for entries; the array is then one volume at offset 0.
  if (IsBootSector(first)) return {{0}};
  if (!MbrEntries(first, &mbr, &protective)) return volumes;
  if (!protective) return mbr;
  if (!first.Matches(512, "EFI PART")) return volumes;
  const uint64_t entriesLba = first.U64(512 + 72);
  const uint32_t count = std::min<uint32_t>(first.U32(512 + 80), 128);
  const uint32_t size = first.U32(512 + 84);
  // The limit on entriesLba keeps the multiplication by 512 within 64 bits, and 128 entries of at
  // most 1024 bytes bound the table at 128 KiB.
  if (size < 128 || size > 1024 || entriesLba == 0 || entriesLba > (UINT64_MAX >> 10)) return volumes;
  std::vector<uint8_t> entries(static_cast<size_t>(count) * size);
  if (entries.empty() || !read(entriesLba * 512, static_cast<uint32_t>(entries.size()), entries.data())) return volumes;
  ByteView e(entries.data(), entries.size());
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(i) * size;
    if (e.AllZero(at, 16)) continue;
    const uint64_t lba = e.U64(at + 32);
    if (lba == 0 || lba > (UINT64_MAX >> 10)) continue;
    volumes.push_back({lba * 512});
  }
  return volumes;
}

bool AllZero(const std::vector<uint8_t>& b) {
  return std::all_of(b.begin(), b.end(), [](uint8_t c) { return c == 0; });
}

// Carries the checks from one volume of an array to the next. It refers to the caller's reader and
// tally, so both must outlive it, and it is built by listing values in field order, so moving a
// field breaks that construction.
struct Checker {
  const ArrayReadFn& read;
  bool thorough;
  StructureTally& tally;

  bool Read(uint64_t offset, uint32_t length, std::vector<uint8_t>& out) {
    out.assign(length, 0);
    return read(offset, length, out.data());
  }
  void Pass(uint64_t bytes) { tally.passed += bytes; }
  void Fail() { ++tally.failed; }

  // Two copies of a table: equal wherever both can be read.
  uint64_t CompareCopies(uint64_t a, uint64_t b, uint64_t length) {
    uint64_t agreed = 0;
    std::vector<uint8_t> x, y;
    for (uint64_t at = 0; at < length; at += kChunk) {
      const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(kChunk, length - at));
      if (!Read(a + at, take, x) || !Read(b + at, take, y)) break;
      if (x != y) {
        Fail();
        return agreed;
      }
      // Zero pieces match but earn nothing, since a layout that reads blank areas would agree
      // there by itself. With a 64 KiB table whose last 48 KiB are zero, 16 KiB are credited.
      if (!AllZero(x)) agreed += take;
    }
    Pass(agreed);
    return agreed;
  }

  // A FAT directory's entries: names of printable bytes, attribute bits
  // that exist, long-name ordinals in range, clusters inside the volume.
  // Adds the subdirectories found to `next`. False on a contradiction.
  struct LiveFile {
    uint32_t cluster;
    uint32_t size;
    bool deleted = false;  // only its first cluster is looked at
  };
  std::vector<LiveFile> files;

  bool FatEntriesValid(ByteView d, uint64_t maxCluster, bool hasDots, std::vector<uint32_t>* next) {
    static const char kBad[] = "\"*+,/:;<=>?[\\]|";
    for (size_t at = 0; at + 32 <= d.size(); at += 32) {
      const uint8_t first = d.U8(at);
      if (first == 0) break;
      const uint8_t attr = d.U8(at + 11);
      if (first == 0xE5) {
        // A deleted file or folder keeps its first cluster: its data is
        // usually still there, and a layout that reads it moved shows zeros.
        const uint32_t cluster = (uint32_t{d.U16(at + 20)} << 16) | d.U16(at + 26);
        // A directory's entry stores size 0, so 32 bytes stand for its first record and give the
        // data check something to read.
        const uint32_t size = (attr & 0x10) ? 32 : d.U32(at + 28);
        if (attr != 0x0F && !(attr & 0x08) && cluster >= 2 && cluster <= maxCluster && size > 0)
          files.push_back({cluster, size, true});
        continue;
      }
      if (attr == 0x0F) {
        // The low six bits hold the ordinal and 0x40 marks the last part, so 0x43 is part 3.
        // Twenty parts of 13 characters cover the longest name of 255.
        const uint8_t ordinal = first & 0x3F;
        if (ordinal == 0 || ordinal > 20) return false;
        continue;
      }
      if (attr & 0xC0) return false;
      const bool dot = first == '.';
      if (dot && !hasDots) return false;
      for (size_t i = 0; i < 11; ++i) {
        const uint8_t c = d.U8(at + i);
        // A leading 0x05 stands for a name byte 0xE5, which would otherwise mean deleted. Bytes
        // from 0x80 up pass, as their meaning depends on the code page.
        if ((c < 0x20 && !(i == 0 && c == 0x05)) || (c < 0x80 && std::strchr(kBad, c) && c != 0)) return false;
      }
      const uint32_t cluster = (uint32_t{d.U16(at + 20)} << 16) | d.U16(at + 26);
      if (cluster != 0 && cluster > maxCluster) return false;
      // Dot entries are left out so that the walk does not return to the same directory or its
      // parent.
      if ((attr & 0x10) && !dot && cluster >= 2 && next) next->push_back(cluster);
      if (!(attr & 0x18) && cluster >= 2 && d.U32(at + 28) > 0) files.push_back({cluster, d.U32(at + 28), false});
    }
    return true;
  }

  // Each live file's clusters (along its chain when `fatEntry` is given,
  // else contiguous) must not read as zeros.
  uint32_t CheckFileData(uint64_t clusterBase, uint64_t clusterSize, uint64_t maxCluster,
                         const std::function<bool(uint32_t, uint32_t*)>& fatEntry) {
    // Bounds for one volume: at 4 KiB per cluster, a quick check reads at most 32 x 8 x 4 KiB = 1
    // MiB of file data, a thorough one 512 MiB.
    const size_t fileLimit = thorough ? 512 : 32;
    const uint64_t clusterLimit = thorough ? 256 : 8;
    uint32_t checked = 0;
    std::vector<uint8_t> b;
    for (size_t f = 0; f < files.size() && f < fileLimit; ++f) {
      uint32_t cluster = files[f].cluster;
      uint64_t left = files[f].size;
      for (uint64_t i = 0; i < clusterLimit && left > 0; ++i) {
        const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>({left, clusterSize, kChunk}));
        if (!Read(clusterBase + uint64_t{cluster} * clusterSize, take, b)) break;
        if (AllZero(b)) {
          // Zeros count as suspect and not as a failure because a real file can hold them; the
          // file is given up at its first zero piece.
          ++tally.suspect;
          break;
        }
        Pass(take);
        // A whole cluster is taken off although at most 4 KiB of it were read. A 10000-byte file
        // in 4096-byte clusters reads 4096, 4096 and 1808 bytes, then stops.
        left -= std::min<uint64_t>(left, clusterSize);
        if (left == 0 || files[f].deleted) break;
        uint32_t next = cluster + 1;
        if (fatEntry && !fatEntry(cluster, &next)) break;
        if (next < 2 || next > maxCluster) {
          ++tally.suspect;
          break;
        }
        cluster = next;
      }
      ++checked;
    }
    files.clear();
    return checked;
  }

  // File data comes last because the directory walk collects the files it looks at. A
  // contradiction returns at once and leaves *line as the caller set it; an area that cannot be
  // read is passed over.
  void CheckFat(const PartitionInfo& p, ByteView boot, std::string* line) {
    const bool fat32 = IsFileSystem(p, FileSystemId::Fat32);
    const uint32_t fatCount = fat32 ? p.auxValue : boot.U8(16);
    const uint64_t fat1 = p.firstTableOffset, fatBytes = p.recordSize;
    const uint64_t clusterSize = p.clusterSize;
    if (clusterSize == 0 || fatBytes == 0) return;
    // Cluster numbers start at 2, hence the added 2: a volume of 1 GiB with 4 KiB clusters gives
    // 262144 + 2 = 262146.
    const uint64_t maxCluster = std::max<uint64_t>(p.sizeBytes / clusterSize + 2, 2);
    std::vector<uint8_t> b;
    if (Read(fat1, 4, b)) {
      if (b[0] != boot.U8(21) || b[1] != 0xFF || b[2] != 0xFF)
        return Fail();
      Pass(512);
    }
    uint64_t agreed = 0;
    if (fatCount == 2) {
      agreed = CompareCopies(fat1, fat1 + fatBytes, std::min<uint64_t>(fatBytes, thorough ? (2u << 20) : (64u << 10)));
      if (tally.failed) return;
    }
    if (fat32) {
      const uint32_t backup = boot.U16(50);
      if (backup >= 1 && backup < boot.U16(14) && Read(p.startOffset + uint64_t{backup} * 512, 512, b) && !AllZero(b)) {
        if (std::memcmp(b.data(), boot.data(), 512) != 0) return Fail();
        Pass(512);
      }
    }
    // Directories, breadth first: the root, then each subdirectory, whose
    // first entries "." and ".." must name itself and its parent's cluster.
    std::vector<uint32_t> pending;
    uint32_t dirs = 0;
    const uint32_t rootBytes = static_cast<uint32_t>(std::min<uint64_t>(kChunk, fat32 ? clusterSize : uint64_t{boot.U16(17)} * 32));
    // clusterBase is where cluster 0 would lie, so cluster numbers multiply directly without
    // subtracting 2. FAT12 and FAT16 have a fixed root area right after the last FAT.
    const uint64_t rootAt = fat32 ? p.clusterBase + uint64_t{p.rootLocation} * clusterSize : fat1 + fatCount * fatBytes;
    if (rootBytes && Read(rootAt, rootBytes, b) && !AllZero(b)) {
      if (!FatEntriesValid(ByteView(b.data(), b.size()), maxCluster, false, &pending)) return Fail();
      Pass(rootBytes);
      ++dirs;
    }
    const size_t limit = thorough ? 256 : 16;
    const uint32_t dirBytes = static_cast<uint32_t>(std::min<uint64_t>(clusterSize, kChunk));
    // Walked by index, with the cluster copied out first, because FatEntriesValid appends to
    // pending inside the loop and may move its storage.
    for (size_t i = 0; i < pending.size() && i < limit; ++i) {
      const uint32_t cluster = pending[i];
      if (!Read(p.clusterBase + uint64_t{cluster} * clusterSize, dirBytes, b)) continue;
      ByteView d(b.data(), b.size());
      // A block swapped in from another place can hold a well-formed directory, but its "." then
      // gives a cluster other than the one that led here.
      const uint32_t self = (uint32_t{d.U16(20)} << 16) | d.U16(26);
      if (!d.Matches(0, ".          ") || !(d.U8(11) & 0x10) || self != cluster || !d.Matches(32, "..         "))
        return Fail();
      if (!FatEntriesValid(d, maxCluster, true, &pending)) return Fail();
      Pass(dirBytes);
      ++dirs;
    }
    // FAT12 entries are 12 bits long and straddle bytes, so width 0 skips the file data check for
    // it.
    const uint32_t width = fat32 ? 4 : IsFileSystem(p, FileSystemId::Fat16) ? 2 : 0;
    uint32_t fileCount = 0;
    if (width) {
      fileCount = CheckFileData(p.clusterBase, clusterSize, maxCluster, [&](uint32_t cluster, uint32_t* next) {
        std::vector<uint8_t> e;
        if (!Read(fat1 + uint64_t{cluster} * width, width, e)) return false;
        const uint32_t v = static_cast<uint32_t>(ByteView(e.data(), e.size()).Le(0, width));
        *next = fat32 ? (v & 0x0FFFFFFF) : v;
        return true;
      });
    }
    // FAT12 skips CheckFileData, which empties the list, so without this its files would be looked
    // up in the next volume.
    files.clear();
    *line = p.fsName + " at " + std::to_string(p.startOffset) + ": FAT copies agree over " + std::to_string(agreed) +
            " bytes, " + std::to_string(dirs) + " directories and " + std::to_string(fileCount) +
            " files' data check out";
  }

  // Rotates the sum right by one bit and adds the byte: sum 3 and byte 5 give 0x80000000 + 1 + 5 =
  // 0x80000006. Bytes 106, 107 and 112 of the boot region are the volume flags and the percentage
  // in use, which change without a new checksum.
  static uint32_t ExfatSum(const uint8_t* b, size_t length, uint32_t sum, bool boot) {
    for (size_t i = 0; i < length; ++i) {
      if (boot && (i == 106 || i == 107 || i == 112)) continue;
      sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + b[i];
    }
    return sum;
  }

  void CheckExfat(const PartitionInfo& p, std::string* line) {
    const uint32_t bps = p.bytesPerSector;
    if (bps < 512 || bps > 4096) return;
    std::vector<uint8_t> region, backup, b;
    bool bootChecked = false;
    if (Read(p.startOffset, 12 * bps, region)) {
      // Eleven sectors are summed and the twelfth repeats the sum in each word: with 512-byte
      // sectors, 5632 bytes are checked against 128 words.
      const uint32_t sum = ExfatSum(region.data(), 11 * bps, 0, true);
      ByteView s(region.data() + 11 * bps, bps);
      for (uint32_t i = 0; i < bps; i += 4)
        if (s.U32(i) != sum) return Fail();
      Pass(12 * bps);
      bootChecked = true;
      if (Read(p.startOffset + 12 * bps, 12 * bps, backup)) {
        if (backup != region) return Fail();
        Pass(12 * bps);
      }
    }
    if (Read(p.firstTableOffset, 8, b)) {
      static const uint8_t kHead[8] = {0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
      if (std::memcmp(b.data(), kHead, 8) != 0) return Fail();
      Pass(512);
    }
    const uint64_t clusterSize = p.clusterSize;
    uint32_t upcaseChecked = 0;
    if (clusterSize && Read(p.clusterBase + uint64_t{p.rootLocation} * clusterSize,
                            static_cast<uint32_t>(std::min<uint64_t>(clusterSize, kChunk)), b) && !AllZero(b)) {
      ByteView d(b.data(), b.size());
      bool bitmap = false, upcase = false;
      for (size_t at = 0; at + 32 <= d.size(); at += 32) {
        const uint8_t type = d.U8(at);
        if (type == 0) break;
        if (!(type & 0x80)) continue;
        if (type == 0x81) bitmap = true;
        if (type == 0x82) {
          upcase = true;
          const uint32_t stored = d.U32(at + 4);
          const uint64_t length = d.U64(at + 24);
          const uint64_t at2 = p.clusterBase + uint64_t{d.U32(at + 20)} * clusterSize;
          std::vector<uint8_t> table;
          if (length > 0 && length <= (128u << 10) && Read(at2, static_cast<uint32_t>(length), table)) {
            if (ExfatSum(table.data(), table.size(), 0, false) != stored) return Fail();
            Pass(length);
            upcaseChecked = static_cast<uint32_t>(length);
          }
        }
        // A file's stream extension: its first cluster and length; the
        // contiguous ones (no FAT chain) are checked.
        if (type == 0xC0 && (d.U8(at + 1) & 0x02) && d.U32(at + 20) >= 2 && d.U64(at + 24) > 0)
          files.push_back({d.U32(at + 20), static_cast<uint32_t>(std::min<uint64_t>(d.U64(at + 24), UINT32_MAX)), false});
        if (type != 0x81 && type != 0x82 && type != 0x83 && type != 0x85 && type != 0xC0 && type != 0xC1 &&
            type != 0xA0 && type != 0xA1 && type != 0xA2)
          return Fail();
      }
      // An exFAT root must hold both the allocation bitmap entry and the up-case table entry; a
      // block without them was probably read from the wrong place.
      if (!bitmap || !upcase) return Fail();
      Pass(b.size());
      // Directories among them are files here too: their clusters hold entries.
      CheckFileData(p.clusterBase, clusterSize, UINT32_MAX, nullptr);
    }
    files.clear();
    *line = "EXFAT at " + std::to_string(p.startOffset) + ": boot checksum " + (bootChecked ? "matches" : "not read") +
            ", up-case table checksum over " + std::to_string(upcaseChecked) + " bytes matches";
  }

  void CheckNtfs(const PartitionInfo& p, std::string* line) {
    const uint32_t rs = p.recordSize;
    if (rs < 256 || rs > 4096) return;
    const uint32_t count = thorough ? 64 : 16;
    std::vector<uint8_t> b;
    uint32_t numbered = 0;
    if (Read(p.firstTableOffset, rs * count, b)) {
      ByteView m(b.data(), b.size());
      if (!m.Matches(0, "FILE")) return Fail();
      for (uint32_t i = 0; i < count; ++i) {
        const size_t at = static_cast<size_t>(i) * rs;
        // Later records may be blank, so a missing signature is skipped there; record 0 must have
        // it.
        if (!m.Matches(at, "FILE")) continue;
        // The record number at 0x2C exists only when the update sequence array starts at 0x30 or
        // later; otherwise those bytes belong to the array itself. With 1024-byte records, the one
        // at byte 5120 must say 5.
        if (m.U16(at + 4) >= 0x30) {
          if (m.U32(at + 0x2C) != i) return Fail();
          ++numbered;
        }
        Pass(rs);
      }
    }
    if (Read(p.secondTableOffset, rs, b)) {
      ByteView m(b.data(), b.size());
      if (!m.Matches(0, "FILE") || (m.U16(4) >= 0x30 && m.U32(0x2C) != 0)) return Fail();
      Pass(rs);
    }
    *line = "NTFS at " + std::to_string(p.startOffset) + ": " + std::to_string(numbered) +
            " MFT records numbered in sequence";
  }

  void CheckExt(const PartitionInfo& p, ByteView first, std::string* line) {
    ByteView sb = first.Sub(1024, 1024);
    const uint32_t shift = sb.U32(24);
    if (shift > 6) return;
    const uint64_t bs = uint64_t{1024} << shift;
    const uint64_t blocks = sb.U32(4), perGroup = sb.U32(32), firstData = sb.U32(20);
    if (perGroup == 0) return;
    std::vector<uint8_t> b;
    // The descriptors start in the block after the superblock's: with 1 KiB blocks firstData is 1
    // and they lie at byte 2048, with 4 KiB blocks it is 0 and they lie at 4096. Their first word
    // is the block bitmap's location, which must fall inside the volume.
    if (Read(p.startOffset + (firstData + 1) * bs, 32, b)) {
      const uint32_t bitmap = ByteView(b.data(), b.size()).U32(0);
      if (bitmap < firstData || bitmap >= blocks) return Fail();
      Pass(32);
    }
    bool backup = false;
    // The sparse_super2 feature lets backups sit in groups other than 1, so a missing copy there
    // proves nothing.
    const bool sparse2 = sb.U32(0x5C) & 0x200;
    if (!sparse2 && blocks > firstData + perGroup && Read(p.startOffset + (firstData + perGroup) * bs, 1024, b)) {
      ByteView copy(b.data(), b.size());
      // The magic and the UUID are compared and nothing else, as counts and times in a backup go
      // stale. With 4 KiB blocks and 32768 blocks per group this copy lies at 128 MiB.
      if (copy.U16(56) != 0xEF53 || std::memcmp(b.data() + 104, sb.data() + 104, 16) != 0) return Fail();
      Pass(1024);
      backup = true;
    }
    *line = p.fsName + " at " + std::to_string(p.startOffset) + ": group descriptors" +
            (backup ? " and the superblock backup" : "") + " check out";
  }
};

}  // namespace

ArrayStart ArrayStartKind(ByteView first) {
  if (IsBootSector(first)) return ArrayStart::BootSector;
  bool protective = false;
  if (!MbrEntries(first, nullptr, &protective)) return ArrayStart::None;
  return !protective || first.Matches(512, "EFI PART") ? ArrayStart::PartitionTable : ArrayStart::None;
}

void CheckArrayStructures(const ArrayReadFn& read, bool thorough, StructureTally* tally) {
  *tally = StructureTally{};
  std::vector<uint8_t> first(1024);
  if (!read(0, 1024, first.data())) return;
  ByteView head(first.data(), first.size());
  if (ArrayStartKind(head) == ArrayStart::None) return;
  tally->passed += 512;
  std::vector<Volume> volumes = ListVolumes(read, head);
  if (volumes.size() > 16) volumes.resize(16);
  Checker check{read, thorough, *tally, {}};
  for (const Volume& v : volumes) {
    std::vector<uint8_t> boot(kChunk, 0);
    if (!read(v.start, kChunk, boot.data())) continue;
    ByteView b(boot.data(), boot.size());
    PartitionInfo p;
    p.startOffset = v.start;
    if (!Recognise(b, p)) continue;
    ++tally->volumes;
    tally->passed += 512;
    // The tally runs across volumes, so this volume's verdict is the change in the failure count.
    const uint32_t failedBefore = tally->failed;
    // Stands as the evidence for a recognised file system that has no checker here, such as XFS or
    // JFS.
    std::string line = p.fsName + " at " + std::to_string(v.start) + ": recognised";
    if (IsFileSystem(p, FileSystemId::Fat32) || IsFileSystem(p, FileSystemId::Fat16) ||
        IsFileSystem(p, FileSystemId::Fat12))
      check.CheckFat(p, b, &line);
    else if (IsFileSystem(p, FileSystemId::Exfat))
      check.CheckExfat(p, &line);
    else if (IsFileSystem(p, FileSystemId::Ntfs))
      check.CheckNtfs(p, &line);
    else if (IsFileSystem(p, FileSystemId::Ext))
      check.CheckExt(p, b, &line);
    if (tally->failed != failedBefore) line = p.fsName + " at " + std::to_string(v.start) + ": structures contradict";
    tally->evidence.push_back(line);
  }
}

}  // namespace tessaly
