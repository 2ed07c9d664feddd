// The deep scan and the quick scan on a GPT disk of four volumes made by
// real tools (FAT32, exFAT, FAT16, NTFS back to back).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "engine/scan/quick_scan.h"
#include "engine/scan/scan.h"
#include "fixtures/scan_fixture.h"

namespace tessaly {
namespace {

// The buffer starts zeroed and keeps its size n whatever the stream delivers, so bytes beyond the
// end of the file come back as zeros.
std::vector<uint8_t> ReadAt(const std::string& path, uint64_t offset, size_t n) {
  std::vector<uint8_t> bytes(n);
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
  return bytes;
}
// Puts together a little-endian number: the byte at off + i goes to bit 8 * i, so the bytes 00 02
// with width 2 give 0x0200 = 512. Width may be 1 to 8, and the caller must make sure that off +
// width stays inside b.
uint64_t Le(const std::vector<uint8_t>& b, size_t off, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v |= uint64_t{b[off + i]} << (8 * i);
  return v;
}

// The whole message has to be equal, not just part of it; the source of the entry plays no part.
bool HasLog(const std::vector<LogEntry>& logs, const std::string& message) {
  return std::any_of(logs.begin(), logs.end(), [&](const LogEntry& e) { return e.message == message; });
}

// Building the disk runs once per suite and the tests share the one image, so a test must leave
// that image as it is. Tests that need damaged bytes either patch a Copy or change a buffer in
// memory and hand it to ScanChunk.
class ScanDiskTest : public ::testing::Test {
 protected:
  // The directory is declared first, so it is constructed before the disk made inside it and
  // destroyed after it.
  struct Shared {
    test::TempDir dir;
    test::ScanDisk disk;
  };
  // The function-local static is built on first use and needs no definition outside the class.
  static std::unique_ptr<Shared>& shared() {
    static std::unique_ptr<Shared> s;
    return s;
  }
  // The Shared object has to exist first, because MakeScanDisk needs its directory.
  static void SetUpTestSuite() {
    shared() = std::make_unique<Shared>();
    shared()->disk = test::MakeScanDisk(shared()->dir);
  }
  static void TearDownTestSuite() { shared().reset(); }
  // When the disk could not be made, GTEST_SKIP returns here and the test body does not run.
  // CancelRequested is global, so a stop request from one test would otherwise carry over into the
  // next; TearDown clears it too.
  void SetUp() override {
    if (!disk().error.empty()) GTEST_SKIP() << disk().error;
    CancelRequested = 0;
  }
  void TearDown() override { CancelRequested = 0; }
  const test::ScanDisk& disk() { return shared()->disk; }
  std::string image() { return disk().image; }

  // A copy of the disk to damage.
  std::string Copy(const std::string& name) {
    // The copy stays in the shared directory until the suite ends, so two tests using the same
    // name would share one file.
    const std::string path = shared()->dir.File(name);
    test::Run("cp --sparse=always " + image() + " " + path);
    return path;
  }
  static void Zero(const std::string& path, uint64_t offset, size_t n) {
    // ASSERT_TRUE returns from this helper alone. The test is marked as failed, but the calling
    // test goes on.
    std::vector<uint8_t> zeros(n);
    ASSERT_TRUE(test::PatchFile(path, offset, zeros.data(), n));
  }
  // The first cluster of an entry, as mtools reports it ("<3>" in mshowfat).
  uint32_t MtoolsCluster(uint64_t partitionStart, const std::string& path) {
    std::string out;
    test::Run("mshowfat -i " + image() + "@@" + std::to_string(partitionStart) + " ::" + path, &out);
    const size_t open = out.find('<');
    return open == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(out.substr(open + 1)));
  }

  // Scans the image from offset 0 to its end with null sinks and an empty save path. The result is
  // returned by value because the device is local. The check is an EXPECT since ASSERT cannot be
  // used in a function that returns a value.
  static ScanResult FullScan(const std::string& path, ScanOptions options = kDefaultScanOptions) {
    DeviceInfo device = test::ImageDevice(path);
    ScanContext context{nullptr, nullptr, &device, nullptr};
    EXPECT_TRUE(ScanDevice(context, "", 0, device.sizeBytes, options));
    return device.scanResult;
  }
};

TEST_F(ScanDiskTest, FindsEveryStructureOfTheFourVolumesAtItsOffset) {
  DeviceInfo device = test::ImageDevice(image());
  test::ScanSink sink;
  ScanContext context{&sink, &sink, &device, nullptr};
  ASSERT_TRUE(ScanDevice(context, "", 0, device.sizeBytes, kDefaultScanOptions));
  const ScanResult& r = device.scanResult;
  const uint64_t fat32 = disk().Bytes(disk().p1), exfat = disk().Bytes(disk().p2);
  const uint64_t fat16 = disk().Bytes(disk().p3), ntfs = disk().Bytes(disk().p4);
  const uint64_t volume = disk().Bytes(disk().sectors);

  // FAT32: boot sector and its backup six sectors on, two FAT copies.
  const auto b32 = ReadAt(image(), fat32, 512);
  // Offset 0x24 holds the sectors per FAT as a 32-bit number; the expected figures below are in
  // bytes.
  const uint32_t fatSize32 = static_cast<uint32_t>(Le(b32, 0x24, 4) * 512);
  // The backup is a copy of the boot sector, so the same field values are expected at both
  // offsets, including the distance of 6 * 512 to the backup itself.
  for (uint64_t at : {fat32, fat32 + 6 * 512}) {
    ASSERT_EQ(r.bootSectors.count(at), 1u) << at;
    const BootSectorHit& h = r.bootSectors.at(at);
    EXPECT_EQ(h.kind, BootFat32);
    EXPECT_EQ(h.a, fatSize32);
    EXPECT_EQ(h.b, 512u);
    EXPECT_EQ(h.c, 2u);
    EXPECT_EQ(h.d, 512u);
    EXPECT_EQ(h.e, 2u);
    EXPECT_EQ(h.f, 81920u * 512);
    EXPECT_EQ(h.g, 32u * 512);
    EXPECT_EQ(h.h, 6u * 512);
  }
  // The 32 reserved sectors put the first FAT 16384 bytes into the volume, and the second follows
  // directly. The map key is the offset together with the table kind, so one offset can be listed
  // under several kinds.
  const uint64_t fat32Table = fat32 + 32 * 512;
  EXPECT_EQ(r.fatTables.count({fat32Table, FatTable32}), 1u);
  EXPECT_EQ(r.fatTables.count({fat32Table + fatSize32, FatTable32}), 1u);

  // FAT32 directories: the root (label, long-name chains, a deleted chain)
  // in fatDirRuns; /alpha and /alpha/beta by their "." entries.
  const uint64_t cluster2 = fat32Table + 2 * uint64_t{fatSize32};
  EXPECT_EQ(r.fatDirRuns.count(cluster2), 1u) << "FAT32 root directory sector";
  const uint32_t alpha = MtoolsCluster(fat32, "/alpha"), beta = MtoolsCluster(fat32, "/alpha/beta");
  // Cluster 2 is taken by the root, so a subdirectory has 3 or more. This also stops a failed
  // mtools lookup, which gives 0, before the unsigned cluster - 2 below could wrap.
  ASSERT_GE(alpha, 3u);
  ASSERT_GE(beta, 3u);
  // The ".." entry of a directory directly under the root stores 0 as its parent, although the
  // FAT32 root really is in cluster 2. That is why alpha expects 0 while beta expects alpha's
  // number.
  for (auto [cluster, parent] : {std::pair{alpha, 0u}, std::pair{beta, alpha}}) {
    // With 512-byte clusters, cluster 3 lies 512 bytes after cluster 2.
    const uint64_t at = cluster2 + (cluster - 2) * 512ull;
    ASSERT_EQ(r.fatDotDirs.count(at), 1u) << cluster;
    EXPECT_EQ(r.fatDotDirs.at(at).cluster, cluster);
    EXPECT_EQ(r.fatDotDirs.at(at).parentCluster, parent);
    EXPECT_EQ(r.fatDotDirs.at(at).length, 512u);
  }

  // exFAT: boot sector and backup at sector 12, the FAT (kinds 2 and 3),
  // the root directory (label, bitmap, up-case table, files).
  const auto bex = ReadAt(image(), exfat, 512);
  // Offset 0x6D is the power of two of sectors per cluster: a value of 3 would give 512 << 3 =
  // 4096 bytes.
  const uint64_t exCluster = 512ull << bex[0x6D];
  for (uint64_t at : {exfat, exfat + 12 * 512}) {
    ASSERT_EQ(r.bootSectors.count(at), 1u) << at;
    const BootSectorHit& h = r.bootSectors.at(at);
    EXPECT_EQ(h.kind, BootExfat);
    EXPECT_EQ(h.a, Le(bex, 0x54, 4) * 512);
    EXPECT_EQ(h.b, exCluster);
    EXPECT_EQ(h.c, 1u);
    EXPECT_EQ(h.d, 512u);
    EXPECT_EQ(h.e, Le(bex, 0x60, 4));
    EXPECT_EQ(h.f, volume);
    EXPECT_EQ(h.g, Le(bex, 0x50, 4) * 512);
    // The expected value is the start of the cluster heap less two clusters. Adding n * exCluster
    // then reaches cluster n directly, and n = 2 lands on the heap's start.
    EXPECT_EQ(h.h, Le(bex, 0x58, 4) * 512 - 2 * exCluster);
  }
  const uint64_t exTable = exfat + Le(bex, 0x50, 4) * 512;
  EXPECT_EQ(r.fatTables.count({exTable, FatTableExfat}), 1u);
  // An exFAT table starts with the bytes F8 FF FF FF, which is also how a FAT16 table on a hard
  // disk starts, so the same offset is expected under both kinds.
  EXPECT_EQ(r.fatTables.count({exTable, FatTable16}), 1u);
  // Heap start plus root cluster number less 2, times the cluster size: a root in cluster 5 would
  // lie three clusters into the heap.
  const uint64_t exRoot = exfat + Le(bex, 0x58, 4) * 512 + (Le(bex, 0x60, 4) - 2) * exCluster;
  ASSERT_EQ(r.exfatDirRuns.count(exRoot), 1u);
  EXPECT_EQ(r.exfatDirRuns.at(exRoot), 512u);

  // FAT16: the 16-bit sector count, its FAT, root region and /gamma.
  const auto b16 = ReadAt(image(), fat16, 512);
  ASSERT_EQ(r.bootSectors.count(fat16), 1u);
  const BootSectorHit& h16 = r.bootSectors.at(fat16);
  // The reserved sector count is at 0x0E and the 16-bit FAT size at 0x16; both count sectors and
  // are turned into bytes.
  const uint64_t reserved16 = Le(b16, 0x0E, 2) * 512, fatSize16 = Le(b16, 0x16, 2) * 512;
  EXPECT_EQ(h16.kind, BootFat16);
  EXPECT_EQ(h16.a, fatSize16);
  EXPECT_EQ(h16.b, 1024u);
  EXPECT_EQ(h16.c, 2u);
  EXPECT_EQ(h16.e, 16384u);
  EXPECT_EQ(h16.f, volume);
  EXPECT_EQ(h16.g, reserved16);
  EXPECT_EQ(r.fatTables.count({fat16 + reserved16, FatTable16}), 1u);
  // The FAT16 table must not be taken for a FAT32 table as well.
  EXPECT_EQ(r.fatTables.count({fat16 + reserved16, FatTable32}), 0u);
  // Unlike FAT32, FAT16 keeps its root directory in a fixed region right behind the two FATs,
  // outside the numbered clusters.
  const uint64_t root16 = fat16 + reserved16 + 2 * fatSize16;
  EXPECT_EQ(r.fatDirRuns.count(root16), 1u) << "FAT16 root directory sector";
  const uint32_t gamma = MtoolsCluster(fat16, "/gamma");
  // Cluster 2 starts after the 16384-byte root region (512 entries of 32 bytes) and clusters are
  // 1024 bytes, so cluster 3 would be at root16 + 17408. If mtools found nothing, gamma is 0,
  // gamma - 2 wraps to a huge number and the lookup below fails.
  const uint64_t gammaAt = root16 + 16384 + (gamma - 2) * 1024ull;
  ASSERT_EQ(r.fatDotDirs.count(gammaAt), 1u);
  EXPECT_EQ(r.fatDotDirs.at(gammaAt).cluster, gamma);

  // NTFS: boot sector and backup at the volume's end, the MFT run with the
  // root directory's index allocation, the mirror run, the root's INDX block.
  const auto bnt = ReadAt(image(), ntfs, 512);
  // The boot sector stores the starts of the MFT and its mirror as cluster numbers relative to the
  // volume, hence the factor 4096 and the added volume offset.
  const uint64_t mft = ntfs + Le(bnt, 0x30, 8) * 4096, mirror = ntfs + Le(bnt, 0x38, 8) * 4096;
  // NTFS keeps its backup boot sector in the last sector of the partition and does not count it in
  // the volume size, so the size expected below is volume - 512.
  for (uint64_t at : {ntfs, ntfs + volume - 512}) {
    ASSERT_EQ(r.bootSectors.count(at), 1u) << at;
    const BootSectorHit& h = r.bootSectors.at(at);
    EXPECT_EQ(h.kind, BootNtfs);
    EXPECT_EQ(h.a, 1024u);
    EXPECT_EQ(h.b, 4096u);
    EXPECT_EQ(h.c, 4096u);
    EXPECT_EQ(h.d, 512u);
    EXPECT_EQ(h.f, volume - 512);
    EXPECT_EQ(h.g, mft - ntfs);
    EXPECT_EQ(h.h, mirror - ntfs);
  }
  ASSERT_EQ(r.mftRuns.count(mft), 1u);
  const MftRun& run = r.mftRuns.at(mft);
  EXPECT_EQ(run.firstRecord, 0u);
  EXPECT_EQ(run.recordSize, 1024u);
  // The first 16 records are reserved for system files, which makes 16 KiB the least length the
  // run can have; the exact length is left open.
  EXPECT_GE(run.length, 16u * 1024);
  EXPECT_EQ(run.clusterSize, 4096u);
  EXPECT_GT(run.maxClusterEnd, 0u);
  // Cluster numbers are relative to the volume, so the end of the highest cluster range cannot
  // exceed the volume's cluster count.
  EXPECT_LE(run.maxClusterEnd, volume / 4096);
  ASSERT_EQ(r.mftRuns.count(mirror), 1u);
  EXPECT_EQ(r.mftRuns.at(mirror).firstRecord, 0u);
  // The mirror covers four records of 1024 bytes, numbers 0 to 3.
  EXPECT_EQ(r.mftRuns.at(mirror).length, 4096u);
  // Record 5 is the NTFS root directory. The mirror ends at record 3, so the single hit must come
  // from the MFT run itself.
  ASSERT_EQ(r.dirRecords.count(5), 1u);
  const DirRecordHit root = r.dirRecords.find(5)->second;
  EXPECT_EQ(root.runStart, mft);
  // firstLcn counts clusters from the start of the volume. The index block found there must point
  // back to record 5 as its directory.
  const uint64_t rootIndex = ntfs + root.firstLcn * 4096;
  ASSERT_EQ(r.indexBlocks.count(rootIndex), 1u);
  EXPECT_EQ(r.indexBlocks.at(rootIndex), 5u);

  // Progress: the whole chunks at the start, then one message per chunk
  // whose last counters match the result.
  ASSERT_EQ(sink.unitCounts, std::vector<uint32_t>{static_cast<uint32_t>(device.sizeBytes / kScanChunkBytes)});
  ASSERT_EQ(sink.chunkCounts.size(), (device.sizeBytes + kScanChunkBytes - 1) / kScanChunkBytes);
  const ScanProgress last = sink.chunkCounts.back();
  // The fourth counter adds up both kinds of FAT directory hits, those with "." entries and the
  // runs without. The last three counters must stay 0 during a deep scan.
  const uint64_t expected[9] = {r.bootSectors.size(), r.mftRuns.size(), r.fatTables.size(),
                                r.fatDotDirs.size() + r.fatDirRuns.size(), r.indexBlocks.size(),
                                r.exfatDirRuns.size(), 0, 0, 0};
  EXPECT_TRUE(std::equal(last.counters, last.counters + 9, expected));
  EXPECT_EQ(device.scanRange.scannedBytes, static_cast<int64_t>(device.sizeBytes));
  EXPECT_EQ(sink.logs.back().source, "Scan Partition");
  EXPECT_EQ(sink.logs.back().message, "正在解析扫描结果,请等待...");
}

TEST_F(ScanDiskTest, OptionsChooseTheRecognisers) {
  const ScanResult ntfsOnly = FullScan(image(), ScanNtfs);
  EXPECT_FALSE(ntfsOnly.mftRuns.empty());
  EXPECT_TRUE(ntfsOnly.fatTables.empty() && ntfsOnly.fatDirRuns.empty() && ntfsOnly.exfatDirRuns.empty());
  // Boot sectors are recorded by the recognisers too, so their kinds have to follow the options
  // like the other hits.
  for (const auto& [at, hit] : ntfsOnly.bootSectors) EXPECT_EQ(hit.kind, BootNtfs) << at;
  const ScanResult fatOnly = FullScan(image(), ScanFat);
  EXPECT_TRUE(fatOnly.mftRuns.empty() && fatOnly.indexBlocks.empty());
  EXPECT_FALSE(fatOnly.fatDotDirs.empty());
  // The check excludes NTFS instead of naming one kind, because the disk holds more than one
  // FAT-type volume.
  for (const auto& [at, hit] : fatOnly.bootSectors) EXPECT_NE(hit.kind, BootNtfs) << at;
}

// A scan stopped after its second chunk records 2 MiB as scanned; the
// continued scan reads that chunk again. Nothing is listed twice, only the
// FAT table hits of the chunk scanned twice count 2.
TEST_F(ScanDiskTest, ContinuedScanRescansTheStoppedChunkWithoutDuplicates) {
  // The range begins one chunk before the exFAT volume, so the chunk read twice is one with table
  // hits and a second reading shows in their counts.
  const uint64_t start = disk().Bytes(disk().p2) - kScanChunkBytes;  // chunk 1 holds exFAT's boot region and FAT
  DeviceInfo whole = test::ImageDevice(image());
  const uint64_t length = whole.sizeBytes - start;
  ScanContext wholeContext{nullptr, nullptr, &whole, nullptr};
  // One uninterrupted scan of the same range serves as the reference.
  ASSERT_TRUE(ScanDevice(wholeContext, "", start, length, kDefaultScanOptions));

  DeviceInfo device = test::ImageDevice(image());
  test::ScanSink sink;
  sink.cancelAtChunk = 2;
  ScanContext context{&sink, &sink, &device, nullptr};
  // A cancelled scan still returns true. Two chunks were reported, but scannedBytes covers just
  // the first, because the chunk at which the stop came is to be read again.
  ASSERT_TRUE(ScanDevice(context, "", start, length, kDefaultScanOptions));
  EXPECT_EQ(sink.chunkCounts.size(), 2u);
  EXPECT_EQ(device.scanRange.scannedBytes, int64_t{kScanChunkBytes});
  EXPECT_EQ(device.scanRange.scanStart, static_cast<int64_t>(start));

  // The stop request outlives the first call and has to be cleared by the caller, or the continued
  // scan would meet it again.
  CancelRequested = 0;
  sink.cancelAtChunk = 0;
  // The same device is passed again with the same start and length: its scanRange tells where to
  // resume, and its scanResult is added to instead of being started afresh.
  ASSERT_TRUE(ScanDevice(context, "", start, length, kDefaultScanOptions | ScanContinue));
  EXPECT_EQ(device.scanRange.scannedBytes, static_cast<int64_t>(length));
  // The announced units cover just what is left, which is the length less the one chunk recorded
  // as done.
  EXPECT_EQ(sink.unitCounts.back(), (length - kScanChunkBytes) / kScanChunkBytes);
  // Both results must describe the same hits although their FAT table counts differ; those counts
  // are checked separately below.
  EXPECT_EQ(test::DescribeHits(device.scanResult, false), test::DescribeHits(whole.scanResult, false));
  const auto bex = ReadAt(image(), disk().Bytes(disk().p2), 512);
  const uint64_t exTable = disk().Bytes(disk().p2) + Le(bex, 0x50, 4) * 512;
  EXPECT_EQ(device.scanResult.fatTables.at({exTable, FatTable16}), 2u);
  // The exFAT kind stays at 1 at the very offset where the FAT16 kind reaches 2, so a repeated
  // reading does not raise the count of each kind.
  EXPECT_EQ(device.scanResult.fatTables.at({exTable, FatTableExfat}), 1u);
  const uint64_t fat16Table = disk().Bytes(disk().p3) + 1024;  // in a chunk scanned once
  EXPECT_EQ(device.scanResult.fatTables.at({fat16Table, FatTable16}), 1u);
}

// A sector that cannot be read costs its own hits only: the rest of its
// chunk is read sector by sector, and the sector is logged by its offset.
TEST_F(ScanDiskTest, UnreadableSectorCostsOnlyThatSector) {
  const uint64_t fat32 = disk().Bytes(disk().p1);
  const uint64_t backupBoot = fat32 + 6 * 512;
  DeviceInfo device = test::ImageDevice(image());
  test::ScanSink sink;
  ScanContext context{&sink, &sink, &device, nullptr};
  ScanHooks hooks;
  // The failing sector is one that carries a hit of its own, so its loss can be seen in the
  // result.
  hooks.read = test::FaultyReader{{backupBoot}};
  ASSERT_TRUE(ScanDevice(context, "", 0, device.sizeBytes, kDefaultScanOptions, hooks));

  // The expectation is the result of an undisturbed scan less that one hit. Anything else lost or
  // added because of the failed read would make the descriptions differ.
  ScanResult expected = FullScan(image());
  expected.bootSectors.erase(backupBoot);
  EXPECT_EQ(test::DescribeHits(device.scanResult), test::DescribeHits(expected));
  std::vector<std::string> errors;
  for (const LogEntry& e : sink.logs)
    if (e.source == "error") errors.push_back(e.message);
  // Comparing the whole list also proves that the fault is logged once. The message names the
  // image and the byte offset of the sector, not of its chunk.
  EXPECT_EQ(errors, std::vector<std::string>{"读取设备失败: " + image() + "," + std::to_string(backupBoot)});
  EXPECT_EQ(sink.chunkCounts.size(), (device.sizeBytes + kScanChunkBytes - 1) / kScanChunkBytes);
}

TEST_F(ScanDiskTest, UnreadableStretchIsLoggedOnceWithItsLength) {
  DeviceInfo device = test::ImageDevice(image());
  test::ScanSink sink;
  ScanContext context{&sink, &sink, &device, nullptr};
  ScanHooks hooks;
  test::FaultyReader faulty;
  // Eight adjacent sectors from 3 MiB on, at offsets 3145728 to 3149312.
  for (uint64_t s = 0; s < 8; ++s) faulty.bad.insert(3 * 1024 * 1024 + s * 512);
  hooks.read = faulty;
  ASSERT_TRUE(ScanDevice(context, "", 0, device.sizeBytes, kDefaultScanOptions, hooks));
  std::vector<std::string> errors;
  for (const LogEntry& e : sink.logs)
    if (e.source == "error") errors.push_back(e.message);
  // The first bad sector gets the usual message and the whole stretch one summary with its sector
  // count, instead of eight separate errors.
  EXPECT_EQ(errors, (std::vector<std::string>{"读取设备失败: " + image() + ",3145728",
                                              "8 unreadable sectors from 3145728"}));
}

TEST_F(ScanDiskTest, SavesAndAssemblesThroughTheGivenStepsWithTheDeviceOpen) {
  DeviceInfo device = test::ImageDevice(image());
  test::ScanSink sink;
  ScanContext context{&sink, &sink, &device, nullptr};
  // Both hooks append to one list, so comparing it checks the order of the calls as well as their
  // content.
  std::vector<std::string> steps;
  ScanHooks hooks;
  hooks.writeScanInfo = [&](const ScanContext& c, const std::string& path) {
    steps.push_back("save " + path + " " + std::to_string(c.device->scanResult.bootSectors.size()));
    return true;
  };
  hooks.assemble = [&](DeviceHandle& h, const ScanContext&) {
    uint8_t sector[512];
    // Reading through the handle shows that the device is still open during assembly: a successful
    // read gives "assemble 512". The last log message is added to show that the parsing notice is
    // written before this step.
    steps.push_back("assemble " + std::to_string(ReadDevice(h, sector, 512, 0)) + " after " +
                    sink.logs.back().message);
  };
  // Four chunks reach no further than the FAT32 volume, so the save step sees 2 boot sectors: the
  // main one and its backup.
  const uint64_t length = 4 * kScanChunkBytes;
  ASSERT_TRUE(ScanDevice(context, "/tmp/x.tsscn", 0, length, kDefaultScanOptions | ScanSaveInfo, hooks));
  EXPECT_EQ(steps, (std::vector<std::string>{"save /tmp/x.tsscn 2", "assemble 512 after 正在解析扫描结果,请等待..."}));
  steps.clear();
  // The same path is given without ScanSaveInfo, so assembly is the one step left. The option
  // decides about saving, not the path.
  ASSERT_TRUE(ScanDevice(context, "/tmp/x.tsscn", 0, length, kDefaultScanOptions, hooks));
  EXPECT_EQ(steps.size(), 1u) << "no file without the save option";

  DeviceInfo missing = test::ImageDevice(shared()->dir.File("no-such-image"));
  // The arbitrary values are markers. scannedBytes must still be 8 afterwards, which shows that a
  // failed open does not overwrite the progress of an earlier scan.
  missing.scanRange = {7, 8, 9};
  ScanContext missingContext{&sink, &sink, &missing, nullptr};
  steps.clear();
  // A path and the save option are both given, so the empty step list can be put down to the
  // failed open alone.
  EXPECT_FALSE(ScanDevice(missingContext, "p", 0, 1 << 20, kDefaultScanOptions | ScanSaveInfo, hooks));
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(sink.logs.back().message, "打开/创建设备失败:" + missing.displayName);
  EXPECT_EQ(missing.scanRange.scannedBytes, 8);
}

TEST_F(ScanDiskTest, ChunkCountsFollowTheRangeLength) {
  struct Case {
    uint64_t length;
    uint32_t units;
    size_t messages;
  };
  // Half a chunk gives 0 units but 1 message, two whole chunks give 2 and 2, and 4096 bytes more
  // add a message but no unit.
  for (const Case& c : {Case{kScanChunkBytes / 2, 0, 1}, Case{2 * kScanChunkBytes, 2, 2},
                        Case{2 * kScanChunkBytes + 4096, 2, 3}}) {
    DeviceInfo device = test::ImageDevice(image());
    test::ScanSink sink;
    ScanContext context{&sink, &sink, &device, nullptr};
    ASSERT_TRUE(ScanDevice(context, "", disk().Bytes(disk().p1), c.length, kDefaultScanOptions));
    EXPECT_EQ(sink.unitCounts, std::vector<uint32_t>{c.units}) << c.length;
    EXPECT_EQ(sink.chunkCounts.size(), c.messages) << c.length;
    EXPECT_EQ(device.scanRange.scannedBytes, static_cast<int64_t>(c.length));
    // The range starts at the FAT32 volume, so even the shortest case must find the boot sector at
    // its very beginning.
    EXPECT_EQ(device.scanResult.bootSectors.count(disk().Bytes(disk().p1)), 1u);
  }
}

// Boot sectors of the real volumes with one field changed.
TEST_F(ScanDiskTest, BootSectorsWithImplausibleFieldsAreNotRecorded) {
  // One change to a boot sector: the volume's byte offset, the field's offset within the sector,
  // and the new little-endian value with its width in bytes.
  struct Case {
    uint64_t partition;
    size_t field;
    uint64_t value;
    int width;
    const char* what;
  };
  const uint64_t fat32 = disk().Bytes(disk().p1), fat16 = disk().Bytes(disk().p3), ntfs = disk().Bytes(disk().p4);
  const auto b32 = ReadAt(image(), fat32, 512);
  // Reserved sectors plus both FATs. Written as the total sector count at 0x20, it leaves no
  // sector for data clusters, which is the boundary case.
  const uint64_t fatsEnd = Le(b32, 0x0E, 2) + 2 * Le(b32, 0x24, 4);  // exactly as many sectors as the volume
  // NTFS keeps the FAT count at 0x10 at zero, so 2 contradicts its format. The FAT16 volume really
  // has 512 root entries (16384 / 32), which the third case replaces by 224.
  for (const Case& c : {Case{ntfs, 0x10, 2, 1, "NTFS with a FAT count"},
                        Case{fat32, 0x20, fatsEnd, 4, "FAT32 whose FATs fill the volume"},
                        Case{fat16, 0x11, 224, 2, "FAT16 with 224 root entries"}}) {
    std::vector<uint8_t> buffer = ReadAt(image(), c.partition, 512);
    // ScanChunk gets one sector to examine and kScanMarginSectors more behind it to look ahead
    // into. The added bytes are zeros, so they bring no hits of their own.
    buffer.resize(kScanMarginSectors * 512 + 512);
    test::PutLe(buffer, c.field, c.value, c.width);
    DeviceInfo device = test::ImageDevice(image());
    ScanContext context{nullptr, nullptr, &device, nullptr};
    ScanChunk(context, kDefaultScanOptions, buffer.data(), buffer.size(), 512, c.partition);
    EXPECT_TRUE(device.scanResult.bootSectors.empty()) << c.what;
    // Puts the original bytes back and scans again into the same result. Going from no hit to one
    // shows that the changed field alone caused the rejection.
    test::PutLe(buffer, c.field, Le(ReadAt(image(), c.partition + c.field, 8), 0, c.width), c.width);
    ScanChunk(context, kDefaultScanOptions, buffer.data(), buffer.size(), 512, c.partition);
    EXPECT_EQ(device.scanResult.bootSectors.size(), 1u) << c.what << " restored";
  }
}

TEST_F(ScanDiskTest, IndexBlockWithNonZeroVcnIsNotStored) {
  const ScanResult r = FullScan(image());
  ASSERT_EQ(r.indexBlocks.size(), 1u);
  const uint64_t at = r.indexBlocks.begin()->first;
  // The block is copied from an offset where the full scan did store it, with the look-ahead
  // margin behind it, so the change below is the one difference.
  std::vector<uint8_t> buffer = ReadAt(image(), at, 4096 + kScanMarginSectors * 512);
  // The VCN is the 8-byte number at 0x10 of the INDX header. Changing it leaves the last two bytes
  // of each sector alone, where NTFS keeps its update sequence check.
  test::PutLe(buffer, 0x10, 1, 8);
  DeviceInfo device = test::ImageDevice(image());
  ScanContext context{nullptr, nullptr, &device, nullptr};
  ScanChunk(context, kDefaultScanOptions, buffer.data(), buffer.size(), 4096, at);
  EXPECT_TRUE(device.scanResult.indexBlocks.empty());
}

// The partition table gone: the forward windows find the four volumes back to
// back, each from the end of the one before.
TEST_F(ScanDiskTest, QuickScanFindsBackToBackVolumesWithoutTheTable) {
  const std::string path = Copy("no-table.img");
  DeviceInfo device = test::ImageDevice(path);
  // A GPT takes 34 sectors at the front (protective MBR, header, 32 sectors of entries) and 33 at
  // the end (entries and header again). Both copies must go, or the table could still be read from
  // the other one.
  Zero(path, 0, 34 * 512);
  Zero(path, device.sizeBytes - 33 * 512, 33 * 512);
  test::ScanSink sink;
  ScanContext context{&sink, &sink, &device, nullptr};
  ASSERT_TRUE(QuickScan(context));

  const uint64_t volume = disk().Bytes(disk().sectors);
  struct Expected {
    const char* fs;
    uint64_t start, size;
  };
  const Expected expected[] = {{"FAT32", disk().Bytes(disk().p1), 81920ull * 512},
                               {"EXFAT", disk().Bytes(disk().p2), volume},
                               {"FAT16", disk().Bytes(disk().p3), volume},
                               {"NTFS", disk().Bytes(disk().p4), volume - 512}};
  ASSERT_EQ(device.partitions.size(), 4u);
  auto it = device.partitions.begin();
  for (size_t i = 0; i < 4; ++i, ++it) {
    EXPECT_EQ(it->fsName, expected[i].fs);
    EXPECT_EQ(it->startOffset, expected[i].start) << expected[i].fs;
    EXPECT_EQ(it->sizeBytes, expected[i].size) << expected[i].fs;
    EXPECT_EQ(it->origin, OriginQuickScan);
    // Names are numbered from 0 in the order of the list, which here is the order on the disk.
    EXPECT_EQ(it->name, "Partition" + std::to_string(i));
    EXPECT_EQ(it->devicePath, path);
  }
  const PartitionInfo& fat32 = device.partitions.front();
  EXPECT_EQ(fat32.firstTableOffset, fat32.startOffset + 32 * 512);
  // For FAT32, recordSize holds the size of one FAT in bytes; for NTFS it is the size of an MFT
  // record, 1024 below.
  EXPECT_EQ(fat32.secondTableOffset, fat32.firstTableOffset + fat32.recordSize);
  // The data area starts after both FATs; taking off two 512-byte clusters lets cluster n be found
  // at clusterBase + n * 512. The root in cluster 2 thus falls on the start of the data area.
  EXPECT_EQ(fat32.clusterBase, fat32.firstTableOffset + 2ull * fat32.recordSize - 2 * 512);
  EXPECT_EQ(fat32.rootLocation, 2u);
  EXPECT_EQ(device.partitions.back().clusterSize, 4096u);
  EXPECT_EQ(device.partitions.back().recordSize, 1024u);
  // The FAT32 volume: it starts at 1 MiB, and 81920 sectors of 512 bytes are 40 MiB.
  EXPECT_TRUE(HasLog(sink.logs, "扫描分区: 1.0 MB 40.0 MB"));
  EXPECT_EQ(sink.ranges, std::vector<uint32_t>{8192});
  // The steps reported must add up to the announced range, so that progress ends exactly at its
  // full length.
  EXPECT_EQ(sink.steps, 8192u);
  for (const LogEntry& e : sink.logs) EXPECT_NE(e.source, "error") << e.message;

  // The device still holds the four partitions from the first run, so the second run has to
  // recognise them as known.
  ASSERT_TRUE(QuickScan(context));
  EXPECT_EQ(device.partitions.size(), 4u) << "a second quick scan adds nothing";
}

// The NTFS volume's boot sector zeroed as well: the backward window finds it
// through its backup boot sector at the end of the disk.
TEST_F(ScanDiskTest, QuickScanFindsNtfsWithoutBootSectorThroughItsBackup) {
  const std::string path = Copy("no-ntfs-boot.img");
  DeviceInfo device = test::ImageDevice(path);
  Zero(path, 0, 34 * 512);
  Zero(path, device.sizeBytes - 33 * 512, 33 * 512);
  const uint64_t ntfs = disk().Bytes(disk().p4);
  // With the main boot sector zeroed, the start of the volume has to be worked out from the
  // backup.
  Zero(path, ntfs, 512);
  ScanContext context{nullptr, nullptr, &device, nullptr};
  ASSERT_TRUE(QuickScan(context));
  const auto found = std::find_if(device.partitions.begin(), device.partitions.end(),
                                  [](const PartitionInfo& p) { return p.fsName == "NTFS"; });
  ASSERT_NE(found, device.partitions.end());
  EXPECT_EQ(found->startOffset, ntfs);
  EXPECT_EQ(found->sizeBytes, disk().Bytes(disk().sectors) - 512);
  // The size excludes the last sector, so start plus size is the offset of the backup itself. The
  // table offsets are checked against its fields, since the main boot sector now holds zeros.
  const auto backup = ReadAt(path, ntfs + found->sizeBytes, 512);
  EXPECT_EQ(found->firstTableOffset, ntfs + Le(backup, 0x30, 8) * 4096);
  EXPECT_EQ(found->secondTableOffset, ntfs + Le(backup, 0x38, 8) * 4096);
  // The other three volumes must still be found, and NTFS must not be listed twice.
  EXPECT_EQ(device.partitions.size(), 4u);
}

}  // namespace
}  // namespace tessaly
