// Raw images cut into pieces by `split`, as dd-based acquisitions and FTK's
// raw exports leave them: the first piece opens the whole disk, named in
// any of the usual ways; a piece missing from the middle is named.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "engine/device/container_format.h"
#include "engine/device/enumerate.h"
#include "engine/output/output_target.h"
#include "fixtures/test_support.h"
#include "fixtures/test_volume.h"
#include "platform/containers/split_raw_naming.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

TEST(SplitRawNaming, FirstPiecesAndTheNamesThatFollow) {
  struct Case {
    const char* name;
    bool first;
    const char* second;  // the name of the piece after it
    uint64_t lastIndex;  // of the highest piece the suffix's width holds
    const char* last;
  };
  const Case cases[] = {
      {"disk.001", true, "disk.002", 998, "disk.999"},
      {"disk.000", true, "disk.001", 999, "disk.999"},
      {"disk.img.00", true, "disk.img.01", 99, "disk.img.99"},
      {"disk.aa", true, "disk.ab", 26 * 26 - 1, "disk.zz"},
      {"DISK.AAA", true, "DISK.AAB", 26 * 26 * 26 - 1, "DISK.ZZZ"},
      {"disk.002", false, "", 0, ""},
      {"disk.ab", false, "", 0, ""},
      {"disk.a", false, "", 0, ""},        // one character: an extension, not a count
      {"disk.0000001", false, "", 0, ""},  // wider than any tool writes
      {"disk.aA", false, "", 0, ""},
      {".001", false, "", 0, ""},
      {"disk.img", false, "", 0, ""},
  };
  namespace c = platform::containers;
  for (const Case& t : cases) {
    c::SplitNaming naming;
    ASSERT_EQ(c::FirstSplitPiece(t.name, &naming), t.first) << t.name;
    if (!t.first) continue;
    EXPECT_EQ(c::SplitPieceName(naming, 0), t.name);
    EXPECT_EQ(c::SplitPieceName(naming, 1), t.second) << t.name;
    EXPECT_EQ(c::SplitPieceName(naming, t.lastIndex), t.last) << t.name;
    EXPECT_EQ(c::SplitPieceName(naming, t.lastIndex + 1), "") << t.name << " past its width";
    uint64_t index = 7;
    EXPECT_TRUE(c::SplitPieceIndex(naming, t.last, &index)) << t.name;
    EXPECT_EQ(index, t.lastIndex) << t.name;
    EXPECT_FALSE(c::SplitPieceIndex(naming, std::string(t.name) + "x", &index)) << t.name;
  }
}

class SplitRawImage : public ::testing::Test {
 protected:
  void SetUp() override {
    const test::TestDisk& disk = test::TestDiskOf(test::TestFs::Fat16);
    if (!disk.error.empty()) GTEST_SKIP() << disk.error;
    flat_ = disk.image;
    if (!test::HaveTool("split")) GTEST_SKIP() << "split missing (package coreutils)";
  }

  // The flat disk cut by `split` with `options` into pieces "disk.*" in a
  // folder of its own. Pieces of 3,000,000 bytes end inside sectors.
  std::string Split(const std::string& folder, const std::string& options) {
    fs::create_directories(dir_.File(folder));
    const std::string stem = dir_.File(folder) + "/disk.";
    EXPECT_EQ(test::Run("split -b 3000000 " + options + " '" + flat_ + "' '" + stem + "'"), 0);
    return stem;
  }

  test::TempDir dir_;
  std::string flat_;
};

TEST_F(SplitRawImage, FirstPieceOpensTheWholeDisk) {
  const std::vector<uint8_t> want = test::ReadFileBytes(flat_);
  DeviceList flatList;
  ASSERT_TRUE(OpenImageFile(flat_, flatList));
  struct Case {
    const char* folder;
    const char* options;
    const char* first;
    const char* third;
  };
  const Case cases[] = {
      {"from001", "-a 3 --numeric-suffixes=1", "001", "003"},
      {"from000", "-a 3 -d", "000", "002"},
      {"letters", "", "aa", "ac"},
  };
  for (const Case& c : cases) {
    const std::string stem = Split(c.folder, c.options);
    DeviceList list;
    std::string why;
    ASSERT_TRUE(OpenImageFile(stem + c.first, list, &why)) << c.folder << ": " << why;
    DeviceInfo& device = list.back();
    EXPECT_EQ(device.container.format, ContainerSplitRaw) << c.folder;
    EXPECT_EQ(device.sizeBytes, want.size()) << c.folder;
    ASSERT_EQ(device.partitions.size(), flatList.back().partitions.size()) << c.folder;
    EXPECT_EQ(device.partitions.front().fsName, flatList.back().partitions.front().fsName) << c.folder;
    // Every piece is the device: no output may land on any of them.
    const std::vector<std::string> sources = SourcePaths(device);
    EXPECT_EQ(sources.size(), (want.size() + 2999999) / 3000000) << c.folder;
    EXPECT_NE(std::find(sources.begin(), sources.end(), stem + c.third), sources.end()) << c.folder;

    DeviceHandle h{&device};
    ASSERT_TRUE(OpenDevice(h));
    constexpr uint32_t kPiece = 2u << 20;
    std::vector<uint8_t> got(kPiece);
    for (uint64_t at = 0; at < want.size(); at += kPiece) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kPiece, want.size() - at));
      ASSERT_EQ(ReadDevice(h, got.data(), n, at), n) << c.folder << " at " << at;
      ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, want.begin() + at)) << c.folder << " at " << at;
    }
    // One sector across the end of the first piece; across the disk's end.
    ASSERT_EQ(ReadDevice(h, got.data(), 512, 3000000 - 100), 512u);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 512, want.begin() + 3000000 - 100)) << c.folder;
    EXPECT_EQ(ReadDevice(h, got.data(), 4096, want.size() - 512), 512u) << c.folder;
    CloseDevice(h);
  }
}

TEST_F(SplitRawImage, AMissingPieceIsNamedAndALaterPieceIsNoDisk) {
  const std::string stem = Split("gap", "-a 3 --numeric-suffixes=1");
  // A later piece opened alone is a flat image of its own bytes.
  DeviceList later;
  ASSERT_TRUE(OpenImageFile(stem + "002", later));
  EXPECT_EQ(later.back().container.format, ContainerFlat);
  EXPECT_EQ(later.back().sizeBytes, 3000000u);

  fs::remove(stem + "003");
  DeviceList list;
  std::string why;
  EXPECT_FALSE(OpenImageFile(stem + "001", list, &why));
  EXPECT_NE(why.find("split raw image piece missing: disk.003"), std::string::npos) << why;
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace tessaly
