// File-system detection: real volumes made by the system's mkfs tools, hand
// built headers for the kinds no tool here makes, damaged boot sectors, and
// a randomised robustness run.
#include "engine/device/fs_detect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/device/device_info.h"
#include "fixtures/fs_builders.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

using test::BuildVolume;
using test::BuiltFs;

constexpr uint64_t kMiB = 1024 * 1024;

// Runs detection of one volume of an image and returns the device record.
DeviceInfo Detect(const std::string& image, uint64_t startSector, uint64_t sectorCount, int* counter = nullptr,
                  int32_t sectorSize = 512) {
  // The handle opened below points at this local record, so the record must outlive it, which is
  // why the close comes before the return. An empty partition list can mean a failed open as well
  // as a volume that was not listed.
  DeviceInfo device = test::ImageDevice(image);
  device.sectorSize = sectorSize;
  DeviceHandle h{&device};
  int localCounter = 0;
  // A caller that passes no counter gets a local one starting at 0, so its volume is named
  // "Partition0". A caller that passes one sees whether a number was taken.
  int& c = counter ? *counter : localCounter;
  if (OpenDevice(h)) DetectFileSystem(h, device, startSector, sectorCount, c);
  CloseDevice(h);
  return device;
}

// Writes `volume` at byte `offset` of a new image file.
std::string WriteImage(const test::TempDir& dir, const std::vector<uint8_t>& volume, uint64_t offset = 0,
                       const std::string& name = "disk.img") {
  // The bytes in front of the volume are zeros; with `offset` 8192 the volume begins at sector 16
  // of 512 bytes. Calls that keep the default name share one path, so an image must be used up
  // before the next one is written.
  std::vector<uint8_t> bytes(offset, 0);
  bytes.insert(bytes.end(), volume.begin(), volume.end());
  const std::string path = dir.File(name);
  // ASSERT_TRUE would not compile here because it needs a function returning void. A failed write
  // is recorded and the path is returned all the same.
  EXPECT_TRUE(test::WriteFileBytes(path, bytes));
  return path;
}

std::vector<uint8_t> BytesAt(const std::string& path, uint64_t offset, size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(n);
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
  // A missing file or a short read gives an empty vector rather than a zero-filled one, so a
  // comparison with expected bytes fails instead of matching by chance.
  if (!in) return {};
  return bytes;
}

// ---------------------------------------------------------------------------
// Built headers: every kind with the fields of its row.

struct BuiltCase {
  BuiltFs kind;
  const char* fsName;
  const char* label;
  // The meaning of these fields depends on the kind. In the FAT and exFAT rows `recordSize` is the
  // byte length of one allocation table and `auxValue` the number of tables; in the NTFS row
  // `recordSize` is the 1024-byte file record.
  uint32_t clusterSize, bytesPerSector, recordSize, auxValue, rootLocation;
  // Units differ too. The NTFS, FAT and exFAT tables are byte offsets from the start of the image
  // and include `kStart`, whereas the XFS row holds small numbers such as 128 and 3 that do not
  // move with the volume.
  uint64_t sizeBytes, clusterBase, firstTable, secondTable;
};

constexpr uint64_t kStart = 16 * 512;  // every built volume sits at sector 16
// Marks a table offset that detection did not fill in. It is not the same as 0, which the VMFS row
// expects in both table fields.
constexpr uint64_t kUnset = kTableOffsetUnset;

// For FAT and exFAT, `clusterBase` is where cluster 0 would lie, two clusters before the data,
// because data clusters are numbered from 2. FAT32: the tables end at kStart + 16384 + 2 * 262144,
// and two clusters of 512 bytes take 1024 off. FAT16 first adds its fixed root directory, 512
// entries of 32 bytes = 16384, then takes off 2 * 2048 = 4096. FAT labels keep their padding to 11
// characters.
const BuiltCase kBuiltCases[] = {
    {BuiltFs::Ntfs, "NTFS", "NTVOL", 4096, 512, 1024, 4096, 0, 127 * 512, 0, kStart + 4 * 4096, kStart + 2 * 4096},
    {BuiltFs::Fat32, "FAT32", "FAT32VOL   ", 512, 512, 512 * 512, 2, 2, 65536ull * 512,
     kStart + 16384 + 2 * 262144 - 1024, kStart + 16384, kStart + 16384 + 262144},
    {BuiltFs::Fat16, "FAT16", "FAT16VOL   ", 2048, 512, 32 * 512, 2, 512 * 32, 40000ull * 512,
     kStart + 2048 + 2 * 16384 + 16384 - 4096, kStart + 2048, kStart + 2048 + 16384},
    {BuiltFs::Exfat, "EXFAT", "EXVOL", 4096, 512, 64 * 512, 1, 4, 65536ull * 512, kStart + 256 * 512 - 8192,
     kStart + 128 * 512, kStart + 128 * 512 + 64 * 512},
    {BuiltFs::Vmfs, "VMFS", "datastore1", 0, 512, 0x100000, 14, 5, 1ull << 30, 0, 0, 0},
    {BuiltFs::Hfs, "HFS", "MacHD", 4096, 512, 0, 0, 0, 1000 * 4096, 16 * 512, kUnset, kUnset},
    {BuiltFs::Hfsd, "HFSD", "MacHD", 4096, 512, 0, 0, 0, 1000 * 4096, 3 * 4096 + 16 * 512, kUnset, kUnset},
    {BuiltFs::HfsPlus, "HFS+", "", 4096, 512, 0, 7, 0, 2560 * 4096, 0, kUnset, kUnset},
    {BuiltFs::Hfsx, "HFSX", "", 4096, 512, 0, 7, 0, 2560 * 4096, 0, kUnset, kUnset},
    {BuiltFs::Reiser, "ReiserFs", "REISERVOL", 4096, 512, 0, 0, 0, 16384ull * 4096, kStart + 100 * 4096,
     kStart + 18 * 4096, 8193},
    {BuiltFs::Ext4, "Ext4", "EXTVOL", 1024, 512, 256, 0, 4096, 16384ull * 1024, 8192ull * 1024, kStart + 2048,
     2048 * 256},
    {BuiltFs::Xfs, "Xfs", "XFSVOL", 4096, 512, 512, 8192, 12, 16384ull * 4096, 128, 3, 4096},
    {BuiltFs::Vxfs, "VXFS", "", 1024, 512, 256, 8192, 0, 65536ull * 1024, 0, kUnset, kStart + 33 * 1024},
    {BuiltFs::Jfs, "JFS", "JFSVOL", 4096, 512, 0, 0x123, 0x20, 131072ull * 512, 7, 0x100000456, 0x99},
};

// The volume sits at sector 16 and not at 0, so an offset computed without the partition start
// shows up as a mismatch.
TEST(FsDetect, BuiltHeadersFillTheirFields) {
  test::TempDir dir;
  for (const BuiltCase& c : kBuiltCases) {
    SCOPED_TRACE(c.fsName);
    const std::string image = WriteImage(dir, BuildVolume(c.kind), kStart);
    // Starting at 5 proves that the name uses the value before the increment: the partition is
    // "Partition5" and the counter ends at 6.
    int counter = 5;
    // The count passed here is 512 MiB, which matches no row's `sizeBytes`. A correct size can
    // therefore only have come from the volume's own header.
    DeviceInfo d = Detect(image, 16, 1u << 20, &counter);
    // This has to stop the test, since `front()` on an empty list is undefined.
    ASSERT_EQ(d.partitions.size(), 1u);
    const PartitionInfo& p = d.partitions.front();
    EXPECT_EQ(counter, 6);
    EXPECT_EQ(p.name, "Partition5");
    EXPECT_EQ(p.devicePath, image);
    EXPECT_EQ(p.origin, 0);
    EXPECT_EQ(p.startOffset, kStart);
    EXPECT_EQ(p.fsName, c.fsName);
    EXPECT_EQ(p.label, c.label);
    EXPECT_EQ(p.clusterSize, c.clusterSize);
    EXPECT_EQ(p.bytesPerSector, c.bytesPerSector);
    EXPECT_EQ(p.recordSize, c.recordSize);
    EXPECT_EQ(p.auxValue, c.auxValue);
    EXPECT_EQ(p.rootLocation, c.rootLocation);
    EXPECT_EQ(p.sizeBytes, c.sizeBytes);
    EXPECT_EQ(p.clusterBase, c.clusterBase);
    EXPECT_EQ(p.firstTableOffset, c.firstTable);
    EXPECT_EQ(p.secondTableOffset, c.secondTable);
  }
}

// ---------------------------------------------------------------------------
// Damaged or unusual fields: each patch either keeps or loses the match.

struct Patch {
  const char* what;
  BuiltFs kind;
  // Counted from the start of the volume, not of the header, hence the 1024, 32768 or 0x100000
  // added for kinds whose header lies further in.
  size_t offset;
  std::vector<uint8_t> bytes;
  const char* fsName;
};

TEST(FsDetect, FieldChecksDecideTheMatch) {
  // Many rows sit on either side of a limit. A negative NTFS size byte is a power of two: 0xE1 is
  // -31, so 2^31 bytes still fit 32 bits, while 0xE0 is -32 and 2^32 do not. exFAT shifts 16 + 9
  // give 2^25 = 32 MiB and pass, 16 + 10 give 64 MiB and fail. An ext block is 1024 << shift, so
  // shift 22 reaches 2^32. Without the journal flag a volume is Ext2 even if it has extents.
  const Patch patches[] = {
      {"NTFS hidden sectors 0", BuiltFs::Ntfs, 28, {0, 0, 0, 0}, "NTFS"},
      {"NTFS with a FAT count", BuiltFs::Ntfs, 16, {2}, "Unknown"},
      {"NTFS zero sectors per cluster", BuiltFs::Ntfs, 13, {0}, "Unknown"},
      {"NTFS record byte -128", BuiltFs::Ntfs, 64, {0x80}, "Unknown"},
      {"NTFS record byte 0", BuiltFs::Ntfs, 64, {0x00}, "Unknown"},
      {"NTFS record byte -31", BuiltFs::Ntfs, 64, {0xE1}, "NTFS"},
      {"NTFS record byte 127 clusters", BuiltFs::Ntfs, 64, {0x7F}, "NTFS"},
      {"NTFS index byte -32", BuiltFs::Ntfs, 68, {0xE0}, "Unknown"},
      {"NTFS MFT cluster overflows", BuiltFs::Ntfs, 48, {0, 0, 0, 0, 0, 0, 0, 0x80}, "Unknown"},
      {"FAT32 zero sectors per cluster", BuiltFs::Fat32, 13, {0}, "Unknown"},
      {"FAT32 one FAT", BuiltFs::Fat32, 16, {1}, "FAT32"},
      {"FAT32 three FATs", BuiltFs::Fat32, 16, {3}, "Unknown"},
      {"FAT32 no FAT", BuiltFs::Fat32, 16, {0}, "Unknown"},
      {"FAT32 FATs larger than the volume", BuiltFs::Fat32, 36, {0, 0x80, 0, 0}, "Unknown"},
      {"FAT32 FAT size beyond 32 bits in bytes", BuiltFs::Fat32, 32, {0xFF, 0xFF, 0xFF, 0xFF}, "FAT32"},
      {"FAT16 zero sectors per cluster", BuiltFs::Fat16, 13, {0}, "Unknown"},
      {"exFAT sector shift 8", BuiltFs::Exfat, 108, {8}, "Unknown"},
      {"exFAT sector shift 17", BuiltFs::Exfat, 108, {17}, "Unknown"},
      {"exFAT 32 MiB cluster", BuiltFs::Exfat, 108, {16, 9}, "EXFAT"},
      {"exFAT 64 MiB cluster", BuiltFs::Exfat, 108, {16, 10}, "Unknown"},
      {"exFAT cluster shift 255", BuiltFs::Exfat, 109, {255}, "Unknown"},
      {"exFAT non-zero byte in 11-63", BuiltFs::Exfat, 40, {1}, "Unknown"},
      {"VMFS block fields disagree", BuiltFs::Vmfs, 0x100000 + 628, {11}, "Unknown"},
      {"VMFS version 6", BuiltFs::Vmfs, 0x100000 + 4, {6}, "Unknown"},
      {"HFS+ signature with version 5", BuiltFs::HfsPlus, 1024 + 3, {5}, "Unknown"},
      {"HFS+ block size 65536", BuiltFs::HfsPlus, 1024 + 40, {0, 1, 0, 0}, "Unknown"},
      {"ext without journal, with extents", BuiltFs::Ext4, 1024 + 92, {0}, "Ext2"},
      {"ext with journal, without extents", BuiltFs::Ext4, 1024 + 96, {0}, "Ext3"},
      {"ext block shift 22", BuiltFs::Ext4, 1024 + 24, {22}, "Unknown"},
      {"ext single block group", BuiltFs::Ext4, 1024 + 32, {0, 0x40}, "Ext4"},
      {"ext no block per group", BuiltFs::Ext4, 1024 + 32, {0, 0, 0, 0}, "Unknown"},
      {"ext not made by Linux", BuiltFs::Ext4, 1024 + 72, {3}, "Unknown"},
      {"XFS sector shift 200", BuiltFs::Xfs, 121, {200}, "Unknown"},
      {"XFS directory shift 5", BuiltFs::Xfs, 192, {5}, "Unknown"},
      {"XFS directory block beyond 32 bits", BuiltFs::Xfs, 4, {0x80, 0, 0, 0}, "Unknown"},
      {"VxFS block size not a multiple of 512", BuiltFs::Vxfs, 1024 + 32, {0x01, 0x04}, "Unknown"},
      {"JFS sector shift 40", BuiltFs::Jfs, 32768 + 76, {0, 0, 0, 40}, "Unknown"},
      {"JFS block shift all ones", BuiltFs::Jfs, 32768 + 68, {0xFF, 0xFF, 0xFF, 0xFF}, "Unknown"},
      {"JFS version 11", BuiltFs::Jfs, 32768 + 4, {0, 0, 0, 11}, "Unknown"},
  };
  test::TempDir dir;
  for (const Patch& patch : patches) {
    SCOPED_TRACE(patch.what);
    std::vector<uint8_t> volume = BuildVolume(patch.kind);
    // Each patch goes onto a fresh volume, so damage does not add up between rows. `at` throws
    // when an offset lies outside the volume, which exposes a wrong row instead of writing past
    // the buffer.
    for (size_t i = 0; i < patch.bytes.size(); ++i) volume.at(patch.offset + i) = patch.bytes[i];
    // The count must not be 0: an unrecognised volume without a size is not listed, and the
    // "Unknown" rows would then find no record to compare.
    DeviceInfo d = Detect(WriteImage(dir, volume), 0, 4096);
    ASSERT_EQ(d.partitions.size(), 1u);
    EXPECT_EQ(d.partitions.front().fsName, patch.fsName);
  }
}

TEST(FsDetect, UnknownVolumesAndShortImages) {
  test::TempDir dir;
  // This image needs its own name because it is read again further down, after other images have
  // been written to the same directory.
  const std::string zeros = WriteImage(dir, std::vector<uint8_t>(8192, 0), 0, "zeros.img");

  // Nothing recognised and no size: not listed, the counter stays.
  int counter = 0;
  EXPECT_TRUE(Detect(zeros, 0, 0, &counter).partitions.empty());
  EXPECT_EQ(counter, 0);
  // With a size it is listed as "Unknown" with nothing else filled in.
  DeviceInfo d = Detect(zeros, 2, 100, &counter);
  ASSERT_EQ(d.partitions.size(), 1u);
  EXPECT_EQ(counter, 1);
  const PartitionInfo& p = d.partitions.front();
  EXPECT_EQ(p.fsName, "Unknown");
  EXPECT_EQ(p.startOffset, 1024u);
  EXPECT_EQ(p.sizeBytes, 100u * 512);
  EXPECT_EQ(p.clusterSize, 0u);
  EXPECT_EQ(p.firstTableOffset, kTableOffsetUnset);
  // A recognised volume is listed even when the table gave it no size.
  EXPECT_EQ(Detect(WriteImage(dir, BuildVolume(BuiltFs::Ntfs)), 0, 0).partitions.front().sizeBytes, 127u * 512);

  // An empty image delivers nothing: no record.
  const std::string empty = WriteImage(dir, {}, 0, "empty.img");
  // The listed "Unknown" volume above moved the counter to 1, so it is reset to make the next
  // check independent of it.
  counter = 0;
  EXPECT_TRUE(Detect(empty, 0, 100, &counter).partitions.empty());
  EXPECT_EQ(counter, 0);
  // A start beyond the end reads nothing either.
  EXPECT_TRUE(Detect(zeros, 1000, 100).partitions.empty());

  // A one-sector image holding a FAT16 boot sector: the rest reads as zero,
  // the label's root directory lies beyond the end and stays empty.
  std::vector<uint8_t> fat16 = BuildVolume(BuiltFs::Fat16);
  fat16.resize(512);
  d = Detect(WriteImage(dir, fat16, 0, "one-sector.img"), 0, 1);
  ASSERT_EQ(d.partitions.size(), 1u);
  EXPECT_EQ(d.partitions.front().fsName, "FAT16");
  EXPECT_EQ(d.partitions.front().label, "");

  // Sector sizes that cannot be right read nothing; a larger real one works.
  const std::string ntfs = WriteImage(dir, BuildVolume(BuiltFs::Ntfs), 0, "ntfs.img");
  // The image is a good NTFS volume, so the sector size alone causes the rejection: zero,
  // negative, 100, which is no power of two, and 1 MiB, which is too large.
  for (int32_t bad : {0, -512, 100, 1 << 20}) EXPECT_TRUE(Detect(ntfs, 0, 10, nullptr, bad).partitions.empty()) << bad;
  EXPECT_EQ(Detect(ntfs, 0, 10, nullptr, 4096).partitions.front().fsName, "NTFS");
  // Start or size beyond 64 bits in bytes.
  EXPECT_TRUE(Detect(ntfs, UINT64_MAX / 256, 10).partitions.empty());
  // UINT64_MAX / 256 is 2^56 - 1, and times 512 that is about 2^65, which would wrap. Here the
  // start is a valid 0 and the boot sector is good, yet the size alone is enough to drop the
  // volume.
  EXPECT_TRUE(Detect(ntfs, 0, UINT64_MAX / 256).partitions.empty());
}

// The FAT32 label is searched in the root directory's first sector only,
// up to the first entry whose first 16 bytes are zero.
TEST(FsDetect, Fat32LabelOnlyInFirstRootSector) {
  struct Case {
    const char* what;
    size_t labelEntry;     // index of the label entry in the root cluster
    bool emptyFirstEntry;  // entry 0 left all zero
    const char* label;
  };
  // A directory entry takes 32 bytes, so a 512-byte sector holds 16 of them: index 15 is the last
  // one searched and index 16 already lies in the second sector.
  const Case cases[] = {
      {"first entry", 0, false, "FAT32VOL   "},
      {"last entry of the first sector", 15, false, "FAT32VOL   "},
      {"first entry of the second sector", 16, false, ""},
      {"after an all-zero entry", 1, true, ""},
  };
  test::TempDir dir;
  // The root directory is cluster 2, directly behind 32 reserved sectors and two FATs of 512
  // sectors: 1056 * 512 = 540672. Cluster 2 opens the data area, so the larger cluster size set
  // below does not move it.
  const size_t root = (32 + 2 * 512) * 512;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> volume = BuildVolume(BuiltFs::Fat32);
    volume[13] = 8;  // eight sectors per cluster: the root cluster spans several sectors
    // Clears entry 0, so that a label left there by the builder cannot satisfy a case that places
    // its label elsewhere.
    std::fill(volume.begin() + root, volume.begin() + root + 32, 0);
    for (size_t i = 0; i < c.labelEntry; ++i) {
      // Entry 0 stays zero, and the search must end there without reaching the label in entry 1.
      if (i == 0 && c.emptyFirstEntry) continue;
      test::PutText(volume, root + i * 32, "FILE    TXT");
      // Attribute 0x20 makes the filler an ordinary file, which the search has to step over.
      volume[root + i * 32 + 11] = 0x20;
    }
    test::PutText(volume, root + c.labelEntry * 32, "FAT32VOL   ");
    // 0x28 is the volume-label bit 0x08 together with the archive bit 0x20, so the label must be
    // found by its bit and not by an exact match with 0x08.
    volume[root + c.labelEntry * 32 + 11] = 0x28;
    DeviceInfo d = Detect(WriteImage(dir, volume), 0, 65536);
    ASSERT_EQ(d.partitions.size(), 1u);
    EXPECT_EQ(d.partitions.front().fsName, "FAT32");
    EXPECT_EQ(d.partitions.front().label, c.label);
  }
}

TEST(FsDetect, NtfsLabelNeedsAValidVolumeRecord) {
  struct Case {
    const char* what;
    size_t offset;  // inside the $Volume record
    std::vector<uint8_t> bytes;
    const char* label;
  };
  // The patched attribute starts at 0x38 in the record; its length is at +4 and the length of its
  // value at +16. Byte 1022 belongs to the last two bytes of the second sector, which must agree
  // with the update sequence. An attribute offset of 0x03FF = 1023 leaves a single byte of the
  // 1024-byte record.
  const Case cases[] = {
      {"intact", 0, {}, "NTVOL"},
      {"bad signature", 0, {'B', 'A', 'A', 'D'}, ""},
      {"update sequence offset 0x40", 4, {0x40}, ""},
      {"second sector not matching", 1022, {0x08}, ""},
      {"name length beyond the record", 0x38 + 16, {0xFF, 0xFF, 0, 0}, "NTVOL"},
      {"attribute length 0", 0x38 + 4, {0, 0, 0, 0}, ""},
      {"attribute offset beyond the record", 20, {0xFF, 0x03}, ""},
  };
  test::TempDir dir;
  // The MFT starts at cluster 4 and $Volume is its record 3, so the record lies at 16384 + 3072 =
  // 19456.
  const size_t record = 4 * 4096 + 3 * 1024;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> volume = BuildVolume(BuiltFs::Ntfs);
    for (size_t i = 0; i < c.bytes.size(); ++i) volume.at(record + c.offset + i) = c.bytes[i];
    DeviceInfo d = Detect(WriteImage(dir, volume), 0, 128);
    ASSERT_EQ(d.partitions.size(), 1u);
    // A damaged label record costs the label but not the match, which rests on the boot sector.
    EXPECT_EQ(d.partitions.front().fsName, "NTFS");
    const std::string& label = d.partitions.front().label;
    // An over-long name is cut at the record's end, so it starts with the name.
    EXPECT_EQ(label.substr(0, std::string(c.label).size()), c.label);
    // The prefix check above passes for whatever label was read when the expected one is empty, so
    // emptiness is tested separately.
    if (std::string(c.label).empty()) {
      EXPECT_EQ(label, "");
    }
  }
}

// ---------------------------------------------------------------------------
// Real volumes made by the tools, each placed at sector 2048 of a disk image.

struct RealCase {
  const char* what;
  const char* tool;
  const char* command;  // VOL is replaced by the volume file
  uint64_t volumeMiB;
  const char* fsName;
  const char* label;
  uint32_t clusterSize;
  uint32_t recordSize;  // 0: not checked
  // The NTFS rows expect 512 bytes less than the volume, since the sector total in an NTFS boot
  // sector leaves out the last sector, which holds the backup boot sector.
  uint64_t sizeBytes;   // 0: the whole volume
};

// Most options are given so that the expected numbers do not hang on a tool's defaults. The 16 MiB
// ext4 volume with 4 KiB blocks has 4096 blocks, fewer than the 32768 of one group, so it stays
// within a single group.
const RealCase kRealCases[] = {
    {"FAT32", "mkfs.fat", "mkfs.fat -F 32 -s 1 -S 512 -R 32 -n FAT32LBL VOL", 64, "FAT32", "FAT32LBL   ", 512, 0, 0},
    {"FAT16", "mkfs.fat", "mkfs.fat -F 16 -s 4 -R 4 -n FAT16LBL VOL", 32, "FAT16", "FAT16LBL   ", 2048, 0, 0},
    {"FAT12", "mkfs.fat", "mkfs.fat -F 12 -s 2 -n FAT12LBL VOL", 4, "FAT12", "FAT12LBL   ", 1024, 0, 0},
    {"NTFS", "mkntfs", "mkntfs -F -Q -q -p 2048 -s 512 -c 4096 -L NTFSLBL VOL", 32, "NTFS", "NTFSLBL", 4096, 1024,
     32 * kMiB - 512},
    {"NTFS without hidden sectors", "mkntfs", "mkntfs -F -Q -q -p 0 -s 512 -c 4096 -L SUPERFLOP VOL", 32, "NTFS",
     "SUPERFLOP", 4096, 1024, 32 * kMiB - 512},
    {"FAT32 with one FAT", "mkfs.fat", "mkfs.fat -F 32 -f 1 -s 1 -S 512 -n ONEFAT VOL", 64, "FAT32", "ONEFAT     ", 512,
     0, 0},
    {"exFAT", "mkfs.exfat", "mkfs.exfat -L EXFATLBL -c 4K VOL", 32, "EXFAT", "EXFATLBL", 4096, 0, 0},
    {"ext2", "mke2fs", "mke2fs -q -F -t ext2 -b 1024 -I 256 -L EXT2LBL VOL", 16, "Ext2", "EXT2LBL", 1024, 256, 0},
    {"ext3", "mke2fs", "mke2fs -q -F -t ext3 -b 1024 -I 256 -L EXT3LBL VOL", 16, "Ext3", "EXT3LBL", 1024, 256, 0},
    {"ext4", "mke2fs", "mke2fs -q -F -t ext4 -b 1024 -I 256 -L EXT4LBL VOL", 16, "Ext4", "EXT4LBL", 1024, 256, 0},
    {"ext4 in one block group", "mke2fs", "mke2fs -q -F -t ext4 -b 4096 -L ONEGROUP VOL", 16, "Ext4", "ONEGROUP", 4096,
     256, 0},
    {"ext4 without journal", "mke2fs", "mke2fs -q -F -t ext4 -O ^has_journal -b 1024 -L NOJOURNAL VOL", 16, "Ext2",
     "NOJOURNAL", 1024, 0, 0},
    {"XFS", "mkfs.xfs",
     "TEST_DIR=/tmp TEST_DEV=/dev/null QA_CHECK_FS=1 mkfs.xfs -f -q -s size=512 -b size=4096 -i size=512 -L XFSLBL VOL",
     64, "Xfs", "XFSLBL", 4096, 512, 0},
    {"ReiserFS", "mkreiserfs", "mkreiserfs -f -q -l REISERLB VOL", 64, "ReiserFs", "REISERLB", 4096, 0, 0},
};

// What the reported tables must point at, checked in the image itself.
void ExpectStructures(const std::string& disk, const PartitionInfo& p) {
  // The media byte 0xF8 followed by set bits opens the allocation table on FAT12, FAT16, FAT32 and
  // exFAT alike, so three bytes serve for all four.
  const std::vector<uint8_t> fatStart{0xF8, 0xFF, 0xFF};
  if (p.fsName == "FAT32" || p.fsName == "FAT16" || p.fsName == "FAT12") {
    EXPECT_EQ(BytesAt(disk, p.firstTableOffset, 3), fatStart);
    // `auxValue` is the number of FATs; the volume made with a single one has no second table to
    // compare.
    if (p.auxValue == 2) {
      EXPECT_EQ(BytesAt(disk, p.secondTableOffset, 3), fatStart);
    }
    // The root directory starts with the label entry.
    const uint64_t root = p.fsName == "FAT32" ? p.clusterBase + uint64_t{p.rootLocation} * p.clusterSize
                                              : p.clusterBase + 2 * uint64_t{p.clusterSize} - p.rootLocation;
    // For FAT32 `rootLocation` is a cluster number, used like that of a data cluster. For FAT12
    // and FAT16 it is the directory's length in bytes, and the directory ends where cluster 2
    // begins, so it is subtracted. With the FAT16 figures of the built table this gives kStart +
    // 34816, the end of the second FAT.
    const std::vector<uint8_t> entry = BytesAt(disk, root, 32);
    // A failed read yields an empty vector, and the accesses below would run past it. This
    // assertion leaves the helper only; the calling test goes on.
    ASSERT_EQ(entry.size(), 32u);
    EXPECT_EQ(std::string(entry.begin(), entry.begin() + 11), p.label);
    EXPECT_EQ(entry[11], 0x08);
  } else if (p.fsName == "NTFS") {
    const std::vector<uint8_t> file{'F', 'I', 'L', 'E'};
    // The MFT and its mirror both begin with a file record, so the same signature must stand at
    // both offsets.
    EXPECT_EQ(BytesAt(disk, p.firstTableOffset, 4), file);
    EXPECT_EQ(BytesAt(disk, p.secondTableOffset, 4), file);
    EXPECT_EQ(p.auxValue, 4096u);
  } else if (p.fsName == "EXFAT") {
    EXPECT_EQ(BytesAt(disk, p.firstTableOffset, 3), fatStart);
    // These volumes have one FAT, so `secondTableOffset` is the end of that table. Going back by
    // `recordSize`, the table's length, must lead to its start again.
    EXPECT_EQ(BytesAt(disk, p.secondTableOffset - p.recordSize, 3), fatStart);
    // The root cluster holds the allocation bitmap entry.
    const std::vector<uint8_t> root = BytesAt(disk, p.clusterBase + uint64_t{p.rootLocation} * p.clusterSize, 4096);
    bool bitmap = false;
    // Directory entries are 32 bytes long and begin with their type; 0x81 is the allocation
    // bitmap. If the read failed, the loop does not run and the check below fails.
    for (size_t i = 0; i + 32 <= root.size(); i += 32) bitmap |= root[i] == 0x81;
    EXPECT_TRUE(bitmap);
  } else if (p.fsName.rfind("Ext", 0) == 0 && p.clusterSize == 1024) {
    EXPECT_EQ(p.firstTableOffset, p.startOffset + 2048);  // 1 KiB blocks: descriptors in block 2
    // For ext this is the size of a block group in bytes, without the partition start. One bitmap
    // block covers a group, so 1024 * 8 = 8192 blocks of 1 KiB.
    EXPECT_EQ(p.clusterBase, 8192u * 1024);
  } else if (p.fsName.rfind("Ext", 0) == 0) {
    EXPECT_EQ(p.firstTableOffset, p.startOffset + 4096);  // 4 KiB blocks: descriptors in block 1
    // A 4 KiB bitmap block has 32768 bits, hence 32768 blocks to a group.
    EXPECT_EQ(p.clusterBase, 32768u * 4096);
  }
}

// Each volume is made in a file of its own and then copied into a larger disk image, so detection
// has to work from a partition start and not from byte 0.
TEST(FsDetect, RealVolumes) {
  test::TempDir dir;
  for (const RealCase& c : kRealCases) {
    SCOPED_TRACE(c.what);
    if (!test::HaveTool(c.tool)) {
      // A missing tool counts as a failure and not as a skip, but the remaining cases still run.
      ADD_FAILURE() << c.tool << " is missing";
      continue;
    }
    const std::string volume = dir.File("volume.img");
    const std::string disk = dir.File("disk.img");
    ASSERT_TRUE(test::MakeSparseFile(volume, c.volumeMiB * kMiB));
    std::string command = c.command, output;
    // Only the first "VOL" is replaced, so no label or option in front of the file name may
    // contain those letters.
    command.replace(command.find("VOL"), 3, volume);
    ASSERT_EQ(test::Run(command, &output), 0) << output;
    ASSERT_TRUE(test::MakeSparseFile(disk, kMiB + c.volumeMiB * kMiB));
    // Seeking one block of 1 MiB matches start sector 2048. `notrunc` keeps the disk at its full
    // length, and `sparse` skips blocks of zeros, which relies on the disk file reading as zero
    // there.
    ASSERT_EQ(test::Run("dd if=" + volume + " of=" + disk + " bs=1M seek=1 conv=notrunc,sparse status=none", &output),
              0)
        << output;

    const uint64_t sectors = c.volumeMiB * kMiB / 512;
    DeviceInfo d = Detect(disk, 2048, sectors);
    ASSERT_EQ(d.partitions.size(), 1u);
    const PartitionInfo& p = d.partitions.front();
    EXPECT_EQ(p.fsName, c.fsName);
    EXPECT_EQ(p.label, c.label);
    EXPECT_EQ(p.startOffset, kMiB);
    EXPECT_EQ(p.bytesPerSector, 512u);
    EXPECT_EQ(p.clusterSize, c.clusterSize);
    if (c.recordSize != 0) {
      EXPECT_EQ(p.recordSize, c.recordSize);
    }
    EXPECT_EQ(p.sizeBytes, c.sizeBytes != 0 ? c.sizeBytes : c.volumeMiB * kMiB);
    ExpectStructures(disk, p);

    // The label reader on its own, as the scan and the properties use it.
    if (p.fsName != "Unknown") {
      // Detect has closed its own handle, so a new one is opened on the returned record.
      DeviceHandle h{&d};
      ASSERT_TRUE(OpenDevice(h));
      if (p.fsName.rfind("Ext", 0) == 0 || p.fsName == "NTFS" || p.fsName.rfind("FAT", 0) == 0 || p.fsName == "EXFAT") {
        // The reader takes the start in bytes and is told the kind by name; it does not detect it
        // again.
        EXPECT_EQ(ReadVolumeLabel(h, p.startOffset, p.fsName), c.label);
      }
      // XFS labels are not served by this reader, so the answer is empty even for the XFS volume,
      // whose label detection itself did report.
      EXPECT_EQ(ReadVolumeLabel(h, p.startOffset, "Xfs"), "");
      CloseDevice(h);
    }
  }
}

// ---------------------------------------------------------------------------
// Robustness: random damage to every kind of header must never crash, hang
// or read out of bounds (run under the sanitizer build too).

TEST(FsDetect, RandomlyDamagedHeadersAreSafe) {
  test::TempDir dir;
  // A fixed seed gives the same damage on each run, so a failure can be repeated. Adding or
  // removing a draw changes all the cases after it.
  std::mt19937 random(20240611);
  // These readers run on each image whatever kind it was built as, so they also have to cope with
  // structures of a foreign file system.
  const char* labelKinds[] = {"NTFS", "FAT32", "FAT16", "EXFAT", "Ext4"};
  for (BuiltFs kind : test::kAllBuiltFs) {
    const std::vector<uint8_t> seed = BuildVolume(kind);
    // The header each kind is recognised by.
    const size_t header = kind == BuiltFs::Vmfs     ? 0x100000
                          : kind == BuiltFs::Reiser ? 64 * 1024
                          : kind == BuiltFs::Jfs    ? 32 * 1024
                          : kind == BuiltFs::Hfs || kind == BuiltFs::Hfsd || kind == BuiltFs::HfsPlus ||
                                  kind == BuiltFs::Hfsx || kind == BuiltFs::Ext4 || kind == BuiltFs::Vxfs
                              ? 1024
                              : 0;
    for (int iteration = 0; iteration < 25; ++iteration) {
      std::vector<uint8_t> volume = seed;
      const int flips = 1 + static_cast<int>(random() % 8);
      for (int i = 0; i < flips; ++i) {
        // Mostly inside the header, sometimes anywhere (label structures).
        const size_t span = header + 1024 <= volume.size() ? 1024 : volume.size() - header;
        // Three draws in four land in the header. `span` is cut to what the volume has left behind
        // the header's start, which keeps the index in range.
        const size_t at = random() % 4 != 0 ? header + random() % span : random() % volume.size();
        // Half of the changes put in a random byte, the other half flip one bit, which leaves a
        // value close to the valid one and is more likely to get past the first checks.
        volume[at] =
            random() % 2 ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(volume[at] ^ (1u << (random() % 8)));
      }
      // One image in five is cut, possibly to nothing or to before its header. The cut must follow
      // the damage, because `volume.size() - header` would wrap on a shorter volume.
      if (random() % 5 == 0) volume.resize(random() % volume.size());
      const std::string image = WriteImage(dir, volume);
      // In a third of the runs the start is drawn from sectors 0 to 3, so the header may be looked
      // for in the wrong place.
      const uint64_t start = random() % 3 == 0 ? random() % 4 : 0;
      // A count of 0 leaves an unrecognised volume unlisted, while a random one lists it as
      // "Unknown", so both outcomes are exercised.
      const uint64_t count = random() % 2 ? 0 : random();
      DeviceInfo d = Detect(image, start, count);
      // Damage may change the kind or leave it as it was, so no particular name can be expected,
      // just that a listed volume has one.
      for (const PartitionInfo& p : d.partitions) EXPECT_FALSE(p.fsName.empty());

      DeviceHandle h{&d};
      ASSERT_TRUE(OpenDevice(h));
      // The labels are not compared; the calls matter for reading within bounds. After a cut the
      // byte offset `start * 512` may lie beyond the end of the image.
      for (const char* fs : labelKinds) (void)ReadVolumeLabel(h, start * 512, fs);
      CloseDevice(h);
    }
  }
}

}  // namespace
}  // namespace tessaly
