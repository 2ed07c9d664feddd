// Writing a device's scan state and loading it into another device: the
// exact bytes of a small file, the round trip, merging into a device that
// already holds results, and records too long for one write or one window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scanfile/scan_info_file.h"
#include "engine/scanfile/scan_info_format.h"
#include "fixtures/ntfs_record_builder.h"
#include "fixtures/test_support.h"
#include "unit/scanfile/scan_info_test_support.h"

namespace tessaly {
namespace {

using scaninfo::kHeaderMask;

// Members not set here keep their defaults. The device is held by pointer and must outlive the
// context.
ScanContext ContextFor(DeviceInfo& device, MessageSink* log = nullptr) {
  ScanContext context;
  context.device = &device;
  context.logWindow = log;
  return context;
}

DeviceInfo FreshDevice() {
  DeviceInfo d;
  d.sectorSize = 512;
  return d;
}

// Pins the layout: the order of records, the order of fields within them, and how each number is
// written. A change that alters both writer and reader alike would pass the round trip tests but
// fail here.
TEST(ScanInfoFile, SmallStateIsWrittenByteForByte) {
  DeviceInfo device;
  device.path = "img";
  device.scanRange = ScanRange{0, 1048576, 2097152};
  device.scanResult.bootSectors[4096] = BootSectorHit{BootNtfs, 1024, 4096, 4096, 512, 0, 209715200, 16384, 1};
  // The struct holds 65536 before 4096, but the file has them the other way round:
  // "20480;0;1024;4096;65536;51200;".
  device.scanResult.mftRuns[20480] = MftRun{0, 1024, 65536, 4096, 51200};
  // Two records share the key 5. Both must be written, in the order they were added.
  device.scanResult.dirRecords.emplace(5, DirRecordHit{20480, 100});
  device.scanResult.dirRecords.emplace(5, DirRecordHit{20480, 200});
  device.scanResult.indexBlocks[0xFFFFFFFFFFFFFFFF] = 7;  // offsets travel as signed numbers
  // The key is the offset together with the table kind, so both counts stand side by side at 32768
  // and are written in order of kind, 1 before 3.
  device.scanResult.fatTables[{32768, FatTable32}] = 3;
  device.scanResult.fatTables[{32768, FatTableExfat}] = 1;
  device.scanResult.exfatDirRuns[65536] = 1024;
  device.scanResult.fatDotDirs[131072] = FatDirRun{5, 2, 512};
  PartitionInfo table;  // from the partition table: not written
  table.name = "Partition0";
  table.fsName = "FAT32";
  device.partitions.push_back(table);
  // Fields left unset show their defaults in the expected bytes: 0 for the spare byte, root
  // location and cluster base, -1 for the second table offset.
  PartitionInfo found;
  found.devicePath = "img";
  found.name = "Partition1";
  found.label = "数据";
  found.fsName = "NTFS";
  found.origin = OriginBootSector;
  found.recordSize = 1024;
  found.clusterSize = 4096;
  found.auxValue = 4096;
  found.bytesPerSector = 512;
  found.startOffset = 1048576;
  found.sizeBytes = 2097152;
  found.firstTableOffset = 1064960;
  device.partitions.push_back(found);
  device.carvedFiles[0xFFFFFFFFFFFFFFFF] = CarvedFileHit{0, 10};  // carved offsets travel unsigned

  test::TempDir dir;
  const std::string path = dir.File("tessaly.tsscn");
  // A fixed key makes the bytes predictable; WriteScanInfo picks its own.
  ASSERT_TRUE(WriteScanInfoWithKey(ContextFor(device), path, false, 130));

  std::vector<uint8_t> expected;
  test::AppendMasked(expected, u"ENY;130;DNE", kHeaderMask);
  // The fatDirRuns container was left empty, yet its record is still there as "FLR;DNE": a tag and
  // a terminator with nothing between.
  test::AppendMasked(expected,
                     u"BSN;0;1048576;2097152;DNE"
                     u"RBD;4096;16;1024;4096;4096;512;0;209715200;16384;1;DNE"
                     u"TFM;20480;0;1024;4096;65536;51200;DNE"
                     u"RDM;5;20480;100;5;20480;200;DNE"
                     u"XDI;-1;7;DNE"
                     u"FTB;32768;1;3;32768;3;1;DNE"
                     u"EFD;65536;1024;DNE"
                     u"FDR;131072;5;2;512;DNE"
                     u"FLR;DNE"
                     u"TAP;img;Partition1;数据;NTFS;0;1;1024;4096;4096;512;0;0;1048576;2097152;1064960;-1;DNE"
                     u"TYP;18446744073709551615;0;10;DNE",
                     130);
  const std::vector<uint8_t> written = test::ReadFileBytes(path);
  EXPECT_EQ(written, expected);
  // Spot checks of the encoding itself: "E" as UTF-16LE under the header
  // mask, and "数" (U+6570) under the file key.
  ASSERT_GE(written.size(), 2u);
  EXPECT_EQ(written[0], 'E' ^ kHeaderMask);
  EXPECT_EQ(written[1], 0 ^ kHeaderMask);
  // Low byte first, then the high byte, each masked on its own.
  const std::vector<uint8_t> shu = {0x70 ^ 130, 0x65 ^ 130};
  EXPECT_NE(std::search(written.begin(), written.end(), shu.begin(), shu.end()), written.end());
}

// The key is picked by the writer here, so the reader has to take it from the header. The test
// does the same by hand and then compares the dumps of both devices.
TEST(ScanInfoFile, WrittenStateLoadsIntoAFreshDevice) {
  DeviceInfo source = test::FilledScanDevice();
  test::TempDir dir;
  const std::string path = dir.File("state.tsscn");
  ASSERT_TRUE(WriteScanInfo(ContextFor(source), path));

  // The key the writer picked is in its range.
  const std::vector<uint8_t> bytes = test::ReadFileBytes(path);
  ASSERT_GE(bytes.size(), 14u);
  std::string key;
  // "ENY;" takes bytes 0 to 7, so the digits start at byte 8. Steps of two skip the high bytes,
  // and the limit of 14 leaves room for three digits, enough for 128 to 186.
  for (size_t i = 8; i < 14 && (bytes[i] ^ kHeaderMask) != ';'; i += 2) key.push_back(char(bytes[i] ^ kHeaderMask));
  EXPECT_GE(std::stoi(key), 128);
  EXPECT_LE(std::stoi(key), 186);

  DeviceInfo loaded = FreshDevice();
  test::CaptureSink log;
  EXPECT_EQ(ReadScanInfo(ContextFor(loaded, &log), path), ScanInfoLoad::Complete);
  EXPECT_EQ(test::DescribeScanState(loaded), test::DescribeScanState(source));
  // Only the scan-made partitions travel, in list order.
  ASSERT_EQ(loaded.partitions.size(), 2u);
  EXPECT_EQ(loaded.partitions.front().label, "数据 盘");
  EXPECT_EQ(loaded.partitions.back().fsName, "FILETYPE");
  EXPECT_TRUE(log.logs.empty());
}

// A file may hold a partition of origin 0 (written by another program, or
// edited): it loads, and saving the loaded state keeps it; the device's own
// table partitions (origin 0 as well) still stay out.
TEST(ScanInfoFile, LoadedPartitionsOfOriginZeroAreSavedAgain) {
  test::TempDir dir;
  const std::string first = dir.File("first.tsscn");
  // The file as another writer made it: one origin-0 entry in "TAP".
  std::vector<uint8_t> bytes;
  test::AppendMasked(bytes, u"ENY;130;DNE", kHeaderMask);
  test::AppendMasked(bytes,
                     u"BSN;0;0;0;DNE" u"RBD;DNE" u"TFM;DNE" u"RDM;DNE" u"XDI;DNE" u"FTB;DNE" u"EFD;DNE" u"FDR;DNE"
                     u"FLR;DNE" u"TAP;img;Partition7;;FAT32;0;0;0;0;0;0;0;0;1048576;4194304;-1;-1;DNE" u"TYP;DNE",
                     130);
  ASSERT_TRUE(test::WriteFileBytes(first, bytes));

  DeviceInfo loaded = FreshDevice();
  PartitionInfo table;  // the device's own table partition
  table.name = "Partition0";
  table.fsName = "NTFS";
  // Now the list holds two partitions of origin 0, one of the device's own and, after the load,
  // one from the file. The origin number alone therefore cannot decide what is saved.
  loaded.partitions.push_back(table);
  ASSERT_EQ(ReadScanInfo(ContextFor(loaded), first), ScanInfoLoad::Complete);
  ASSERT_EQ(loaded.partitions.size(), 2u);
  const std::string second = dir.File("second.tsscn");
  ASSERT_TRUE(WriteScanInfoWithKey(ContextFor(loaded), second, false, 130));
  // Equal bytes show both halves at once: Partition7 is written again with every field unchanged,
  // and Partition0 is not written.
  EXPECT_EQ(test::ReadFileBytes(second), bytes);
}

// A semicolon in a text would be read as the end of the field and shift the rest. The writer
// replaces it with the full-width U+FF1B, so a text comes back slightly changed but with its entry
// intact.
TEST(ScanInfoFile, SeparatorsInTextsDoNotCostTheRestOfTheFile) {
  DeviceInfo source = test::FilledScanDevice();
  for (PartitionInfo& p : source.partitions) p.devicePath = "/cases/2024;07/disk.img";
  source.partitions.back().label = "a;b;";
  test::TempDir dir;
  const std::string path = dir.File("state.tsscn");
  ASSERT_TRUE(WriteScanInfo(ContextFor(source), path));
  DeviceInfo loaded = FreshDevice();
  test::CaptureSink log;
  EXPECT_EQ(ReadScanInfo(ContextFor(loaded, &log), path), ScanInfoLoad::Complete);
  EXPECT_TRUE(log.logs.empty());
  ASSERT_EQ(loaded.partitions.size(), 2u);
  EXPECT_EQ(loaded.partitions.front().devicePath, "/cases/2024；07/disk.img");
  EXPECT_EQ(loaded.partitions.back().label, "a；b；");
  EXPECT_EQ(loaded.partitions.back().fsName, "FILETYPE");
  // Carved files follow the partitions in the file, so a matching count shows that the reader was
  // still in step after the altered texts.
  EXPECT_EQ(loaded.carvedFiles.size(), source.carvedFiles.size());  // the record after them
}

// The key is picked anew on each call, so one call would say little about the limits; 200 calls
// sample the range.
TEST(ScanInfoFile, FileKeyStaysInItsRange) {
  for (int i = 0; i < 200; ++i) {
    const uint8_t k = PickScanInfoFileKey();
    EXPECT_GE(k, 128);
    EXPECT_LE(k, 186);
  }
}

TEST(ScanInfoFile, LoadingMergesAndTheDevicesOwnHitsWin) {
  DeviceInfo source = test::FilledScanDevice();
  test::TempDir dir;
  const std::string path = dir.File("state.tsscn");
  ASSERT_TRUE(WriteScanInfoWithKey(ContextFor(source), path, false, 150));

  DeviceInfo device = FreshDevice();
  const BootSectorHit own{BootFat16, 1, 2, 3, 4, 5, 6, 7, 8};
  // The source has a hit at this same offset, so the two collide.
  device.scanResult.bootSectors[32256] = own;
  // The file brings 3 for this key. Keeping the device's value gives 9, replacing it would give 3,
  // and adding the two would give 12.
  device.scanResult.fatTables[{32768, FatTable32}] = 9;
  ASSERT_EQ(ReadScanInfo(ContextFor(device), path), ScanInfoLoad::Complete);
  EXPECT_EQ(device.scanResult.bootSectors.at(32256).kind, BootFat16);
  EXPECT_EQ(device.scanResult.bootSectors.at(32256).h, 8u);
  EXPECT_EQ(device.scanResult.fatTables.at({32768, FatTable32}), 9u);  // not summed, not replaced
  // The device's only hit shares its offset with one of the source's two, so the merge ends with
  // two hits, not three.
  EXPECT_EQ(device.scanResult.bootSectors.size(), source.scanResult.bootSectors.size());

  // A second load changes nothing but the directory records, which come
  // again, and the partitions, which are appended again.
  DeviceInfo twice = FreshDevice();
  ASSERT_EQ(ReadScanInfo(ContextFor(twice), path), ScanInfoLoad::Complete);
  // A copy taken between the loads, to compare the state after the second one against.
  const ScanResult once = twice.scanResult;
  const auto carvedOnce = twice.carvedFiles;
  ASSERT_EQ(ReadScanInfo(ContextFor(twice), path), ScanInfoLoad::Complete);
  // Directory records may repeat a key, so nothing stops the same ones being stored again: three
  // become six.
  EXPECT_EQ(twice.scanResult.dirRecords.size(), 2 * once.dirRecords.size());
  EXPECT_EQ(twice.partitions.size(), 4u);
  DeviceInfo expected = FreshDevice();
  // Taken from the reloaded device itself, so the comparison below is about the containers and not
  // the range.
  expected.scanRange = twice.scanRange;
  expected.scanResult = once;
  // Directory records and partitions are meant to differ after the second load and were checked
  // above. They are emptied on both sides so that the dump compares the rest.
  expected.scanResult.dirRecords.clear();
  twice.scanResult.dirRecords.clear();
  expected.carvedFiles = carvedOnce;
  expected.partitions.clear();
  twice.partitions.clear();
  EXPECT_EQ(test::DescribeScanState(twice), test::DescribeScanState(expected));
}

// Counts the entries in each write of one list record.
std::vector<size_t> EntriesPerWrite(const DeviceInfo& device, uint8_t key, std::u16string_view tag, size_t fields) {
  // Every write is unmasked with the key, the header too. That one comes out unreadable, but it is
  // longer than a tag with its semicolon and cannot be mistaken for one.
  std::vector<std::u16string> writes;
  EmitScanInfo(device, key, [&](const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) text.push_back(char16_t((data[i] ^ key) | ((data[i + 1] ^ key) << 8)));
    writes.push_back(text);
    return true;
  });
  std::vector<size_t> counts;
  size_t i = 0;
  while (i < writes.size() && writes[i] != std::u16string(tag) + u";") ++i;
  // Skips the tag and counts up to the terminator. Every field ends in a semicolon, so 30000 of
  // them at two fields per entry make 15000 entries. An empty record gives an empty result, and so
  // does a tag that is not found.
  for (++i; i < writes.size() && writes[i] != u"DNE"; ++i)
    counts.push_back(static_cast<size_t>(std::count(writes[i].begin(), writes[i].end(), u';')) / fields);
  return counts;
}

TEST(ScanInfoFile, LongRecordsGoOutInPiecesAndComeBackWhole) {
  DeviceInfo source = FreshDevice();
  // 40000 exFAT runs make about 1.5 MB of text: three writes and entries
  // straddling the 1 MiB read window.
  for (uint64_t i = 0; i < 40000; ++i) source.scanResult.exfatDirRuns[1099511627776 + i * 512] = 512;
  // One entry more than fits into a single write, so the second write carries just one.
  for (uint64_t i = 0; i < 15001; ++i) source.carvedFiles[i * 4096] = CarvedFileHit{uint32_t(i % 29), i};
  for (int i = 0; i < 3; ++i) {
    PartitionInfo p;
    p.name = "Partition" + std::to_string(i);
    p.origin = OriginQuickScan;
    source.partitions.push_back(p);
  }
  // Writes are filled to 15000 entries, and the last one takes what is left.
  EXPECT_EQ(EntriesPerWrite(source, 140, u"EFD", 2), (std::vector<size_t>{15000, 15000, 10000}));
  EXPECT_EQ(EntriesPerWrite(source, 140, u"TYP", 3), (std::vector<size_t>{15000, 1}));
  // Partitions are not gathered: each entry, four texts and twelve numbers, is a write of its own.
  EXPECT_EQ(EntriesPerWrite(source, 140, u"TAP", 16), (std::vector<size_t>{1, 1, 1}));
  EXPECT_TRUE(EntriesPerWrite(source, 140, u"RBD", 10).empty());

  test::TempDir dir;
  const std::string path = dir.File("long.tsscn");
  ASSERT_TRUE(WriteScanInfoWithKey(ContextFor(source), path, false, 140));
  // Without a file larger than the window, the load below would not show that entries survive the
  // move from one window to the next.
  ASSERT_GT(test::ReadFileBytes(path).size(), uint64_t{scaninfo::kReadWindowBytes});
  DeviceInfo loaded = FreshDevice();
  EXPECT_EQ(ReadScanInfo(ContextFor(loaded), path), ScanInfoLoad::Complete);
  EXPECT_EQ(test::DescribeScanState(loaded), test::DescribeScanState(source));
}

TEST(ScanInfoFile, ExistingFileIsReplacedOnlyWhenAsked) {
  DeviceInfo device = test::FilledScanDevice();
  test::TempDir dir;
  const std::string path = dir.File("taken.tsscn");
  ASSERT_TRUE(test::WriteFileBytes(path, {1, 2, 3}));
  test::CaptureSink log;
  // Replacing is off unless asked for, so the write fails and the three bytes already there must
  // stay as they were.
  EXPECT_FALSE(WriteScanInfo(ContextFor(device, &log), path));
  EXPECT_EQ(test::ReadFileBytes(path), (std::vector<uint8_t>{1, 2, 3}));
  ASSERT_EQ(log.logs.size(), 1u);
  EXPECT_EQ(log.logs[0].source, "error");
  EXPECT_EQ(log.logs[0].level, LogError);
  EXPECT_EQ(log.logs[0].message, "打开/创建设备失败:" + path);

  // The third argument allows replacing. The load that follows shows that nothing of the earlier
  // content is left in the way.
  EXPECT_TRUE(WriteScanInfo(ContextFor(device, &log), path, true));
  DeviceInfo loaded = FreshDevice();
  EXPECT_EQ(ReadScanInfo(ContextFor(loaded), path), ScanInfoLoad::Complete);
  EXPECT_EQ(test::DescribeScanState(loaded), test::DescribeScanState(device));

  // A folder that does not exist: reported with the path.
  log.logs.clear();
  EXPECT_FALSE(WriteScanInfo(ContextFor(device, &log), dir.File("no/such/folder.tsscn")));
  ASSERT_EQ(log.logs.size(), 1u);
  EXPECT_EQ(log.logs[0].message, "打开/创建设备失败:" + dir.File("no/such/folder.tsscn"));
}

}  // namespace
}  // namespace tessaly
