// Saving FAT files whose chains rise, turn back, loop or run past the size:
// a rising chain is planned as runs of adjacent clusters, every other chain
// through the full walk, and both give the same clusters and saved bytes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/fs/fat_reader.h"
#include "engine/output/save_node.h"
#include "fixtures/fat_image_builder.h"
#include "fixtures/recording_sink.h"
#include "fixtures/save_fixture.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

using test::FatImageBuilder;
using test::ShortEntry;

constexpr uint32_t kCluster = 512;

struct ChainCase {
  const char* name11;  // short name, base padded to 8
  const char* saved;   // as saved
  std::vector<uint32_t> chain;
  uint32_t size;
  bool rising;                    // planned as runs
  std::vector<uint32_t> data;     // clusters whose bytes the saved file holds, in order
};

const std::vector<ChainCase>& Cases() {
  static const std::vector<ChainCase> cases = {
      {"RISE    BIN", "RISE.BIN", {10, 11, 12, 20, 21}, 5 * kCluster - 100, true, {10, 11, 12, 20, 21}},
      {"BACK    BIN", "BACK.BIN", {30, 31, 25, 26}, 4 * kCluster, false, {30, 31, 25, 26}},
      // Loops after two clusters: too short for the size, read from the first cluster on.
      {"LOOP    BIN", "LOOP.BIN", {40, 41, 40}, 4 * kCluster, false, {40, 41, 42, 43}},
      // Longer than the size needs: only the needed clusters are taken.
      {"CUT     BIN", "CUT.BIN", {45, 46, 50, 51}, 2 * kCluster - 1, true, {45, 46}},
  };
  return cases;
}

class SaveFatChainOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FatImageBuilder image(false, 64, kCluster);
    std::vector<test::Entry> entries;
    for (const ChainCase& c : Cases()) {
      entries.push_back(ShortEntry(c.name11, 0x20, c.chain.front(), c.size));
      if (c.chain.back() == c.chain.front()) {
        image.Chain(std::vector<uint32_t>(c.chain.begin(), c.chain.end() - 1));
        image.SetFat(c.chain[c.chain.size() - 2], c.chain.back());
      } else {
        image.Chain(c.chain);
      }
    }
    image.Directory({2}, entries);
    // Every data cluster its own bytes, so a wrong cluster or order shows.
    for (uint32_t cluster = 10; cluster < 60; ++cluster) {
      std::vector<uint8_t>& bytes = image.ClusterBytes(cluster);
      bytes = test::PatternBytes(kCluster, cluster);
    }
    image_ = std::make_unique<FatImageBuilder>(image);
    const std::string path = dir_.File("fat.img");
    ASSERT_TRUE(image.Save(path));
    device_ = test::ImageDevice(path);
    partition_ = image.Partition(path);
    context_.device = &device_;
    context_.partition = &partition_;
    context_.logWindow = &log_;
    context_.saveProgressWindow = &progress_;
    ASSERT_EQ(MountFat32(context_), MountStatus::Done);
    CancelRequested = 0;
  }

  std::vector<uint8_t> Expected(const ChainCase& c) {
    std::vector<uint8_t> bytes;
    for (uint32_t cluster : c.data) {
      const std::vector<uint8_t>& part = image_->ClusterBytes(cluster);
      bytes.insert(bytes.end(), part.begin(), part.end());
    }
    bytes.resize(c.size);
    return bytes;
  }

  test::TempDir dir_;
  std::unique_ptr<FatImageBuilder> image_;
  DeviceInfo device_;
  PartitionInfo partition_;
  MountContext context_;
  test::RecordingSink log_, progress_;
};

TEST_F(SaveFatChainOrderTest, RunsOfARisingChainAreTheClustersOfTheFullWalk) {
  DeviceHandle h{&device_};
  ASSERT_TRUE(OpenDevice(h));
  for (const ChainCase& c : Cases()) {
    SCOPED_TRACE(c.saved);
    const ClusterNode* node = context_.clusterTree.Find(c.chain.front());
    ASSERT_NE(node, nullptr);
    std::vector<ByteRange> runs;
    uint64_t clusters = 0;
    ASSERT_EQ(NodeRisingChainRuns(context_, h, *node, &runs, &clusters), c.rising);
    if (!c.rising) {
      EXPECT_TRUE(runs.empty());
      continue;
    }
    ClusterChain expanded;
    for (const ByteRange& run : runs)
      for (uint64_t at = run.pos; at < run.end(); at += kCluster) expanded.push_back(at);
    EXPECT_EQ(expanded, NodeClusterChain(context_, h, *node));
    EXPECT_EQ(clusters, expanded.size());
  }
  CloseDevice(h);
}

TEST_F(SaveFatChainOrderTest, EveryChainShapeIsSavedByteForByte) {
  SaveReport report;
  ASSERT_TRUE(SaveNode(context_, *context_.clusterTree.Root(), dir_.File("out"), SaveFollowChains, 0, report));
  for (const ChainCase& c : Cases()) {
    SCOPED_TRACE(c.saved);
    EXPECT_EQ(test::ReadFileBytes(dir_.File("out/Root/") + c.saved), Expected(c));
  }
  EXPECT_EQ(report.filesSaved, Cases().size());
  EXPECT_EQ(report.filesFailed, 0u);
}

}  // namespace
}  // namespace tessaly
