// Devices with bad sectors, made through the platform's read-fault ranges
// (reads of the image stop at a bad range as a disk read stops at a bad
// sector). Saving, mounting, the deep scan and carving each log the bad
// sector once, go on, and keep every byte that can be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/device/device_log.h"
#include "engine/fs/mount.h"
#include "engine/fs/node_path.h"
#include "engine/output/volume_output.h"
#include "engine/scan/carve.h"
#include "engine/scan/scan_jobs.h"
#include "fixtures/carve_builders.h"
#include "fixtures/save_fixture.h"
#include "fixtures/test_support.h"
#include "fixtures/test_volume.h"
#include "platform/platform_file.h"

namespace tessaly {
namespace {

constexpr uint64_t kSector = 512;

// Clears the fault ranges however the test ends.
struct FaultsCleared {
  ~FaultsCleared() { platform::ClearReadFaults(); }
};

std::vector<std::string> ReadFailures(const test::RecordingSink& log) {
  std::vector<std::string> out;
  for (const std::string& m : log.Messages())
    if (m.rfind("读取设备失败: ", 0) == 0) out.push_back(m);
  return out;
}

std::string FailureLine(const DeviceInfo& device, uint64_t offset) {
  return "读取设备失败: " + (device.displayName.empty() ? device.path : device.displayName) + "," +
         std::to_string(offset);
}

// Absolute offset of `needle` in the file, or npos.
size_t FindInFile(const std::string& path, const std::string& needle) {
  const std::vector<uint8_t> bytes = test::ReadFileBytes(path);
  const auto it = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
  return it == bytes.end() ? std::string::npos : static_cast<size_t>(it - bytes.begin());
}

class ReadFaultsOnVolume : public ::testing::TestWithParam<test::TestFs> {};

// A bad sector in the middle of a many-cluster file: the saved file and the
// streamed bytes are the source with that sector's 512 bytes zero; one log line.
TEST_P(ReadFaultsOnVolume, SavingLosesOnlyTheBadSector) {
  test::MountedTestVolume v(GetParam());
  if (!v.error().empty()) GTEST_SKIP() << v.error();
  const NodeRef node = v.Find("Root/docs/sub/deep.bin");
  ASSERT_FALSE(node.IsNull());
  const std::vector<uint8_t> source = v.disk().Source("deep.bin");
  const std::string marker = "deep line 5000\n";
  const size_t inSource = std::string(source.begin(), source.end()).find(marker);
  const size_t onDisk = FindInFile(v.disk().image, marker);
  ASSERT_NE(inSource, std::string::npos);
  ASSERT_NE(onDisk, std::string::npos);
  const uint64_t bad = onDisk / kSector * kSector;
  const uint64_t badInFile = inSource - (onDisk - bad);

  FaultsCleared cleared;
  ASSERT_TRUE(platform::SetReadFaults(v.disk().image, {{bad, kSector}}));
  std::vector<uint8_t> expected = source;
  std::fill_n(expected.begin() + static_cast<long>(badInFile), kSector, 0);

  test::TempDir dir;
  v.log().Clear();
  SaveReport report;
  ASSERT_TRUE(SaveNode(v.volume(), node, dir.path(), SaveOptionsFor(v.partition(), false, false), report));
  const auto saved = test::SavedFiles(dir.path());
  ASSERT_EQ(saved.count("deep.bin"), 1u);
  EXPECT_EQ(saved.at("deep.bin"), expected);
  EXPECT_EQ(ReadFailures(v.log()), std::vector<std::string>({FailureLine(v.device(), bad)}));

  std::vector<uint8_t> viewed;
  ASSERT_TRUE(ReadFileData(v.volume(), node, &viewed));
  EXPECT_EQ(viewed, expected);
}

// A bad sector in the allocation table (FAT family: the first FAT's last
// sector, whose entries no file uses) or the MFT (a reserved record) that the
// readers take in one large piece costs the mount nothing else: every entry
// is listed and a many-cluster file still saves whole.
TEST_P(ReadFaultsOnVolume, MountingKeepsWhatCanBeRead) {
  test::MountedTestVolume clean(GetParam());
  if (!clean.error().empty()) GTEST_SKIP() << clean.error();
  const PartitionInfo& p = clean.partition();
  const uint64_t bad = p.fsName == "NTFS" ? p.firstTableOffset + 20 * uint64_t{p.recordSize}
                                          : p.firstTableOffset + p.recordSize - kSector;
  FaultsCleared cleared;
  ASSERT_TRUE(platform::SetReadFaults(clean.disk().image, {{bad, kSector}}));
  test::MountedTestVolume faulty(GetParam());
  ASSERT_EQ(faulty.error(), "");
  for (const char* path : {"Root/docs/readme.txt", "Root/case/TWIN NAME.TXT"})
    EXPECT_FALSE(faulty.Find(path).IsNull()) << path;
  const NodeRef deep = faulty.Find("Root/docs/sub/deep.bin");
  ASSERT_FALSE(deep.IsNull());
  std::vector<uint8_t> viewed;
  ASSERT_TRUE(ReadFileData(faulty.volume(), deep, &viewed));
  EXPECT_EQ(viewed, faulty.disk().Source("deep.bin"));
  const std::vector<std::string> failures = ReadFailures(faulty.log());
  ASSERT_FALSE(failures.empty());
  for (const std::string& line : failures) EXPECT_EQ(line, FailureLine(faulty.device(), bad));
}

INSTANTIATE_TEST_SUITE_P(AllFileSystems, ReadFaultsOnVolume, ::testing::ValuesIn(test::kTestFileSystems),
                         [](const auto& info) { return std::string(test::TestFsName(info.param)); });

// The deep scan over the FAT16 test disk with a bad sector in the first chunk
// rebuilds what it rebuilds without it, and logs the sector once.
TEST(ReadFaults, DeepScanGoesOnPastABadSector) {
  const test::TestDisk& disk = test::TestDiskOf(test::TestFs::Fat16);
  if (!disk.error.empty()) GTEST_SKIP() << disk.error;
  auto scan = [&](std::vector<std::string>* failures) {
    DeviceInfo device = test::ImageDevice(disk.image);
    test::RecordingSink log;
    ScanContext context;
    context.device = &device;
    context.logWindow = &log;
    CancelRequested = 0;
    EXPECT_TRUE(RunDeepScan(context, 0, device.sizeBytes, kDefaultScanOptions));
    *failures = ReadFailures(log);
    std::vector<std::string> found;
    for (const PartitionInfo& p : device.partitions)
      found.push_back(p.fsName + "@" + std::to_string(p.startOffset) + "+" + std::to_string(p.sizeBytes));
    return std::make_pair(found, device);
  };
  std::vector<std::string> failures;
  const auto [expected, cleanDevice] = scan(&failures);
  ASSERT_FALSE(expected.empty());
  ASSERT_TRUE(failures.empty());

  const uint64_t bad = 100 * kSector;  // between the table and the partition
  FaultsCleared cleared;
  ASSERT_TRUE(platform::SetReadFaults(disk.image, {{bad, kSector}}));
  const auto [found, device] = scan(&failures);
  EXPECT_EQ(found, expected);
  EXPECT_EQ(failures, std::vector<std::string>({FailureLine(device, bad)}));
}

// Carving finds the files on both sides of a bad sector in the same chunk.
TEST(ReadFaults, CarvingGoesOnPastABadSector) {
  test::TempDir dir;
  std::vector<uint8_t> image(4 * 1024 * 1024, 0);
  const std::vector<test::Patch> png = {test::Patch(0, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}),
                                        test::Patch(12, "IHDR")};
  test::Apply(image, 8 * kSector, png);
  test::Apply(image, 300 * kSector, png);
  test::Apply(image, 3 * 1024 * 1024, png);
  ASSERT_TRUE(test::WriteFileBytes(dir.File("disk.img"), image));
  FaultsCleared cleared;
  const uint64_t bad = 100 * kSector;
  ASSERT_TRUE(platform::SetReadFaults(dir.File("disk.img"), {{bad, kSector}}));

  DeviceInfo device = test::ImageDevice(dir.File("disk.img"));
  test::RecordingSink log;
  ScanContext context;
  context.device = &device;
  context.logWindow = &log;
  CancelRequested = 0;
  ASSERT_EQ(CarveFileTypes(context, AllFileTypes()), CarveStatus::Done);
  std::vector<uint64_t> offsets;
  for (const auto& [offset, hit] : device.carvedFiles) offsets.push_back(offset);
  EXPECT_EQ(offsets, std::vector<uint64_t>({8 * kSector, 300 * kSector, 3 * 1024 * 1024}));
  EXPECT_EQ(ReadFailures(log), std::vector<std::string>({FailureLine(device, bad)}));
}

// The platform read itself: a read that reaches a bad range fails whole,
// never hands back the bytes before it as if the rest were zeros.
TEST(ReadFaults, AReadIntoABadRangeFailsWhole) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("f.bin"), std::vector<uint8_t>(8192, 0xAB)));
  FaultsCleared cleared;
  ASSERT_TRUE(platform::SetReadFaults(dir.File("f.bin"), {{4096, 512}}));
  platform::FileHandle file = platform::OpenReadOnly(dir.File("f.bin"));
  ASSERT_TRUE(file.IsOpen());
  std::vector<uint8_t> buffer(8192);
  struct Case {
    uint64_t offset, length;
    int64_t result;
  } cases[] = {{0, 4096, 4096}, {0, 8192, -1}, {4096, 512, -1}, {4400, 100, -1}, {4608, 3584, 3584}, {8000, 500, 192}};
  for (const Case& c : cases)
    EXPECT_EQ(platform::PositionedRead(file, buffer.data(), c.length, c.offset), c.result) << c.offset << "+" << c.length;
}

// One open of a device asks for a bad sector once: a second read over it
// (another file's extent, a scan's look-ahead) fails that sector at once,
// still reads the good sectors around it, and logs nothing new. A new open
// asks again.
TEST(ReadFaults, AnOpenAsksForABadSectorOnce) {
  test::TempDir dir;
  std::vector<uint8_t> source(256 * 1024);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + 1);
  ASSERT_TRUE(test::WriteFileBytes(dir.File("disk.img"), source));
  FaultsCleared cleared;
  const uint64_t bad = 100 * kSector;
  ASSERT_TRUE(platform::SetReadFaults(dir.File("disk.img"), {{bad, kSector}}));
  std::vector<uint8_t> expected(source.begin(), source.begin() + 65536);
  std::fill_n(expected.begin() + static_cast<long>(bad), kSector, 0);

  DeviceInfo device = test::ImageDevice(dir.File("disk.img"));
  test::RecordingSink log;
  for (int open = 1; open <= 2; ++open) {
    DeviceHandle h{&device};
    ASSERT_TRUE(OpenDevice(h));
    const uint64_t before = platform::ReadFaultsHit();
    for (int pass = 0; pass < 3; ++pass) {
      std::vector<uint8_t> buffer(65536, 0xEE);
      EXPECT_EQ(ReadDeviceLogged(h, &log, buffer.data(), 65536, 0), 65536u);
      EXPECT_EQ(buffer, expected) << "open " << open << ", read " << pass;
    }
    // The first read of the whole range and its read of the bad sector.
    EXPECT_EQ(platform::ReadFaultsHit() - before, 2u) << "open " << open;
    EXPECT_EQ(ReadFailures(log).size(), static_cast<size_t>(open));
  }
  EXPECT_EQ(ReadFailures(log)[0], FailureLine(device, bad));
}

}  // namespace
}  // namespace tessaly
