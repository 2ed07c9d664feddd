// Damaged and hostile scan information files: a file cut short keeps what came
// before the cut and is reported once; bad headers load nothing; bad numbers,
// stray separators and endless fields end the load at the broken record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fs/mount.h"
#include "engine/scanfile/scan_info_file.h"
#include "engine/scanfile/scan_info_format.h"
#include "fixtures/ntfs_record_builder.h"
#include "fixtures/test_support.h"
#include "unit/scanfile/scan_info_test_support.h"

namespace tessaly {
namespace {

// The context keeps a pointer, so the device must outlive it. Without a log the load runs the same
// but its messages are dropped.
ScanContext ContextFor(DeviceInfo& device, MessageSink* log = nullptr) {
  ScanContext context;
  context.device = &device;
  context.logWindow = log;
  return context;
}

// No path is set. That is enough here because the loads on such a device pass no assembly step,
// and it is that step which needs the device open.
DeviceInfo FreshDevice(int32_t sectorSize = 512) {
  DeviceInfo d;
  d.sectorSize = sectorSize;
  return d;
}

// Byte offset in the file where each write of EmitScanInfo began, with its
// unmasked text.
struct Piece {
  uint64_t offset;
  std::u16string text;
};
// Runs the emitter into memory and adds up the sizes to place each write. The offsets fit a real
// file only when it is written from the same state with the same key.
std::vector<Piece> Pieces(const DeviceInfo& device, uint8_t key) {
  std::vector<Piece> pieces;
  uint64_t offset = 0;
  EmitScanInfo(device, key, [&](const uint8_t* data, size_t size) {
    std::u16string text;
    // The header is the first write and has a mask of its own; the list is empty only during that
    // call, so every later write is unmasked with the key.
    const uint8_t mask = pieces.empty() ? scaninfo::kHeaderMask : key;
    // Joins two bytes, low one first: 0x70 and 0x65 after unmasking give U+6570. An odd last byte
    // would be left out.
    for (size_t i = 0; i + 1 < size; i += 2) text.push_back(char16_t((data[i] ^ mask) | ((data[i + 1] ^ mask) << 8)));
    pieces.push_back({offset, text});
    offset += size;
    return true;
  });
  return pieces;
}
// Matches a whole write, not part of one. The text is tested before the count goes down, so only
// equal writes are counted and occurrence 1 finds the second. A text such as "DNE" recurs after
// every record and needs that.
uint64_t OffsetOf(const std::vector<Piece>& pieces, std::u16string_view text, int occurrence = 0) {
  for (const Piece& p : pieces)
    if (p.text == text && occurrence-- == 0) return p.offset;
  // Fatal assertions cannot be used in a function that returns a value, so the test is marked as
  // failed and goes on with 0, the offset of the header.
  ADD_FAILURE() << "no such write";
  return 0;
}

TEST(ScanInfoDamage, TruncatedFileKeepsWhatCameBeforeTheCutAndReportsOnce) {
  DeviceInfo source = test::FilledScanDevice();
  // The helper's own run, 65536 with 1024, has another width and would upset the 36-byte
  // arithmetic below.
  source.scanResult.exfatDirRuns.clear();
  // Entries of equal width: "1099511627776;512;" is 18 code units, 36 bytes.
  for (uint64_t i = 0; i < 40000; ++i) source.scanResult.exfatDirRuns[1099511627776 + i * 512] = 512;
  const std::vector<Piece> pieces = Pieces(source, 160);
  test::TempDir dir;
  const std::string full = dir.File("full.tsscn");
  ASSERT_TRUE(WriteScanInfoWithKey(ContextFor(source), full, false, 160));
  const std::vector<uint8_t> bytes = test::ReadFileBytes(full);

  // The tag is a write of its own, four code units long, so the first entry starts 8 bytes after
  // it.
  const uint64_t efdEntries = OffsetOf(pieces, u"EFD;") + 8;
  // 40000 entries of 36 bytes take 1440000 bytes; the terminator "DNE" starts here.
  const uint64_t efdEnd = efdEntries + 40000 * 36;
  struct Case {
    const char* where;
    // Number of bytes kept. 1000001 bytes of entries hold 27777 whole ones (999972 bytes) and 29
    // bytes of the next: its key, the separator and half a code unit. The cut at efdEnd + 4 leaves
    // "DN" of the terminator.
    uint64_t cut;
    // Entries are stored as they are read, so a damaged terminator makes the load incomplete but
    // does not take back the 40000 entries before it.
    size_t exfatRuns;      // entries stored from the broken or last record
    size_t fatDotDirs;     // a record after the exFAT runs
    size_t partitions;
  } cases[] = {
      {"inside an entry past the first window", efdEntries + 1000001, 1000001 / 36, 0, 0},
      {"right after a tag", efdEntries, 0, 0, 0},
      {"inside a terminator", efdEnd + 4, 40000, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string path = dir.File("cut.tsscn");
    ASSERT_TRUE(test::WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.cut)));
    DeviceInfo loaded = FreshDevice();
    test::CaptureSink log;
    EXPECT_EQ(ReadScanInfo(ContextFor(loaded, &log), path), ScanInfoLoad::Incomplete) << c.where;
    ASSERT_EQ(log.logs.size(), 1u) << c.where;
    EXPECT_EQ(log.logs[0].message, "打开/创建设备失败:" + path);
    EXPECT_EQ(log.logs[0].source, "error");
    EXPECT_EQ(log.logs[0].level, LogError);
    // Everything before the broken record arrived whole.
    EXPECT_EQ(loaded.scanRange.scannedBytes, source.scanRange.scannedBytes) << c.where;
    EXPECT_EQ(loaded.scanResult.bootSectors.size(), source.scanResult.bootSectors.size()) << c.where;
    EXPECT_EQ(loaded.scanResult.fatTables.size(), source.scanResult.fatTables.size()) << c.where;
    // The broken record keeps its complete entries, the first ones in order.
    ASSERT_EQ(loaded.scanResult.exfatDirRuns.size(), c.exfatRuns) << c.where;
    // With the cut right after the tag the map is empty, and begin() and rbegin() must not be
    // dereferenced.
    if (c.exfatRuns > 0) {
      EXPECT_EQ(loaded.scanResult.exfatDirRuns.begin()->first, source.scanResult.exfatDirRuns.begin()->first);
      // Keys rise by 512 from the first, so 27777 entries end at 1099511627776 + 27776 * 512 =
      // 1099525849088. A gap or a half-read key would show here.
      EXPECT_EQ(loaded.scanResult.exfatDirRuns.rbegin()->first, 1099511627776 + (c.exfatRuns - 1) * 512);
    }
    EXPECT_EQ(loaded.scanResult.fatDotDirs.size(), c.fatDotDirs) << c.where;
    EXPECT_EQ(loaded.partitions.size(), c.partitions) << c.where;
    EXPECT_TRUE(loaded.carvedFiles.empty()) << c.where;
  }

  // Cut inside the second partition entry (each travels in a write of its
  // own): the first one is appended, nothing after it.
  const uint64_t tap = OffsetOf(pieces, u"TAP;");
  size_t i = 0;
  while (pieces[i].offset != tap) ++i;
  // With the tag at i, the first entry is at i + 1 and the second at i + 2. Five bytes keep two
  // whole code units of the second entry's device path and the low byte of a third.
  const uint64_t cut = pieces[i + 2].offset + 5;  // odd: half a code unit
  const std::string path = dir.File("cut-tap.tsscn");
  ASSERT_TRUE(test::WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut)));
  DeviceInfo loaded = FreshDevice();
  test::CaptureSink log;
  EXPECT_EQ(ReadScanInfo(ContextFor(loaded, &log), path), ScanInfoLoad::Incomplete);
  EXPECT_EQ(log.logs.size(), 1u);
  // The source has three partitions, but the one from the partition table is not written, so the
  // file holds two entries and the cut leaves one.
  ASSERT_EQ(loaded.partitions.size(), 1u);
  EXPECT_EQ(loaded.partitions.front().label, "数据 盘");
  EXPECT_EQ(loaded.scanResult.exfatDirRuns.size(), 40000u);
  EXPECT_TRUE(loaded.carvedFiles.empty());
}

// Each case writes a file, loads it into a fresh device and compares three things: the result, the
// complete dump of the scan state, and the number of log lines.
TEST(ScanInfoDamage, BadFilesLoadOnlyWhatPrecedesTheFault) {
  // 600000 code units are 1200000 bytes, against 1048576 in the window, so the field's end can
  // never be in view together with its start.
  const std::u16string longLabel(600000, u'x');  // one field wider than the 1 MiB window
  // The file system name and the twelve numbers that end a partition entry; the cases put the
  // device path, name and label in front. The two -1 offsets come back as 18446744073709551615 in
  // the dump.
  const std::u16string tapTail = u";FAT32;0;4;0;4096;0;512;0;0;0;1048576;-1;-1;";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    // Complete also covers an unknown tag: the load stops there without a log line, so the "EFD"
    // record behind "XYZ" is not read.
    ScanInfoLoad load;
    // The dump shows how records differ. The range is stored only once its terminator has been
    // read, so "BSN;1;2;3;DNX" leaves zeros. List entries are stored one by one, so
    // "EFD;1;2;3;4294967296;" keeps 1 with 2 and drops only the entry whose second number exceeds
    // 32 bits. A semicolon inside a label moves "FAT32" into a number field, which ends the load.
    std::string state;  // DescribeScanState of the device afterwards
  } cases[] = {
      {"empty file", {}, ScanInfoLoad::BadHeader, "BSN 0 0 0\n"},
      {"header only", test::ScanInfoBytes(130, u""), ScanInfoLoad::Complete, "BSN 0 0 0\n"},
      {"negative and extreme range", test::ScanInfoBytes(130, u"BSN;-5;-9223372036854775808;9223372036854775807;DNE"),
       ScanInfoLoad::Complete, "BSN -5 -9223372036854775808 9223372036854775807\n"},
      {"range number too large", test::ScanInfoBytes(130, u"BSN;99999999999999999999;0;0;DNE"),
       ScanInfoLoad::Incomplete, "BSN 0 0 0\n"},
      {"range without terminator", test::ScanInfoBytes(130, u"BSN;1;2;3;DNX"), ScanInfoLoad::Incomplete,
       "BSN 0 0 0\n"},
      {"unknown tag ends the load quietly", test::ScanInfoBytes(130, u"BSN;1;2;3;DNEXYZ;1;DNEEFD;1;2;DNE"),
       ScanInfoLoad::Complete, "BSN 1 2 3\n"},
      {"32-bit field too large", test::ScanInfoBytes(130, u"EFD;1;2;3;4294967296;DNE"), ScanInfoLoad::Incomplete,
       "BSN 0 0 0\nEFD 1 2\n"},
      {"negative unsigned field", test::ScanInfoBytes(130, u"EFD;1;-2;DNE"), ScanInfoLoad::Incomplete, "BSN 0 0 0\n"},
      {"empty number", test::ScanInfoBytes(130, u"EFD;;2;DNE"), ScanInfoLoad::Incomplete, "BSN 0 0 0\n"},
      {"digits with a stray character", test::ScanInfoBytes(130, u"EFD;1x;2;DNE"), ScanInfoLoad::Incomplete,
       "BSN 0 0 0\n"},
      {"byte field out of range", test::ScanInfoBytes(130, u"FTB;512;300;1;DNE"), ScanInfoLoad::Incomplete,
       "BSN 0 0 0\n"},
      {"unsigned 64-bit overflow", test::ScanInfoBytes(130, u"TYP;18446744073709551616;0;0;DNE"),
       ScanInfoLoad::Incomplete, "BSN 0 0 0\n"},
      {"file ends inside a record", test::ScanInfoBytes(130, u"EFD;1;2;5;"), ScanInfoLoad::Incomplete,
       "BSN 0 0 0\nEFD 1 2\n"},
      {"file ends after a tag", test::ScanInfoBytes(130, u"RBD;"), ScanInfoLoad::Incomplete, "BSN 0 0 0\n"},
      {"repeated key inside the file keeps the first", test::ScanInfoBytes(130, u"EFD;1;2;DNEEFD;1;3;5;6;DNE"),
       ScanInfoLoad::Complete, "BSN 0 0 0\nEFD 1 2\nEFD 5 6\n"},
      {"text holding a separator shifts the entry",
       test::ScanInfoBytes(130, u"EFD;1;2;DNETAP;img;Partition1;a;b" + tapTail + u"DNETYP;0;0;0;DNE"),
       ScanInfoLoad::Incomplete, "BSN 0 0 0\nEFD 1 2\n"},
      {"text wider than the read window", test::ScanInfoBytes(130, u"TAP;img;Partition1;" + longLabel + tapTail + u"DNE"),
       ScanInfoLoad::Incomplete, "BSN 0 0 0\n"},
      {"partition with sound fields", test::ScanInfoBytes(130, u"TAP;img;Partition1;label" + tapTail + u"DNE"),
       ScanInfoLoad::Complete,
       "BSN 0 0 0\nTAP img|Partition1|label|FAT32 0 4 0 4096 0 512 0 0 0 1048576 18446744073709551615 "
       "18446744073709551615\n"},
  };
  // Headers that are not this format's: nothing is stored, nothing logged.
  std::vector<std::vector<uint8_t>> badHeaders;
  for (std::u16string_view h : {u"ENX;130;DNE", u"ENY;999;DNE", u"ENY;-5;DNE", u"ENY;99999999999999999999999;DNE",
                                 u"ENY;;DNE", u"ENY;130;DN", u"ENY130;DNE"}) {
    std::vector<uint8_t> b;
    test::AppendMasked(b, h, scaninfo::kHeaderMask);
    // A sound range record follows each bad header. If the header were accepted after all, the
    // dump would read "BSN 1 2 3" instead of zeros.
    test::AppendMasked(b, u"BSN;1;2;3;DNE", 130);
    badHeaders.push_back(b);
  }
  std::vector<uint8_t> unmaskedHeader;
  test::AppendMasked(unmaskedHeader, u"ENY;130;DNE", 0);

  test::TempDir dir;
  const std::string path = dir.File("bad.tsscn");
  // Every call rewrites the same path, so a load must finish before the next one starts. EXPECT is
  // used because the lambda returns a value.
  auto load = [&](const std::vector<uint8_t>& bytes, test::CaptureSink& log, DeviceInfo& device) {
    EXPECT_TRUE(test::WriteFileBytes(path, bytes));
    return ReadScanInfo(ContextFor(device, &log), path);
  };
  for (const Case& c : cases) {
    DeviceInfo device = FreshDevice();
    test::CaptureSink log;
    EXPECT_EQ(load(c.bytes, log, device), c.load) << c.name;
    EXPECT_EQ(test::DescribeScanState(device), c.state) << c.name;
    // Only a load that breaks off inside a record is logged; an unknown tag and a bad header, the
    // empty file included, stay silent.
    EXPECT_EQ(log.logs.size(), c.load == ScanInfoLoad::Incomplete ? 1u : 0u) << c.name;
  }
  badHeaders.push_back(unmaskedHeader);
  for (const auto& bytes : badHeaders) {
    DeviceInfo device = FreshDevice();
    test::CaptureSink log;
    EXPECT_EQ(load(bytes, log, device), ScanInfoLoad::BadHeader);
    EXPECT_EQ(test::DescribeScanState(device), "BSN 0 0 0\n");
    EXPECT_TRUE(log.logs.empty());
  }

  // A file that is not there is reported with its path.
  DeviceInfo device = FreshDevice();
  test::CaptureSink log;
  // Unlike a bad header, a file that cannot be opened does produce a log line, and it has a result
  // of its own.
  EXPECT_EQ(ReadScanInfo(ContextFor(device, &log), dir.File("missing.tsscn")), ScanInfoLoad::NotOpened);
  ASSERT_EQ(log.logs.size(), 1u);
  EXPECT_EQ(log.logs[0].message, "打开/创建设备失败:" + dir.File("missing.tsscn"));
}

// The sector size belongs to the receiving device and is not part of the dump, so loads with zero,
// negative, odd and very large values must all give the same text as the source.
TEST(ScanInfoDamage, ReadsDoNotDependOnASaneSectorSize) {
  DeviceInfo source = test::FilledScanDevice();
  test::TempDir dir;
  const std::string path = dir.File("state.tsscn");
  // The members are set by position, the device being the third, so this line depends on their
  // order in ScanContext.
  ASSERT_TRUE(WriteScanInfoWithKey(ScanContext{nullptr, nullptr, &source, nullptr}, path, false, 170));
  for (int32_t sectorSize : {0, -512, 3, 512, 4096, 1 << 20}) {
    DeviceInfo loaded = FreshDevice(sectorSize);
    EXPECT_EQ(ReadScanInfo(ContextFor(loaded), path), ScanInfoLoad::Complete) << sectorSize;
    EXPECT_EQ(test::DescribeScanState(loaded), test::DescribeScanState(source)) << sectorSize;
  }
}

// The step runs even though the load is incomplete, and it sees the entries stored before the cut.
// The order of the log lines shows that it comes first and the error about the file second.
TEST(ScanInfoDamage, AssemblyStepRunsOnTheOpenDeviceBeforeTheErrorLine) {
  test::TempDir dir;
  const std::string image = dir.File("disk.img");
  ASSERT_TRUE(test::MakeSparseFile(image, 1 << 20));
  const std::string path = dir.File("cut.tsscn");
  // One whole run, 4096 with 512, then a key without its value: the load ends as incomplete with
  // exactly one run stored.
  ASSERT_TRUE(test::WriteFileBytes(path, test::ScanInfoBytes(150, u"EFD;4096;512;8192;")));

  DeviceInfo device = test::ImageDevice(image);
  test::CaptureSink log;
  int calls = 0;
  const ScanContext context = ContextFor(device, &log);
  // The same step serves both loads; the counter it raises is what shows whether it ran.
  const ScanInfoAssemble assemble = [&](DeviceHandle& h, const ScanContext& c) {
    ++calls;
    uint8_t sector[512];
    EXPECT_EQ(ReadDevice(h, sector, sizeof sector, 0), 512u);  // the device is open
    EXPECT_EQ(c.device->scanResult.exfatDirRuns.size(), 1u);   // and the hits are in
    Log(c.logWindow, "Scan", "assembled", LogGood);
  };
  EXPECT_EQ(ReadScanInfo(context, path, assemble), ScanInfoLoad::Incomplete);
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(log.logs.size(), 2u);
  EXPECT_EQ(log.logs[0].message, "assembled");
  EXPECT_EQ(log.logs[1].message, "打开/创建设备失败:" + path);

  // A device that cannot be opened is named by its displayName; no assembly.
  DeviceInfo gone = test::ImageDevice(dir.File("gone.img"));
  gone.displayName = "Gone Disk";
  // The sink is shared by both loads; without this the lines of the first would be counted again.
  log.logs.clear();
  // The file is still read and its cut still reported, so two failures are logged: first the
  // device, then the file.
  EXPECT_EQ(ReadScanInfo(ContextFor(gone, &log), path, assemble), ScanInfoLoad::Incomplete);
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(log.logs.size(), 2u);
  EXPECT_EQ(log.logs[0].message, "打开/创建设备失败:Gone Disk");
  EXPECT_EQ(log.logs[1].message, "打开/创建设备失败:" + path);
}

// Five file systems times four geometries give 20 partitions. All numbers are well formed, so the
// load must be complete, and it is left to mounting to cope with the values.
TEST(ScanInfoDamage, HostilePartitionsLoadAndMountWithoutHarm) {
  // Partitions as a crafted file may describe them: cluster size 0, tables
  // and starts beyond the 1 MiB device, sizes near 2^64.
  std::u16string body = u"TAP;";
  for (const char16_t* fs : {u"NTFS", u"FAT32", u"FAT16", u"EXFAT", u"FILETYPE"}) {
    // Each text holds the twelve numbers from the spare byte to the second table offset. A -1 as
    // size is read as 2^64 - 1, and the last geometry puts its tables on the final byte of the
    // device (1048575) and just behind it (1048576).
    for (const char16_t* geometry :
         {u";0;1;1024;0;2;512;2;0;0;1048576;0;0;", u";0;1;0;4096;2;512;2;4096;0;-1;-1;-1;",
          u";0;2;1024;512;2;0;2;-4096;9223372036854775807;-1;4611686018427387904;-2;",
          u";0;4;4294967295;4294967295;4294967295;4294967295;4294967295;-1;0;1048576;1048575;1048576;"}) {
      // The label is left empty: an empty text field is valid, whereas an empty number ends the
      // load.
      body += u"img;Partition9;;";
      body += fs;
      body += geometry;
    }
  }
  body += u"DNE";
  test::TempDir dir;
  const std::string image = dir.File("disk.img");
  ASSERT_TRUE(test::MakeSparseFile(image, 1 << 20));
  const std::string path = dir.File("hostile.tsscn");
  ASSERT_TRUE(test::WriteFileBytes(path, test::ScanInfoBytes(140, body)));
  DeviceInfo device = test::ImageDevice(image);
  ASSERT_EQ(ReadScanInfo(ContextFor(device), path), ScanInfoLoad::Complete);
  ASSERT_EQ(device.partitions.size(), 20u);
  for (PartitionInfo& partition : device.partitions) {
    // A new context for each partition, so that the file count starts afresh with every mount.
    MountContext context;
    context.device = &device;
    context.partition = &partition;
    std::string reason;
    // The status is only printed on failure: a mount may be refused or accepted, as long as it
    // returns and finds no files.
    const MountStatus status = MountPartition(context, &reason);
    // Nothing to find on an empty device, whatever the geometry claims.
    EXPECT_EQ(context.filesFound, 0u) << partition.fsName << " " << int(status) << " " << reason;
  }
}

}  // namespace
}  // namespace tessaly
