// Saving on bad input and bad targets: a size far beyond the volume, an NTFS
// run beyond the device, a target that cannot be written or fills up, and
// names that try to leave the target folder. Every failure is logged and
// reported with its path, the partial file stays, and the walk goes on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/fs/fat_reader.h"
#include "engine/fs/ntfs_reader.h"
#include "engine/output/read_file_data.h"
#include "engine/output/save_node.h"
#include "fixtures/ntfs_record_builder.h"
#include "fixtures/save_fixture.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The first n bytes only: the file may be 4 GiB of holes.
std::vector<uint8_t> Head(const std::string& path, size_t n) {
  std::vector<uint8_t> out(n);
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n));
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

const SaveItem* ItemNamed(const SaveReport& report, const std::string& suffix) {
  for (const SaveItem& item : report.items)
    if (item.path.size() >= suffix.size() && item.path.compare(item.path.size() - suffix.size(), suffix.size(), suffix) == 0)
      return &item;
  return nullptr;
}

TEST(SaveBadInputTest, FatSizeOf4GiBOnA10MiBVolumeKeepsTheDataAndReportsTheRest) {
  if (!test::HaveTool("mkfs.fat") || !test::HaveTool("mcopy")) GTEST_SKIP() << "needs mkfs.fat and mtools";
  test::TempDir dir;
  const std::vector<uint8_t> data = test::PatternBytes(5000, 7);
  ASSERT_TRUE(test::WriteFileBytes(dir.File("big.bin"), data));
  ASSERT_EQ(test::Run("cd " + dir.path() + " && truncate -s 10M fat.img && mkfs.fat -F 16 fat.img >/dev/null && " +
                      "MTOOLS_SKIP_CHECK=1 mcopy -i fat.img big.bin ::/"),
            0);
  // The directory entry's size field (offset 28) claims 4 GiB - 1.
  std::vector<uint8_t> image = test::ReadFileBytes(dir.File("fat.img"));
  const std::string entryName = "BIG     BIN";
  auto at = std::search(image.begin(), image.end(), entryName.begin(), entryName.end());
  ASSERT_NE(at, image.end());
  const uint32_t huge = 0xFFFFFFFF;
  ASSERT_TRUE(test::PatchFile(dir.File("fat.img"), static_cast<uint64_t>(at - image.begin()) + 28, &huge, 4));

  DeviceInfo device = test::ImageDevice(dir.File("fat.img"));
  PartitionInfo partition = test::DetectVolume(device, 0, device.sizeBytes);
  ASSERT_EQ(partition.fsName, "FAT16");
  test::RecordingSink log;
  MountContext context;
  context.device = &device;
  context.partition = &partition;
  context.logWindow = &log;
  ASSERT_EQ(MountFat16(context), MountStatus::Done);
  const ClusterNode* node = nullptr;
  for (const ClusterNode* c : context.clusterTree.Root()->children)
    if (c->name == u"BIG.BIN" || c->name == u"big.bin") node = c;
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->size, huge);

  // Read through the chain (one cluster long, so read as contiguous) and as
  // contiguous: both keep the real bytes and the full size.
  for (uint8_t options : {uint8_t{SaveFollowChains}, uint8_t{0}}) {
    test::TempDir out;
    log.logs.clear();
    SaveReport report;
    ASSERT_TRUE(SaveNode(context, *node, out.path(), options, 0, report));
    const std::string saved = out.File(WideToUtf8(node->name));
    EXPECT_EQ(FileSize(saved), huge);
    EXPECT_EQ(Head(saved, data.size()), data);
    ASSERT_EQ(report.items.size(), 1u);
    EXPECT_EQ(report.items[0].outcome, SaveOutcome::Failed);
    EXPECT_NE(report.items[0].reason.find("ends at byte"), std::string::npos) << report.items[0].reason;
    const std::vector<std::string> errors = log.Lines(LogError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "读取设备失败: " + device.displayName + "," + std::to_string(device.sizeBytes));
  }
}

// A stream that counts what it is given and keeps the first bytes.
class CountingStream : public DataSink {
 public:
  bool Write(uint64_t at, const uint8_t* data, uint64_t length) override {
    if (at != total) return false;
    head.insert(head.end(), data, data + std::min<uint64_t>(length, 65536 - std::min<uint64_t>(head.size(), 65536)));
    total += length;
    return total < (uint64_t{1} << 32);  // a runaway stream fails the test instead of filling the disk
  }
  bool Finish(uint64_t length) override { return length == total; }
  std::vector<uint8_t> head;
  uint64_t total = 0;
};

TEST(SaveBadInputTest, ReadingAFileLargerThanItsVolumeStopsWhereTheDataEnds) {
  if (!test::HaveTool("mkfs.fat") || !test::HaveTool("mcopy")) GTEST_SKIP() << "needs mkfs.fat and mtools";
  test::TempDir dir;
  const std::vector<uint8_t> data = test::PatternBytes(5000, 7);
  ASSERT_TRUE(test::WriteFileBytes(dir.File("big.bin"), data));
  ASSERT_EQ(test::Run("cd " + dir.path() + " && truncate -s 10M fat.img && mkfs.fat -F 16 fat.img >/dev/null && " +
                      "MTOOLS_SKIP_CHECK=1 mcopy -i fat.img big.bin ::/"),
            0);
  DeviceInfo device = test::ImageDevice(dir.File("fat.img"));
  PartitionInfo partition = test::DetectVolume(device, 0, device.sizeBytes);
  test::RecordingSink log;
  MountContext context;
  context.device = &device;
  context.partition = &partition;
  context.logWindow = &log;
  ASSERT_EQ(MountFat16(context), MountStatus::Done);
  ASSERT_FALSE(context.clusterTree.Root()->children.empty());
  // The file as a 64-bit size may claim it (exFAT): 2^63 bytes.
  ClusterNode huge = *context.clusterTree.Root()->children.front();
  huge.size = uint64_t{1} << 63;
  const uint64_t dataEnd = device.sizeBytes - FatClusterOffset(partition, huge.firstCluster);
  for (uint8_t options : {uint8_t{SaveFollowChains}, uint8_t{0}}) {
    CountingStream out;
    std::string why;
    log.logs.clear();
    EXPECT_FALSE(WriteFileData(context, huge, options, out, &why));
    EXPECT_EQ(out.total, dataEnd);
    ASSERT_GE(out.head.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.head.begin()));
    EXPECT_EQ(why, "the data on the device ends at byte " + std::to_string(dataEnd) + " of the file");
    EXPECT_EQ(log.Lines(LogError), std::vector<std::string>{"读取设备失败: " + device.displayName + "," +
                                                            std::to_string(device.sizeBytes)});
  }
}

TEST(SaveBadInputTest, NtfsRunBeyondTheDeviceIsZerosAndLoggedOnce) {
  using test::MftRecordBuilder;
  using test::SyntheticNtfs;
  test::TempDir dir;
  SyntheticNtfs v;
  const std::vector<uint8_t> first = test::PatternBytes(SyntheticNtfs::kCluster, 9);
  v.clusters[16] = first;
  // One cluster at 16, then four clusters 2^20 clusters further (4 GiB in).
  const std::vector<uint8_t> runs = {0x11, 0x01, 0x10, 0x31, 0x04, 0x00, 0x00, 0x10, 0x00};
  const uint64_t size = 5 * SyntheticNtfs::kCluster;
  v.records[30] = MftRecordBuilder(30, 1)
                      .StandardInformation(10, 20, 30)
                      .FileName(5, u"far.bin", 1, size)
                      .NonResidentData(runs, 0, size)
                      .Finish();
  ASSERT_TRUE(v.Write(dir.File("ntfs.img")));
  DeviceInfo device = test::ImageDevice(dir.File("ntfs.img"));
  PartitionInfo partition = v.Partition();
  test::RecordingSink log;
  MountContext context;
  context.device = &device;
  context.partition = &partition;
  context.logWindow = &log;
  ASSERT_EQ(MountNtfs(context), MountStatus::Done);
  const RecordNode* node = nullptr;
  for (const RecordNode* c : context.recordTree.Root()->children)
    if (c->name == u"far.bin") node = c;
  ASSERT_NE(node, nullptr);

  log.logs.clear();
  SaveReport report;
  ASSERT_TRUE(SaveNode(context, *node, dir.path(), 0, 0, report));
  std::vector<uint8_t> expected = first;
  expected.resize(size, 0);
  EXPECT_EQ(test::ReadFileBytes(dir.File("far.bin")), expected);
  ASSERT_EQ(report.items.size(), 1u);
  EXPECT_EQ(report.items[0].outcome, SaveOutcome::Failed);
  const uint64_t farOffset = SyntheticNtfs::kStart + (16 + (uint64_t{1} << 20)) * SyntheticNtfs::kCluster;
  EXPECT_EQ(log.Lines(LogError), std::vector<std::string>{"读取设备失败: " + device.displayName + "," +
                                                          std::to_string(farOffset)});
}

// Carved files make the simplest tree to save: size bytes from an offset.
class SaveTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::WriteFileBytes(dir_.File("disk.img"), test::PatternBytes(3 << 20, 5)));
    device_ = test::ImageDevice(dir_.File("disk.img"));
    partition_.fsName = "FILETYPE";
    context_.device = &device_;
    context_.partition = &partition_;
    context_.logWindow = &log_;
    CancelRequested = 0;
  }
  // Mounts a tmpfs at `path` with the given options; false when that is not possible here.
  bool MountTmpfs(const std::string& path, const std::string& options) {
    if (!test::IsRoot()) return false;
    if (test::Run("mkdir -p " + path + " && mount -t tmpfs -o " + options + " save-test " + path) != 0) return false;
    mounts_.push_back(path);
    return true;
  }
  void TearDown() override {
    for (const std::string& m : mounts_) test::Run("umount " + m);
  }

  test::TempDir dir_;
  DeviceInfo device_;
  PartitionInfo partition_;
  MountContext context_;
  test::RecordingSink log_;
  std::vector<std::string> mounts_;
};

TEST_F(SaveTargetTest, UnwritableTargetsAreReportedWithTheirPathAndTheWalkGoesOn) {
  CarvedNode a{CarvedFile, 0, 0, 1000, u"a.bin", {}};
  CarvedNode sub{CarvedFolder, 0, 0, 0, u"sub", {&a}};
  CarvedNode b{CarvedFile, 4096, 0, 2000, u"b.bin", {}};
  CarvedNode top{CarvedFolder, 0, 0, 0, u"top", {&sub, &b}};
  // A target below a regular file, and (as root) a read-only file system.
  ASSERT_TRUE(test::WriteFileBytes(dir_.File("plain"), {1}));
  std::vector<std::string> targets = {dir_.File("plain")};
  if (MountTmpfs(dir_.File("ro"), "ro,size=1m")) targets.push_back(dir_.File("ro"));
  for (const std::string& target : targets) {
    log_.logs.clear();
    SaveReport report;
    ASSERT_TRUE(SaveNode(context_, top, target, 0, 0, report));
    EXPECT_EQ(report.foldersFailed, 1u) << target;
    EXPECT_EQ(log_.Lines(LogError), std::vector<std::string>{"打开/创建设备失败:" + target + "/top"});
    // The files directly under a target: each tried, each failing with its path.
    log_.logs.clear();
    SaveReport files;
    ASSERT_TRUE(SaveNode(context_, a, target, 0, 0, files));
    ASSERT_TRUE(SaveNode(context_, b, target, 0, 0, files));
    ASSERT_EQ(files.items.size(), 2u);
    EXPECT_EQ(files.filesFailed, 2u);
    EXPECT_EQ(log_.Lines(LogError),
              (std::vector<std::string>{"打开/创建设备失败:" + target + "/a.bin", "打开/创建设备失败:" + target + "/b.bin"}));
  }
}

TEST_F(SaveTargetTest, FullTargetFileSystemFailsThatFileAndTriesTheNext) {
  if (!MountTmpfs(dir_.File("small"), "size=1m")) GTEST_SKIP() << "mounting a tmpfs needs root";
  CarvedNode first{CarvedFile, 100, 0, 3000, u"first.bin", {}};
  CarvedNode big{CarvedFile, 0, 0, 2 << 20, u"big.bin", {}};
  CarvedNode after{CarvedFile, 8192, 0, 3000, u"after.bin", {}};
  CarvedNode top{CarvedFolder, 0, 0, 0, u"JPG0", {&first, &big, &after}};
  const std::string target = dir_.File("small");
  SaveReport report;
  ASSERT_TRUE(SaveNode(context_, top, target, 0, 0, report));
  ASSERT_EQ(report.items.size(), 3u) << "every file is tried";
  const SaveItem* failed = ItemNamed(report, "/JPG0/big.bin");
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->outcome, SaveOutcome::Failed);
  EXPECT_NE(failed->reason.find("No space left on device"), std::string::npos) << failed->reason;
  EXPECT_EQ(ItemNamed(report, "/JPG0/first.bin")->outcome, SaveOutcome::Saved);
  const std::vector<std::string> errors = log_.Lines(LogError);
  EXPECT_NE(std::find(errors.begin(), errors.end(), "打开/创建设备失败:" + target + "/JPG0/big.bin"), errors.end());
  // The part written before the file system filled up stays.
  EXPECT_GT(FileSize(target + "/JPG0/big.bin"), 0u);
}

// A file system without a device of its own is told apart through the mount
// table, which is kept between saves: one mounted since the last save is
// found in it, not refused as unknown. (The first stays mounted, so the
// second cannot take its device number.)
TEST_F(SaveTargetTest, AFileSystemMountedSinceTheLastSaveIsFound) {
  if (!MountTmpfs(dir_.File("one"), "size=1m")) GTEST_SKIP() << "mounting a tmpfs needs root";
  CarvedNode file{CarvedFile, 0, 0, 1000, u"a.bin", {}};
  for (const char* name : {"one", "two"}) {
    if (std::string(name) == "two") {
      ASSERT_TRUE(MountTmpfs(dir_.File(name), "size=1m"));
    }
    SaveReport report;
    ASSERT_TRUE(SaveNode(context_, file, dir_.File(name), 0, 0, report)) << name;
    EXPECT_EQ(report.filesSaved, 1u) << name;
    EXPECT_EQ(log_.Lines(LogError), std::vector<std::string>{}) << name;
  }
}

TEST_F(SaveTargetTest, NamesNeverLeadOutOfTheTargetFolder) {
  CarvedNode up{CarvedFile, 0, 0, 10, u"..", {}};
  CarvedNode dot{CarvedFile, 0, 0, 10, u".", {}};
  CarvedNode sneaky{CarvedFile, 0, 0, 10, u"a/../b", {}};
  CarvedNode inner{CarvedFile, 0, 0, 10, u"x", {}};
  CarvedNode upFolder{CarvedFolder, 0, 0, 0, u"..", {&inner}};
  CarvedNode slashFolder{CarvedFolder, 0, 0, 0, u"../../etc", {&inner}};
  CarvedNode top{CarvedFolder, 0, 0, 0, u"top", {&up, &dot, &sneaky, &upFolder, &slashFolder}};
  const std::string target = dir_.File("target");
  ASSERT_EQ(test::Run("mkdir " + target), 0);
  for (uint8_t options : {uint8_t{0}, uint8_t{SaveNoRepair}}) {
    test::Run("rm -rf " + target + "/*");
    SaveReport report;
    ASSERT_TRUE(SaveNode(context_, top, target, options, 0, report));
    // Outside the target only what the test made.
    std::vector<std::string> outside;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) outside.push_back(e.path().filename().string());
    std::sort(outside.begin(), outside.end());
    EXPECT_EQ(outside, (std::vector<std::string>{"disk.img", "target"}));
    std::map<std::string, std::vector<uint8_t>> saved = test::SavedFiles(target);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : saved) names.push_back(name);
    if (options == 0)  // repaired: "/" becomes "#", the name stays one component
      EXPECT_EQ(names, (std::vector<std::string>{"top/..#..#etc/x", "top/a#..#b"}));
    else
      EXPECT_TRUE(names.empty());
    // "..", "." and a ".." folder are never names; the two damaged names are
    // skipped by choice when they are not repaired.
    EXPECT_EQ(report.filesFailed + report.foldersFailed, 3u);
    EXPECT_EQ(report.filesSkipped + report.foldersSkipped, options == 0 ? 0u : 2u);
  }
}

}  // namespace
}  // namespace tessaly
