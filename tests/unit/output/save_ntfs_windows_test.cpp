// NTFS volumes as Windows writes them, made by mkntfs and filled through
// ntfs-3g (needs root): a compressed folder, and clusters of 128 KiB and
// 2 MiB, listed, saved byte for byte, and found again by the deep scan once
// their boot sector is gone.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/fs/ntfs_reader.h"
#include "engine/output/data_sink.h"
#include "engine/output/read_file_data.h"
#include "engine/output/save_node.h"
#include "engine/scan/scan_jobs.h"
#include "fixtures/save_fixture.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t kPartitionStart = 2048 * 512;

std::string NeedsTools() {
  if (!test::IsRoot() || !test::HaveTool("mkntfs") || !test::HaveTool("ntfs-3g") || !test::HaveTool("sfdisk") ||
      !test::HaveTool("setfattr") || test::Run("test -c /dev/fuse") != 0)
    return "needs root, mkntfs, ntfs-3g, sfdisk, setfattr and /dev/fuse";
  return {};
}

// Mounts the NTFS partition of an image and saves trees out of it.
struct MountedImage {
  DeviceInfo device;
  PartitionInfo partition;
  MountContext context;
  test::RecordingSink log;

  // `from` carries the scan's hits that a rebuilt partition is read with.
  bool Mount(const DeviceInfo& from, const PartitionInfo& p) {
    device = from;
    partition = p;
    context.device = &device;
    context.partition = &partition;
    context.logWindow = &log;
    return MountNtfs(context) == MountStatus::Done;
  }
  const RecordNode* Find(const std::string& path) {
    auto listing = test::TreeListing<RecordNode>(context.recordTree.Root(), context.recordTree.ExtraFound());
    auto it = listing.find(path);
    return it == listing.end() ? nullptr : it->second;
  }
  // Saves `path` under `to` and returns what was written, by relative path.
  std::map<std::string, Bytes> Save(const std::string& path, const std::string& to) {
    SaveReport report;
    const RecordNode* node = Find(path);
    if (node == nullptr || !SaveNode(context, *node, to, 0, 0, report)) return {};
    return test::SavedFiles(to);
  }
};

std::map<std::string, Bytes> Sources(const std::string& folder, const std::string& prefix,
                                     const std::vector<std::string>& names) {
  std::map<std::string, Bytes> out;
  for (const std::string& n : names) {
    const size_t slash = n.rfind('/');
    out[prefix + n] = test::ReadFileBytes(folder + "/" + (slash == std::string::npos ? n : n.substr(slash + 1)));
  }
  return out;
}

TEST(SaveNtfsWindowsTest, CompressedFolderIsSavedViewedAndPrintedAsItsFiles) {
  if (const std::string why = NeedsTools(); !why.empty()) GTEST_SKIP() << why;
  test::TempDir dir;
  const std::string image = dir.File("packed.img");
  std::string out;
  ASSERT_EQ(test::Run("sh " TESSALY_SOURCE_DIR "/tests/fixtures/make_compressed_ntfs_image.sh " + image + " " +
                          dir.path(),
                      &out),
            0)
      << out;
  MountedImage m;
  DeviceInfo probe = test::ImageDevice(image);
  ASSERT_TRUE(m.Mount(probe, test::DetectVolume(probe, kPartitionStart, 4 * 1024 * 1024)));
  const std::vector<std::string> names = {"text.txt", "zeros.bin", "random.bin", "mixed.bin"};

  // The fixture holds what the test is about: every file compressed.
  DeviceHandle h{&m.device};
  ASSERT_TRUE(OpenDevice(h));
  for (const std::string& name : names) {
    const RecordNode* node = m.Find("Root/packed/" + name);
    ASSERT_NE(node, nullptr) << name;
    MftRecordInfo info;
    ASSERT_TRUE(ReadMftRecordInfo(m.context, h, node->recordOffset, node->recordNumber, info));
    EXPECT_TRUE(info.IsCompressed()) << name;
  }
  CloseDevice(h);

  const auto want = Sources(dir.File("src"), "packed/", names);
  EXPECT_EQ(m.Save("Root/packed", dir.File("saved")), want);
  for (const std::string& name : names) {
    const RecordNode* node = m.Find("Root/packed/" + name);
    EXPECT_EQ(node->size, want.at("packed/" + name).size()) << name << ": listed size";
    Bytes viewed;
    ASSERT_TRUE(ReadFileData(m.context, *node, &viewed));
    EXPECT_EQ(viewed, want.at("packed/" + name)) << name << " viewed";
    // What `cat` prints: the bytes streamed in order.
    const std::string printed = dir.File("printed");
    FILE* file = std::fopen(printed.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    StreamSink sink(fileno(file));
    const bool written = WriteFileData(m.context, *node, 0, sink, nullptr, nullptr);
    std::fclose(file);
    ASSERT_TRUE(written) << name;
    EXPECT_EQ(test::ReadFileBytes(printed), want.at("packed/" + name)) << name << " printed";
  }
  EXPECT_TRUE(m.log.Lines(LogError).empty());
}

struct BigCluster {
  uint32_t cluster;
  uint64_t partitionBytes;
};

class SaveNtfsBigClusterTest : public ::testing::TestWithParam<BigCluster> {};

TEST_P(SaveNtfsBigClusterTest, VolumeIsReadAndFoundByTheDeepScanThroughItsBackupBootSector) {
  if (const std::string why = NeedsTools(); !why.empty()) GTEST_SKIP() << why;
  const BigCluster c = GetParam();
  test::TempDir dir;
  const std::string image = dir.File("big.img");
  std::string out;
  ASSERT_EQ(test::Run("sh " TESSALY_SOURCE_DIR "/tests/fixtures/make_big_cluster_ntfs_image.sh " + image + " " +
                          dir.path() + " " + std::to_string(c.cluster) + " " + std::to_string(c.partitionBytes),
                      &out),
            0)
      << out;
  auto want = Sources(dir.File("src"), "Root/", {"small.txt", "big.bin", "docs/notes.txt"});
  // The metadata files under $Extend are listed and saved too (empty here).
  for (const char* name : {"$ObjId", "$Quota", "$Reparse"}) want[std::string("Root/$Extend/") + name] = {};

  DeviceInfo probe = test::ImageDevice(image);
  const PartitionInfo detected = test::DetectVolume(probe, kPartitionStart, c.partitionBytes);
  ASSERT_EQ(detected.fsName, "NTFS");
  EXPECT_EQ(detected.clusterSize, c.cluster);
  MountedImage m;
  ASSERT_TRUE(m.Mount(probe, detected));
  EXPECT_EQ(m.Save("Root", dir.File("saved")), want);
  EXPECT_EQ(m.Find("Root/big.bin")->size, want.at("Root/big.bin").size());
  EXPECT_TRUE(m.log.Lines(LogError).empty());

  // Without its boot sector the volume is rebuilt from the backup at its end,
  // once: the mirror's cluster full of records is not taken for the MFT.
  const uint8_t zeros[512] = {};
  ASSERT_TRUE(test::PatchFile(image, kPartitionStart, zeros, sizeof zeros));
  DeviceInfo device = test::ImageDevice(image);
  ScanContext scan{nullptr, nullptr, &device, nullptr};
  ASSERT_TRUE(RunDeepScan(scan, 0, device.sizeBytes, kDefaultScanOptions));
  ASSERT_EQ(device.partitions.size(), 1u);
  const PartitionInfo& found = device.partitions.front();
  EXPECT_EQ(found.origin, OriginBootSector);
  EXPECT_EQ(found.startOffset, kPartitionStart);
  EXPECT_EQ(found.clusterSize, c.cluster);
  MountedImage rebuilt;
  ASSERT_TRUE(rebuilt.Mount(device, found));
  // The rebuilt tree also lists the mirror's copies of the first records
  // (a whole cluster of them at these sizes), saved under "#0" names.
  const auto saved = rebuilt.Save("Root", dir.File("rebuilt"));
  for (const auto& [path, bytes] : want) {
    ASSERT_TRUE(saved.count(path)) << path;
    EXPECT_EQ(saved.at(path), bytes) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SaveNtfsBigClusterTest,
                         ::testing::Values(BigCluster{131072, 16u << 20}, BigCluster{2097152, 64u << 20}),
                         [](const auto& info) { return std::to_string(info.param.cluster / 1024) + "KiB"; });

}  // namespace
}  // namespace tessaly
