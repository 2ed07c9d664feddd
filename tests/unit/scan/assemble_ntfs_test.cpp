// Rebuilding NTFS partitions from scan hits: a real volume made by mkntfs
// inside a partition, with its boot sectors zeroed, and hand-made index
// block hits.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/scan/assemble.h"
#include "engine/text/size_text.h"
#include "fixtures/save_fixture.h"
#include "fixtures/scan_hits.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

constexpr uint64_t kStart = 1024 * 1024;
constexpr uint64_t kPartitionBytes = 16 * 1024 * 1024;

// One disk image per suite: an MBR partition at 1 MiB holding a 16 MiB NTFS
// volume (4 KiB clusters) with two files copied in by ntfscp.
class AssembleNtfsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::HaveTool("mkntfs") || !test::HaveTool("ntfscp") || !test::HaveTool("sfdisk")) return;
    dir_ = std::make_unique<test::TempDir>();
    const std::string script =
        "set -e; cd '" + dir_->path() + "'; truncate -s 16M part.img;"
        " mkntfs -F -Q -q -p 2048 -c 4096 part.img >/dev/null 2>&1;"
        " printf 'alpha file' > a.txt; printf 'second one' > b.txt;"
        " ntfscp -q part.img a.txt alpha.txt; ntfscp -q part.img b.txt beta.txt;"
        " truncate -s 20M disk.img; printf 'start=2048, size=32768, type=7\\n' | sfdisk -q disk.img;"
        " dd if=part.img of=disk.img bs=1M seek=1 conv=notrunc status=none";
    std::string out;
    if (test::Run(script, &out) != 0) {
      failure_ = out;
      return;
    }
    original_ = test::ReadFileBytes(dir_->File("disk.img"));
    boot_ = test::BootHitAt(original_, kStart);
  }
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override {
    if (!dir_) GTEST_SKIP() << "mkntfs, ntfscp or sfdisk missing";
    ASSERT_TRUE(failure_.empty()) << failure_;
    ASSERT_EQ(boot_.kind, BootNtfs);
    ASSERT_EQ(boot_.b, 4096u);
    ASSERT_EQ(boot_.a, 1024u);
    image_ = original_;
  }

  uint64_t Backup() const { return kStart + boot_.f; }
  uint64_t Mft() const { return kStart + boot_.g; }
  uint64_t Mirror() const { return kStart + boot_.h; }

  // Writes the (damaged) image and returns it as a device.
  DeviceInfo Device() {
    EXPECT_TRUE(test::WriteFileBytes(dir_->File("work.img"), image_));
    return test::ImageDevice(dir_->File("work.img"));
  }
  // The runs the scan would record over the whole partition.
  void RecordAllMftRuns(DeviceInfo& device) {
    ASSERT_GT(test::RecordMftRuns(device.scanResult, image_, kStart, kStart + kPartitionBytes), 2u);
  }
  void Zero(uint64_t offset) { std::fill_n(image_.begin() + static_cast<long>(offset), 512, 0); }

  static inline std::unique_ptr<test::TempDir> dir_;
  static inline std::string failure_;
  static inline std::vector<uint8_t> original_;
  static inline BootSectorHit boot_;
  std::vector<uint8_t> image_;
  test::MessageRecorder log_;
};

TEST_F(AssembleNtfsTest, BackupBootSectorRebuildsThePartitionWhichMountsWithItsFiles) {
  Zero(kStart);
  DeviceInfo device = Device();
  ASSERT_TRUE(test::RecordBootSector(device.scanResult, image_, Backup()));
  RecordAllMftRuns(device);
  ASSERT_GE(device.scanResult.mftRuns[Mft()].length, 16u * 1024);
  ASSERT_EQ(device.scanResult.mftRuns[Mirror()].length, 4u * 1024);

  ASSERT_TRUE(test::Assemble(device, &log_));
  ASSERT_EQ(device.partitions.size(), 1u);
  PartitionInfo& p = device.partitions.front();
  EXPECT_EQ(p.devicePath, device.path);
  EXPECT_EQ(p.name, "Partition0");
  EXPECT_EQ(p.fsName, "NTFS");
  EXPECT_EQ(p.origin, OriginBootSector);
  EXPECT_EQ(p.startOffset, kStart);
  EXPECT_EQ(p.sizeBytes, boot_.f);
  EXPECT_EQ(p.recordSize, 1024u);
  EXPECT_EQ(p.clusterSize, 4096u);
  EXPECT_EQ(p.bytesPerSector, 512u);
  EXPECT_EQ(p.firstTableOffset, Mft());
  EXPECT_EQ(p.secondTableOffset, kTableOffsetUnset);
  EXPECT_EQ(p.clusterBase, 0u);
  EXPECT_EQ(p.auxValue, 0u);
  ASSERT_EQ(log_.logs.size(), 1u);
  EXPECT_EQ(log_.logs[0].source, "Scan");
  EXPECT_EQ(log_.logs[0].level, LogGood);
  EXPECT_EQ(log_.logs[0].message, "扫描分区: " + SizeText(kStart) + " " + SizeText(boot_.f));
  EXPECT_EQ(log_.logs[0].message, "扫描分区: 1.0 MB 16.0 MB");

  const auto paths = test::MountedPaths(device, p);
  EXPECT_TRUE(paths.count("Root/alpha.txt")) << paths.size();
  EXPECT_TRUE(paths.count("Root/beta.txt"));

  // Loading the same hits again adds nothing.
  ASSERT_TRUE(test::Assemble(device, &log_));
  EXPECT_EQ(device.partitions.size(), 1u);
  EXPECT_EQ(log_.logs.size(), 1u);
}

TEST_F(AssembleNtfsTest, PartitionInTheTableAndFoundByTheScanIsListedTwice) {
  DeviceInfo device = Device();
  PartitionInfo table;
  table.fsName = "NTFS";
  table.startOffset = kStart;
  table.recordSize = 1024;
  table.clusterSize = 4096;
  table.sizeBytes = boot_.f;
  table.name = "Partition0";
  device.partitions.push_back(table);
  ASSERT_TRUE(test::RecordBootSector(device.scanResult, image_, kStart));
  ASSERT_TRUE(test::RecordBootSector(device.scanResult, image_, Backup()));
  test::RecordMftRun(device.scanResult, image_, Mft());
  test::RecordMftRun(device.scanResult, image_, Mirror());
  ASSERT_TRUE(test::Assemble(device, &log_));
  ASSERT_EQ(device.partitions.size(), 2u);
  EXPECT_EQ(device.partitions.back().name, "Partition1");
  EXPECT_EQ(device.partitions.back().origin, OriginBootSector);
  EXPECT_EQ(device.partitions.back().startOffset, kStart);
}

// Both boot sectors gone: the runs holding "$MFT" and "$MFTMirr" as records
// 0 and 1 agree on where the partition starts.
TEST_F(AssembleNtfsTest, MftRunsWithoutBootSectorsRebuildThePartition) {
  Zero(kStart);
  Zero(Backup());
  DeviceInfo device = Device();
  RecordAllMftRuns(device);
  const MftRun mft = device.scanResult.mftRuns[Mft()];
  ASSERT_GE(mft.length, 10u * 1024);
  ASSERT_EQ(device.scanResult.mftRuns.count(Mirror()), 1u);

  ASSERT_TRUE(test::Assemble(device, &log_));
  // The mirror run makes the same candidate again, which is not listed twice.
  ASSERT_EQ(device.partitions.size(), 1u);
  PartitionInfo& p = device.partitions.front();
  EXPECT_EQ(p.fsName, "NTFS");
  EXPECT_EQ(p.origin, OriginNoBootSector);
  EXPECT_EQ(p.startOffset, kStart);
  EXPECT_EQ(p.recordSize, 1024u);
  EXPECT_EQ(p.clusterSize, 4096u);
  EXPECT_EQ(p.bytesPerSector, 512u);
  EXPECT_EQ(p.firstTableOffset, Mft());
  EXPECT_EQ(p.secondTableOffset, Mirror());
  // The size reaches the end of the MFT's data, within the volume.
  EXPECT_EQ(p.sizeBytes % 4096, 0u);
  EXPECT_GT(p.sizeBytes, boot_.g + mft.length - 1);
  EXPECT_LE(p.sizeBytes, boot_.f);
  ASSERT_EQ(log_.logs.size(), 1u);
  EXPECT_EQ(log_.logs[0].message, "扫描分区: " + SizeText(kStart) + " " + SizeText(p.sizeBytes));

  const auto paths = test::MountedPaths(device, p);
  EXPECT_TRUE(paths.count("Root/alpha.txt")) << paths.size();
  EXPECT_TRUE(paths.count("Root/beta.txt"));
}

// Which run is the MFT: the one whose mirror position holds a run, else one
// of at least ten records; a shorter lone run is taken as the mirror, whose
// start here would lie before the device (mkntfs put the mirror in the
// middle of the volume), so nothing is listed.
TEST_F(AssembleNtfsTest, LoneMftRunIsTheMftWhenLongAndTheMirrorWhenShort) {
  Zero(kStart);
  Zero(Backup());
  const uint64_t mirrorLcn = boot_.h / 4096;
  struct Case {
    const char* what;
    bool mft, mirror;
    uint64_t mftLength;  // 0: as found
    size_t count;
    uint64_t start, first, second;
  } cases[] = {
      {"MFT alone", true, false, 0, 1, kStart, Mft(), Mft()},
      {"mirror alone", false, true, 0, 1, kStart, Mirror(), Mirror()},
      {"short MFT alone", true, false, 4 * 1024, 0, 0, 0, 0},
  };
  ASSERT_GT(mirrorLcn * 4096, Mft());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceInfo device = Device();
    if (c.mft) test::RecordMftRun(device.scanResult, image_, Mft());
    if (c.mirror) test::RecordMftRun(device.scanResult, image_, Mirror());
    if (c.mftLength != 0) device.scanResult.mftRuns[Mft()].length = c.mftLength;
    ASSERT_TRUE(test::Assemble(device, &log_));
    ASSERT_EQ(device.partitions.size(), c.count);
    if (c.count == 0) continue;
    EXPECT_EQ(device.partitions.front().startOffset, c.start);
    EXPECT_EQ(device.partitions.front().firstTableOffset, c.first);
    EXPECT_EQ(device.partitions.front().secondTableOffset, c.second);
    EXPECT_EQ(device.partitions.front().origin, OriginNoBootSector);
  }
}

// A boot sector without the MFT it points to is no evidence.
TEST_F(AssembleNtfsTest, BootSectorWithoutItsMftRunGivesNothing) {
  DeviceInfo device = Device();
  ASSERT_TRUE(test::RecordBootSector(device.scanResult, image_, kStart));
  // A run at the MFT position with another record size does not count either.
  device.scanResult.mftRuns[Mft()] = MftRun{0, 4096, 4096 * 4, 0, 0};
  ASSERT_TRUE(test::Assemble(device, &log_));
  EXPECT_TRUE(device.partitions.empty());
  EXPECT_TRUE(log_.logs.empty());
}

// Two neighbouring index blocks (VCN 0) of two directories, whose index
// allocations begin n clusters apart, n x cluster size apart on the device.
TEST(AssembleNtfsIndexBlocks, PairsOfIndexBlocksWhoseDistanceMatchesTheirDirectories) {
  test::TempDir dir;
  ASSERT_TRUE(test::MakeSparseFile(dir.File("dev.img"), 64 * 1024 * 1024));
  constexpr uint64_t kVolume = 8 * 1024 * 1024;
  constexpr uint64_t kRun = kVolume + 16 * 4096, kOtherRun = kVolume + 40 * 4096;
  struct Case {
    const char* what;
    uint64_t secondBlockLcn;    // where the second block lies, in clusters from kVolume
    uint32_t otherClusterSize;  // cluster size of the second directory's run
    uint64_t maxClusterEnd;
    size_t expected;
  } cases[] = {
      {"distances agree", 103, 4096, 2000, 1},
      {"distance not the cluster distance", 104, 4096, 2000, 0},
      {"second run of another cluster size", 103, 8192, 2000, 0},
      {"MFT runs outside the volume's size", 103, 4096, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceInfo device = test::ImageDevice(dir.File("dev.img"));
    ScanResult& scan = device.scanResult;
    scan.mftRuns[kRun] = MftRun{36, 1024, 8 * 1024, 4096, c.maxClusterEnd};
    scan.mftRuns[kOtherRun] = MftRun{60, 1024, 8 * 1024, c.otherClusterSize, c.maxClusterEnd / 2};
    scan.indexBlocks[kVolume + 100 * 4096] = 40;
    scan.indexBlocks[kVolume + c.secondBlockLcn * 4096] = 64;
    // A rescan adds every directory record again; they still count once.
    for (int i = 0; i < 2; ++i) {
      scan.dirRecords.emplace(40, DirRecordHit{kRun, 100});
      scan.dirRecords.emplace(64, DirRecordHit{kOtherRun, 103});
    }
    test::MessageRecorder log;
    ASSERT_TRUE(test::Assemble(device, &log));
    ASSERT_EQ(device.partitions.size(), c.expected);
    if (c.expected == 0) continue;
    const PartitionInfo& p = device.partitions.front();
    EXPECT_EQ(p.fsName, "NTFS");
    EXPECT_EQ(p.origin, OriginNoBootSector);
    EXPECT_EQ(p.startOffset, kVolume);
    EXPECT_EQ(p.sizeBytes, 2000u * 4096);
    EXPECT_EQ(p.clusterSize, 4096u);
    EXPECT_EQ(p.recordSize, 1024u);
    EXPECT_EQ(p.firstTableOffset, kRun);
    EXPECT_EQ(p.secondTableOffset, kTableOffsetUnset);
    EXPECT_EQ(p.bytesPerSector, 512u);
  }
}

// A scan-made partition found again by evidence that shows more of it grows;
// one that came from a boot sector keeps the size its boot sector gave.
TEST(AssembleNtfsDuplicates, DuplicateRaisesTheSizeOfPartitionsWithoutBootSector) {
  DeviceInfo device;
  PartitionInfo listed;
  listed.fsName = "NTFS";
  listed.origin = OriginNoBootSector;
  listed.startOffset = 4096;
  listed.recordSize = 1024;
  listed.clusterSize = 4096;
  listed.sizeBytes = 100;
  device.partitions.push_back(listed);
  PartitionInfo candidate = listed;
  candidate.sizeBytes = 500;
  EXPECT_FALSE(IsNewScanPartition(device, candidate));
  EXPECT_EQ(device.partitions.front().sizeBytes, 500u);
  candidate.sizeBytes = 50;
  EXPECT_FALSE(IsNewScanPartition(device, candidate));
  EXPECT_EQ(device.partitions.front().sizeBytes, 500u);

  device.partitions.front().origin = OriginBootSector;
  candidate.sizeBytes = 900;
  EXPECT_FALSE(IsNewScanPartition(device, candidate));
  EXPECT_EQ(device.partitions.front().sizeBytes, 500u);

  candidate.clusterSize = 8192;
  EXPECT_TRUE(IsNewScanPartition(device, candidate));
  device.partitions.front().origin = OriginTable;
  candidate.clusterSize = 4096;
  EXPECT_TRUE(IsNewScanPartition(device, candidate));
}

}  // namespace
}  // namespace tessaly
