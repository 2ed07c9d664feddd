// NTFS file data as Windows lays it out, on volumes made by the record
// builder: compressed units (stored raw, compressed in fragments, damaged,
// cut short, absurdly large), data past the valid length, and sizes taken
// from the data attribute rather than a stale $FILE_NAME.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/device/device_log.h"
#include "engine/fs/ntfs_reader.h"
#include "engine/output/data_sink.h"
#include "engine/output/read_file_data.h"
#include "engine/output/save_node.h"
#include "fixtures/lznt1_compressor.h"
#include "fixtures/ntfs_record_builder.h"
#include "fixtures/save_fixture.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

using Bytes = std::vector<uint8_t>;
using test::MftRecordBuilder;
using test::SyntheticNtfs;
// With the 4096-byte clusters that the tests count in, a unit is 65536 bytes.
constexpr uint64_t kUnit = 16 * SyntheticNtfs::kCluster;  // compression unit of 2^4 clusters

// A run list from (cluster count, first cluster) pairs; cluster 0 marks a
// run without clusters.
Bytes Runs(const std::vector<std::pair<uint64_t, int64_t>>& runs) {
  Bytes out;
  // Each run stores its first cluster as a signed distance from the previous run that has
  // clusters. Runs without clusters leave this value alone.
  int64_t previous = 0;
  for (auto [length, lcn] : runs) {
    Bytes l, o;
    // The length is written low byte first in as few bytes as it needs; the test for an empty
    // vector gives a length of 0 its one byte.
    for (uint64_t v = length; v != 0 || l.empty(); v >>= 8) l.push_back(static_cast<uint8_t>(v));
    if (lcn != 0) {
      int64_t delta = lcn - previous;
      // Bytes are added until the rest is only the sign of the last byte. A distance of 200 gives
      // C8, whose top bit would read as negative, so a 00 follows; 100 fits in the single byte 64,
      // and -100 in 9C.
      do {
        o.push_back(static_cast<uint8_t>(delta));
        delta >>= 8;
      } while (!((delta == 0 && !(o.back() & 0x80)) || (delta == -1 && (o.back() & 0x80))));
      previous = lcn;
    }
    // The header holds the size of the distance in its high half and the size of the length in its
    // low half. The pair {1, 200} becomes 21 01 C8 00; a run without clusters has a high half of 0
    // and no distance bytes.
    out.push_back(static_cast<uint8_t>(o.size() << 4 | l.size()));
    out.insert(out.end(), l.begin(), l.end());
    out.insert(out.end(), o.begin(), o.end());
  }
  return out;
}

// The running number keeps the lines from being identical while they still compress well. The text
// is cut at exactly the size asked for, so a shorter text is the beginning of a longer one.
Bytes Text(size_t size) {
  std::string s;
  for (int i = 0; s.size() < size; ++i) s += "record " + std::to_string(i) + " of a log that compresses\n";
  return Bytes(s.begin(), s.begin() + size);
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The file is placed in record 5, the root. The size in $FILE_NAME is passed apart from the
// layout, so a test can make the two disagree. The layout gives the data size, the valid length,
// the attribute flags (1 means compressed) and the compression unit as a power of two clusters.
std::vector<uint8_t> DataFile(uint32_t number, const std::u16string& name, uint64_t fileNameSize, const Bytes& runs,
                              const MftRecordBuilder::DataLayout& layout) {
  return MftRecordBuilder(number, 1)
      .StandardInformation(10, 20, 30)
      .FileName(5, name, 1, fileNameSize)
      .NonResidentData(runs, layout)
      .Finish();
}

class SaveNtfsLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CancelRequested = 0;
    // Record 5 is the root directory of an NTFS volume and names itself as its parent.
    volume_.records[5] = MftRecordBuilder(5, 3).StandardInformation(1, 1, 1).FileName(5, u".", 1).Finish();
  }
  void TearDown() override { CancelRequested = 0; }

  // Writes the volume, mounts it and saves its root.
  void SaveAll() {
    // The volume is written out here, so a test has to fill its records and clusters before
    // calling this.
    ASSERT_TRUE(volume_.Write(dir_.File("ntfs.img")));
    device_ = test::ImageDevice(dir_.File("ntfs.img"));
    partition_ = volume_.Partition();
    context_.device = &device_;
    context_.partition = &partition_;
    context_.logWindow = &log_;
    ASSERT_EQ(MountNtfs(context_), MountStatus::Done);
    ASSERT_TRUE(SaveNode(context_, *context_.recordTree.Root(), dir_.File("out"), 0, 0, report_));
  }
  // Looks only at the root's direct children and returns null when the name is missing.
  const RecordNode* Node(const std::string& name) {
    for (const RecordNode* c : context_.recordTree.Root()->children)
      if (WideToUtf8(c->name) == name) return c;
    return nullptr;
  }
  Bytes Saved(const std::string& name) { return test::ReadFileBytes(dir_.File("out/Root/" + name)); }
  const SaveItem* Item(const std::string& name) {
    // Matches the end of the path, so no name in a test may be the ending of another. The length
    // check comes first because the subtraction would wrap on a shorter path.
    for (const SaveItem& item : report_.items)
      if (item.path.size() >= name.size() && item.path.compare(item.path.size() - name.size(), name.size(), name) == 0)
        return &item;
    return nullptr;
  }
  // Builds the expected log line; the offset counts from the start of the device, not of the
  // volume.
  std::string ReadLine(uint64_t offset) {
    return "读取设备失败: " + DeviceLogName(&device_) + "," + std::to_string(offset);
  }
  uint64_t ClusterOffset(uint64_t cluster) { return SyntheticNtfs::kStart + cluster * SyntheticNtfs::kCluster; }

  test::TempDir dir_;
  SyntheticNtfs volume_;
  DeviceInfo device_;
  PartitionInfo partition_;
  MountContext context_;
  test::RecordingSink log_;
  SaveReport report_;
};

TEST_F(SaveNtfsLayoutTest, CompressedUnitsAreExpandedWhateverTheirLayout) {
  // Unit 0: text compressed, its stored clusters split over two fragments;
  // unit 1: stored raw (all 16 clusters); unit 2: no clusters (zeros);
  // unit 3: the file's tail, compressed.
  const Bytes text = Text(kUnit), random = test::PatternBytes(kUnit, 3), tail = Text(7000);
  const Bytes packed = test::Lznt1Compress(text.data(), text.size());
  const uint64_t packedClusters = (packed.size() + 4095) / 4096;
  // Two clusters are the least that can be split into fragments. A unit with all 16 clusters
  // stored counts as raw, so the packed text must take fewer.
  ASSERT_GE(packedClusters, 2u);
  ASSERT_LT(packedClusters, 16u);
  volume_.clusters[200] = Bytes(packed.begin(), packed.begin() + 4096);
  volume_.clusters[300] = Bytes(packed.begin() + 4096, packed.end());
  volume_.clusters[400] = random;
  // The run list gives the tail one cluster, so its packed form has to fit in 4096 bytes.
  volume_.clusters[450] = test::Lznt1Compress(tail.data(), tail.size());
  const Bytes content = Cat(Cat(Cat(text, random), Bytes(kUnit, 0)), tail);
  // The runs of each unit add up to 16 clusters. Unit 0 has 1 and packedClusters - 1 stored ones,
  // and the empty run fills the rest; the empty run is what marks the unit as compressed.
  const Bytes runs = Runs({{1, 200}, {packedClusters - 1, 300}, {16 - packedClusters, 0}, {16, 400}, {16, 0},
                           {1, 450}, {15, 0}});
  volume_.records[20] =
      DataFile(20, u"packed.bin", 0, runs, {content.size(), content.size(), 0x0001, 4});
  SaveAll();

  EXPECT_EQ(Saved("packed.bin"), content);
  EXPECT_EQ(Node("packed.bin")->size, content.size());
  std::vector<uint8_t> viewed;
  ASSERT_TRUE(ReadFileData(context_, *Node("packed.bin"), &viewed));
  EXPECT_EQ(viewed, content) << "the viewers see the expanded bytes";
  EXPECT_TRUE(log_.Lines(LogError).empty());
  EXPECT_EQ(report_.filesFailed, 0u);
}

TEST_F(SaveNtfsLayoutTest, DamagedCompressedDataGivesReadLinesAndZerosOnly) {
  const Bytes text = Text(kUnit);
  const Bytes good = test::Lznt1Compress(text.data(), text.size());
  const uint64_t goodClusters = (good.size() + 4095) / 4096;
  // A chunk whose length reaches past the unit's stored bytes, then a sound unit.
  Bytes bad(4096, 'x');
  // The two bytes form the chunk header BFFF, low byte first. Its low 12 bits hold the chunk's
  // length less 3, so it announces 4098 bytes where the unit stores only 4096.
  bad[0] = 0xFF, bad[1] = 0xBF;
  volume_.clusters[500] = bad;
  volume_.clusters[510] = good;
  volume_.records[20] = DataFile(20, u"badchunk.bin", 0,
                                 Runs({{1, 500}, {15, 0}, {goodClusters, 510}, {16 - goodClusters, 0}}),
                                 {2 * kUnit, 2 * kUnit, 0x0001, 4});
  // A run list that ends inside its only unit: the clusters listed are
  // still the unit's stored form.
  volume_.clusters[600] = good;
  volume_.records[21] =
      DataFile(21, u"cutshort.bin", 0, Runs({{goodClusters, 600}}), {text.size(), text.size(), 0x0001, 4});
  // A unit of 2^30 clusters cannot be held: nothing is read.
  volume_.records[22] =
      DataFile(22, u"hugeunit.bin", 0, Runs({{16, 700}}), {text.size(), text.size(), 0x0001, 30});
  SaveAll();

  // The damaged unit becomes 65536 zeros and the next one is still expanded at its own place.
  EXPECT_EQ(Saved("badchunk.bin"), Cat(Bytes(kUnit, 0), text));
  EXPECT_EQ(Saved("cutshort.bin"), text);
  EXPECT_EQ(Saved("hugeunit.bin"), Bytes(text.size(), 0));
  EXPECT_TRUE(log_.Logged(ReadLine(ClusterOffset(500))));
  // No cluster of this file is read, so the line carries the offset of its MFT record instead.
  EXPECT_TRUE(log_.Logged(ReadLine(Node("hugeunit.bin")->recordOffset)));
  // Exactly two lines: the run list that ends early is no error.
  EXPECT_EQ(log_.Lines(LogError).size(), 2u);
  ASSERT_TRUE(Item("badchunk.bin") && Item("cutshort.bin") && Item("hugeunit.bin"));
  // The file is written at full length, yet its item says that part of the data was lost.
  EXPECT_EQ(Item("badchunk.bin")->outcome, SaveOutcome::Failed);
  EXPECT_EQ(Item("cutshort.bin")->outcome, SaveOutcome::Saved);
  EXPECT_EQ(Item("hugeunit.bin")->outcome, SaveOutcome::Failed);
}

TEST_F(SaveNtfsLayoutTest, BytesPastTheValidLengthAreZeros) {
  const Bytes old = test::PatternBytes(4 * 4096, 9);  // what the clusters held before
  volume_.clusters[100] = old;
  volume_.clusters[110] = old;
  // No run points here; the plain text is kept only as the source of the packed form and of the
  // expected bytes.
  volume_.clusters[120] = Text(kUnit);
  const Bytes packed = test::Lznt1Compress(volume_.clusters[120].data(), kUnit);
  volume_.clusters[140] = packed;
  const uint64_t packedClusters = (packed.size() + 4095) / 4096;
  // The first two layout numbers are the data size and the valid length. With 16384 and 5000, the
  // first 5000 bytes come from the clusters and 11384 are zeros. A valid length of 99999 above a
  // size of 8000 adds nothing: the size still ends the file. The limit counts expanded bytes in
  // the packed case, leaving 35536 zeros after 30000.
  const struct {
    std::u16string name;
    Bytes runs;
    MftRecordBuilder::DataLayout layout;
    Bytes want;
  } cases[] = {
      {u"prealloc.bin", Runs({{4, 100}}), {16384, 5000, 0, 0}, Cat(Bytes(old.begin(), old.begin() + 5000), Bytes(11384, 0))},
      {u"nothingwritten.bin", Runs({{4, 110}}), {16384, 0, 0, 0}, Bytes(16384, 0)},
      {u"initabove.bin", Runs({{4, 100}}), {8000, 99999, 0, 0}, Bytes(old.begin(), old.begin() + 8000)},
      {u"packedprealloc.bin", Runs({{packedClusters, 140}, {16 - packedClusters, 0}}), {kUnit, 30000, 1, 4},
       Cat(Bytes(volume_.clusters[120].begin(), volume_.clusters[120].begin() + 30000), Bytes(kUnit - 30000, 0))},
  };
  uint32_t number = 20;
  for (const auto& c : cases) volume_.records[number] = DataFile(number, c.name, 0, c.runs, c.layout), ++number;
  SaveAll();
  for (const auto& c : cases) {
    const std::string name = WideToUtf8(c.name);
    EXPECT_EQ(Saved(name), c.want) << name;
    const RecordNode* node = Node(name);
    ASSERT_NE(node, nullptr) << name;
    std::vector<uint8_t> viewed;
    ASSERT_TRUE(ReadFileData(context_, *node, &viewed));
    EXPECT_EQ(viewed, c.want) << name << " viewed";
  }
  EXPECT_EQ(report_.filesFailed, 0u);
  EXPECT_TRUE(log_.Lines(LogError).empty());
}

TEST_F(SaveNtfsLayoutTest, SizeComesFromTheDataAttributeNotAStaleFileName) {
  // $FILE_NAME still says 11 bytes, the resident data holds 6.
  volume_.records[20] = MftRecordBuilder(20, 1)
                            .StandardInformation(10, 20, 30)
                            .FileName(5, u"short.txt", 1, 11)
                            .ResidentData({'a', 'b', 'c', 'd', 'e', '\n'})
                            .Finish();
  // Non-resident data smaller than a stale $FILE_NAME size.
  volume_.clusters[100] = test::PatternBytes(4096, 4);
  // The file ends inside its only cluster, so the 1096 bytes after the end must not be saved
  // either.
  volume_.records[21] = DataFile(21, u"shrunk.bin", 9000, Runs({{1, 100}}), {3000, 3000, 0, 0});
  // A record whose data attribute is lost keeps its $FILE_NAME size.
  volume_.records[22] =
      MftRecordBuilder(22, 1).StandardInformation(10, 20, 30).FileName(5, u"noattr.bin", 1, 777).Finish();
  SaveAll();
  EXPECT_EQ(Node("short.txt")->size, 6u);
  EXPECT_EQ(Saved("short.txt"), Bytes({'a', 'b', 'c', 'd', 'e', '\n'}));
  EXPECT_EQ(Node("shrunk.bin")->size, 3000u);
  EXPECT_EQ(Saved("shrunk.bin"), Bytes(volume_.clusters[100].begin(), volume_.clusters[100].begin() + 3000));
  EXPECT_EQ(Node("noattr.bin")->size, 777u);
}

}  // namespace
}  // namespace tessaly
