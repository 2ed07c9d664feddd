// Real files made by real tools (tests/fixtures/make_carve_samples.py), laid
// one after another among random bytes, are carved at their real size and
// saved byte-exact; cut off by the device end, each keeps the rule for
// files without a size (up to the next hit or the end of the range). The
// extended set finds the files the table misses, and nothing in random bytes.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/device/file_types.h"
#include "engine/fs/mount.h"
#include "engine/output/save_node.h"
#include "engine/scan/carve.h"
#include "fixtures/save_fixture.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

struct Sample {
  std::string name;
  std::string type;   // as the extended set finds it
  std::string table;  // as the signature table alone finds it; "-": not at all
  bool extended = false;
  std::vector<uint8_t> bytes;
};

// Makes the samples once for all tests of this file.
const std::vector<Sample>& Samples() {
  static test::TempDir* dir = new test::TempDir;
  static std::vector<Sample> samples = [] {
    std::vector<Sample> list;
    std::string manifest;
    if (test::Run("python3 " TESSALY_SOURCE_DIR "/tests/fixtures/make_carve_samples.py '" + dir->path() + "'",
                  &manifest) != 0)
      return list;
    std::istringstream lines(manifest);
    Sample s;
    while (lines >> s.name >> s.type >> s.table) {
      s.extended = s.table != s.type;
      s.bytes = test::ReadFileBytes(dir->File(s.name));
      list.push_back(s);
    }
    return list;
  }();
  return samples;
}

constexpr uint32_t kSector = 512;

// The samples (all of them, or those the table finds) on sector starts among
// random bytes: each file's last sector filled up with random bytes and one
// to three random sectors after it. Returns the image; `placed` maps each
// file's offset to its sample.
std::vector<uint8_t> LayOut(bool withExtended, std::map<uint64_t, const Sample*>* placed) {
  std::vector<uint8_t> image = test::PatternBytes(2 * kSector, 7);
  uint32_t seed = 11;
  for (const Sample& s : Samples()) {
    if (s.extended && !withExtended) continue;
    (*placed)[image.size()] = &s;
    image.insert(image.end(), s.bytes.begin(), s.bytes.end());
    const size_t gap = (kSector - image.size() % kSector) % kSector + kSector * (1 + seed % 3);
    const std::vector<uint8_t> noise = test::PatternBytes(gap, seed++);
    image.insert(image.end(), noise.begin(), noise.end());
  }
  return image;
}

class CarveSizesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CancelRequested = 0;
    if (!test::HaveTool("python3") || !test::HaveTool("convert") || Samples().size() < 20)
      GTEST_SKIP() << "the sample files could not be made";
  }

  // Carves `image` for every type of the table (or, extended, every
  // carved type); the device's hits.
  const std::map<uint64_t, CarvedFileHit>& Carve(const std::vector<uint8_t>& image, bool extended = false) {
    EXPECT_TRUE(test::WriteFileBytes(dir_.File("disk.img"), image));
    device_ = test::ImageDevice(dir_.File("disk.img"));
    context_.device = &device_;
    context_.logWindow = &log_;
    const CarveStatus status =
        extended ? CarveFileTypes(context_, AllCarvedTypes(), true) : CarveFileTypes(context_, AllFileTypes());
    EXPECT_EQ(status, CarveStatus::Done);
    return device_.carvedFiles;
  }

  // Mounts the carved tree and saves it; the saved bytes by hit offset.
  std::map<uint64_t, std::vector<uint8_t>> SaveAll() {
    MountContext context;
    context.device = &device_;
    context.partition = &device_.partitions.back();
    context.logWindow = &log_;
    EXPECT_EQ(MountPartition(context), MountStatus::Done);
    std::map<uint64_t, std::string> savedAs;
    SaveReport report;
    for (const CarvedNode* folder : context.carvedTree.root->children) {
      EXPECT_TRUE(SaveNode(context, *folder, dir_.File("out"), 0, 0, report));
      for (const CarvedNode* file : folder->children)
        savedAs[file->offset] = WideToUtf8(folder->name) + "/" + WideToUtf8(file->name);
    }
    const auto saved = test::SavedFiles(dir_.File("out"));
    std::map<uint64_t, std::vector<uint8_t>> byOffset;
    for (const auto& [offset, name] : savedAs)
      if (saved.count(name)) byOffset[offset] = saved.at(name);
    return byOffset;
  }

  test::TempDir dir_;
  DeviceInfo device_;
  ScanContext context_;
  test::MessageRecorder log_;
};

TEST_F(CarveSizesTest, FilesAmongRandomBytesAreCarvedAtTheirSizeAndSavedByteExact) {
  for (const bool extended : {false, true}) {
    SCOPED_TRACE(extended ? "extended set" : "table");
    std::map<uint64_t, const Sample*> placed;
    const auto& hits = Carve(LayOut(extended, &placed), extended);
    for (const auto& [offset, sample] : placed) {
      SCOPED_TRACE(sample->name);
      auto it = hits.find(offset);
      ASSERT_NE(it, hits.end());
      EXPECT_STREQ(CarvedTypeName(it->second.type), sample->type.c_str());
      EXPECT_EQ(it->second.size, sample->bytes.size());
    }
    const auto saved = SaveAll();
    for (const auto& [offset, sample] : placed) {
      SCOPED_TRACE(sample->name);
      ASSERT_TRUE(saved.count(offset));
      EXPECT_TRUE(saved.at(offset) == sample->bytes);
    }
  }
}

TEST_F(CarveSizesTest, TheTableAloneRejectsWhatOnlyTheExtendedSetFinds) {
  std::map<uint64_t, const Sample*> placed;
  const auto& hits = Carve(LayOut(true, &placed));
  for (const auto& [offset, sample] : placed) {
    SCOPED_TRACE(sample->name);
    auto it = hits.find(offset);
    if (sample->table == "-")
      EXPECT_EQ(it, hits.end());
    else if (it == hits.end())
      ADD_FAILURE() << "not found";
    else
      EXPECT_STREQ(CarvedTypeName(it->second.type), sample->table.c_str());
  }
}

TEST_F(CarveSizesTest, RandomBytesGiveNoHitsWithTheExtendedSet) {
  EXPECT_TRUE(Carve(test::PatternBytes(4 * 1024 * 1024, 3), true).empty());
}

TEST_F(CarveSizesTest, FilesCutOffByTheDeviceEndRunToTheEndOfTheRange) {
  for (const Sample& s : Samples()) {
    if (s.extended) continue;  // the extended set needs the structure to hold
    SCOPED_TRACE(s.name);
    // Two thirds of the file, after one sector of zeros; nothing follows.
    std::vector<uint8_t> image(kSector, 0);
    image.insert(image.end(), s.bytes.begin(), s.bytes.begin() + static_cast<long>(s.bytes.size() * 2 / 3));
    ASSERT_TRUE(Carve(image).count(kSector));
    MountContext context;
    context.device = &device_;
    context.partition = &device_.partitions.back();
    ASSERT_EQ(MountPartition(context), MountStatus::Done);
    ASSERT_EQ(context.carvedTree.root->children.size(), 1u);
    const CarvedNode& file = *context.carvedTree.root->children[0]->children.at(0);
    EXPECT_EQ(file.offset + file.size, image.size());
  }
}

}  // namespace
}  // namespace tessaly
