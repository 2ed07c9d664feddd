// Mounting synthetic NTFS volumes whose records are built byte by byte.
#include <gtest/gtest.h>

#include <string>

#include "engine/device/device_info.h"
#include "engine/fs/ntfs_reader.h"
#include "engine/text/text_convert.h"
#include "fixtures/ntfs_record_builder.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

using test::MftRecordBuilder;
using test::SyntheticNtfs;

// Gives null for a null folder, so a failed lookup passes through At and nested calls and is
// reported by the test's own assertion.
const RecordNode* Child(const RecordNode* dir, const std::string& name) {
  if (dir == nullptr) return nullptr;
  for (const RecordNode* c : dir->children)
    if (WideToUtf8(c->name) == name) return c;
  return nullptr;
}

// Follows "a/b/c" from a top folder.
const RecordNode* At(const RecordNode* top, const std::string& path) {
  const RecordNode* node = top;
  size_t from = 0;
  // The usual way out is the break after the last component. A path that ends in a slash leaves
  // `from` equal to the path's size and looks up an empty name once more.
  while (node != nullptr && from <= path.size()) {
    const size_t slash = path.find('/', from);
    node = Child(node, path.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  return node;
}

// Builds a complete record with one name and fixed times, of which 10 is the creation time. In
// `flags`, 1 marks a record in use and 2 a folder: 3 is a live folder, 1 a live file, 2 a deleted
// folder and 0 a deleted file.
std::vector<uint8_t> Named(uint32_t number, uint16_t flags, uint64_t parent, const std::u16string& name,
                           uint64_t size = 0) {
  return MftRecordBuilder(number, flags).StandardInformation(10, 20, 30).FileName(parent, name, 1, size).Finish();
}

// CancelRequested is global, so it is cleared before and after each test; otherwise the cancelling
// test would cut short the mounts of later ones. Device, partition and sinks are members because
// the context holds pointers to them.
class NtfsMountTest : public ::testing::Test {
 protected:
  void SetUp() override { CancelRequested = 0; }
  void TearDown() override { CancelRequested = 0; }

  // Writes the volume to an image, points the context at it and mounts. The partition comes
  // separately from the volume, so a test can describe it wrongly on purpose. A second call reuses
  // the same context, and it replaces `device_` whole, scan results included.
  MountStatus Mount(const SyntheticNtfs& volume, PartitionInfo partition) {
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(volume.Write(dir_.File("ntfs.img")));
    device_ = test::ImageDevice(dir_.File("ntfs.img"));
    partition_ = partition;
    context_.device = &device_;
    context_.partition = &partition_;
    context_.logWindow = &log_;
    context_.progressWindow = &progress_;
    return MountNtfs(context_);
  }
  const RecordNode* Root() { return context_.recordTree.Root(); }
  const RecordNode* Extra() { return context_.recordTree.ExtraFound(); }

  test::TempDir dir_;
  DeviceInfo device_;
  PartitionInfo partition_;
  MountContext context_;
  test::RecordingSink log_, progress_;
};

// A small tree with the usual cases in it.
SyntheticNtfs BasicVolume() {
  // Record 5 is the root folder. The other records each stand for one case, and the mount test
  // below counts them exactly, so a record added here changes its totals.
  SyntheticNtfs v;
  v.records[3] = Named(3, 1, 5, u"$LogFile");
  v.records[5] = Named(5, 3, 5, u".");
  // Record 12 is the lowest number that is listed in the root; $LogFile in record 3 is left out.
  v.records[12] = Named(12, 1, 5, u"twelve.txt", 12);
  v.records[20] = Named(20, 3, 5, u"docs");
  v.records[21] = Named(21, 1, 20, u"a.txt", 100);
  v.records[22] = Named(22, 0, 20, u"gone.txt", 7);
  // Its parent, record 21, is a file, so it cannot hang there and goes to "$Fold21".
  v.records[23] = Named(23, 1, 21, u"child-of-file.txt");
  v.records[24] = Named(24, 2, 40, u"lost-dir");
  v.records[25] = Named(25, 1, 20, u"torn.txt");
  // Offset 1022 begins the last two bytes of the record's second 512-byte sector, where NTFS keeps
  // the update sequence number. Changing it makes the check fail, and the record is dropped.
  v.records[25][1022] ^= 0x5A;  // bad fix-up inside the extent
  v.records[26] = Named(26, 1, 20, u"after-torn.txt", 3);
  // The header says record 0, but the record sits in slot 27. The child in record 28 names 27 as
  // its parent, so it is found only if the slot's number is used.
  v.records[27] = MftRecordBuilder(0, 3, 1024, true).FileName(5, u"old-layout", 1).Finish();
  v.records[28] = Named(28, 1, 27, u"in-old.txt");
  // Names the same missing parent as record 24, so both must end up in one "$Fold40".
  v.records[29] = Named(29, 0, 40, u"lost-file.bin", 9);
  return v;
}

TEST_F(NtfsMountTest, BuildsTheTreeFromEveryRecord) {
  ASSERT_EQ(Mount(BasicVolume(), BasicVolume().Partition()), MountStatus::Done);
  ASSERT_NE(Root(), nullptr);
  ASSERT_NE(Extra(), nullptr);
  EXPECT_EQ(Child(Root(), "$LogFile"), nullptr) << "metadata below record 12 in the root is left out";
  EXPECT_EQ(Child(Root(), "."), nullptr);
  ASSERT_NE(Child(Root(), "twelve.txt"), nullptr);
  const RecordNode* a = At(Root(), "docs/a.txt");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Kind(), File);
  EXPECT_EQ(a->size, 100u);
  EXPECT_EQ(a->createTime, 10u);
  // The MFT begins 4 clusters of 4096 bytes into the partition and record 21 lies 21 * 1024 bytes
  // further, 37888 bytes from the partition's start in all.
  EXPECT_EQ(a->recordOffset, SyntheticNtfs::kStart + 4 * 4096 + 21 * 1024);
  const RecordNode* gone = At(Root(), "docs/gone.txt");
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->Kind(), DeletedFile);
  EXPECT_EQ(At(Root(), "docs/torn.txt"), nullptr);
  EXPECT_NE(At(Root(), "docs/after-torn.txt"), nullptr) << "the record after a damaged one is found";
  EXPECT_NE(At(Root(), "old-layout/in-old.txt"), nullptr) << "NTFS 3.0 records are numbered by their slot";
  // A parent that is a file and a parent that is gone: "$Fold" folders.
  EXPECT_NE(At(Extra(), "$Fold21/child-of-file.txt"), nullptr);
  const RecordNode* fold40 = Child(Extra(), "$Fold40");
  ASSERT_NE(fold40, nullptr);
  EXPECT_EQ(fold40->children.size(), 2u) << "one folder holds every orphan of one missing parent";
  EXPECT_EQ(At(Extra(), "$Fold40/lost-dir")->Kind(), DeletedDirectory);
  EXPECT_EQ(context_.directoriesFound, 3u);  // docs, lost-dir, old-layout
  // Records 12, 21, 22, 23, 26, 28 and 29. Deleted files and orphans count; $LogFile and the torn
  // record do not.
  EXPECT_EQ(context_.filesFound, 7u);
  // The sum is 131. The two files missing from it, records 23 and 28, have size 0.
  EXPECT_EQ(context_.bytesInFiles, 12u + 100 + 7 + 3 + 9);
  ASSERT_EQ(progress_.ranges.size(), 1u);
  // One range is announced for the mount, and it is the number of records in the MFT.
  EXPECT_EQ(progress_.ranges[0], 64u);
  EXPECT_FALSE(progress_.positions.empty());
  EXPECT_TRUE(log_.logs.empty());
}

TEST_F(NtfsMountTest, FallsBackToTheMirrorWhenRecordZeroIsDestroyed) {
  SyntheticNtfs v = BasicVolume();
  // Filled with 0xEE the record has no valid signature, so the MFT's place must come from the copy
  // at the second table offset.
  v.records[0] = std::vector<uint8_t>(1024, 0xEE);
  ASSERT_EQ(Mount(v, v.Partition()), MountStatus::Done);
  EXPECT_NE(At(Root(), "docs/a.txt"), nullptr);

  PartitionInfo noMirror = v.Partition();
  noMirror.secondTableOffset = kTableOffsetUnset;
  // With neither record 0 nor a mirror there is nothing to start from. The context still holds the
  // tree of the mount above, and the checks below make sure it is gone.
  EXPECT_EQ(Mount(v, noMirror), MountStatus::NoTree);
  EXPECT_EQ(context_.recordTree.Size(), 0u);
  EXPECT_EQ(Root(), nullptr);
}

TEST_F(NtfsMountTest, RebuiltPartitionUsesTheScansMftRuns) {
  SyntheticNtfs v = BasicVolume();
  v.records[0] = std::vector<uint8_t>(1024, 0);  // the scan path never reads record 0
  PartitionInfo p = v.Partition(OriginBootSector);
  const uint64_t mft = p.firstTableOffset;
  // Only the first run qualifies: wrong record size, off the record grid,
  // and outside the partition are all left alone.
  device_.scanResult.mftRuns[mft] = MftRun{0, 1024, 64 * 1024, 4096, 0};
  // Its record size is 4096, while the partition's is 1024.
  device_.scanResult.mftRuns[mft + 200 * 1024] = MftRun{200, 4096, 8192, 0, 0};
  // Starts 512 bytes past a multiple of 1024 counted from the table, so its records would not line
  // up with the MFT's.
  device_.scanResult.mftRuns[mft + 300 * 1024 + 512] = MftRun{300, 1024, 2048, 0, 0};
  // Starts at the first byte after the partition.
  device_.scanResult.mftRuns[p.startOffset + p.sizeBytes] = MftRun{0, 1024, 4096, 0, 0};
  ASSERT_TRUE(v.Write(dir_.File("ntfs.img")));
  DeviceInfo device = test::ImageDevice(dir_.File("ntfs.img"));
  // The scan result has to be carried over by hand, because a fresh image device has none. For the
  // same reason this test does not go through Mount, which would replace the device after the runs
  // were entered.
  device.scanResult = device_.scanResult;
  context_.device = &device;
  context_.partition = &p;
  context_.progressWindow = &progress_;
  ASSERT_EQ(MountNtfs(context_), MountStatus::Done);
  EXPECT_NE(At(Root(), "docs/after-torn.txt"), nullptr);
  ASSERT_EQ(context_.mftExtents.size(), 1u);
  EXPECT_EQ(context_.mftExtents.begin()->first, mft);
  // The one accepted run is 64 KiB long, which makes 64 records of 1024 bytes.
  EXPECT_EQ(progress_.ranges.back(), 64u);
}

// A record size of 512 is refused outright when the MFT is located through the partition's table
// offsets. In a rebuilt partition the scan's run is accepted by its size, but no file comes out of
// it and the mount still ends as done.
TEST_F(NtfsMountTest, RecordSizeBelow1024) {
  SyntheticNtfs v = BasicVolume();
  PartitionInfo table = v.Partition();
  table.recordSize = 512;
  EXPECT_EQ(Mount(v, table), MountStatus::NoTree);

  PartitionInfo rebuilt = v.Partition(OriginNoBootSector);
  rebuilt.recordSize = 512;
  device_.scanResult.mftRuns[rebuilt.firstTableOffset] = MftRun{0, 512, 64 * 1024, 0, 0};
  partition_ = rebuilt;
  context_.partition = &partition_;
  ASSERT_EQ(MountNtfs(context_), MountStatus::Done);
  ASSERT_NE(Root(), nullptr);
  EXPECT_TRUE(Root()->children.empty());
  EXPECT_TRUE(Extra()->children.empty());
  // The two nodes are the root and the folder for extra finds, which exist even when no record
  // yields a file.
  EXPECT_EQ(context_.recordTree.Size(), 2u);
}

// List entries give attribute type, first VCN and record number; 0x10 is the standard information,
// 0x30 the name and 0x80 the data. In a run such as {0x11, 0x02, 0x40}, 0x11 says one length byte
// and one offset byte follow: 2 clusters from cluster 0x40.
TEST_F(NtfsMountTest, AttributeListJoinsPiecesInVcnOrder) {
  SyntheticNtfs v;
  // Base record 30 holds the name and the piece from VCN 4; extension 31
  // holds VCN 0-1 and extension 32 VCN 2-3, listed out of order.
  v.records[30] = MftRecordBuilder(30, 1)
                      .StandardInformation(1, 2, 3)
                      .AttributeList({{0x10, 0, 30}, {0x30, 0, 30}, {0x80, 4, 30}, {0x80, 2, 32}, {0x80, 0, 31}})
                      .FileName(5, u"fragmented.bin", 1, 0)
                      .NonResidentData({0x11, 0x01, 0x60}, 4, 0)
                      .Finish();
  // The piece that starts at VCN 0 carries the size of the whole file. The other pieces say 0,
  // which must not replace the 20000.
  v.records[31] = MftRecordBuilder(31, 1).BaseReference(30).NonResidentData({0x11, 0x02, 0x40}, 0, 20000).Finish();
  v.records[32] = MftRecordBuilder(32, 1).BaseReference(30).NonResidentData({0x11, 0x02, 0x50}, 2, 0).Finish();
  // Record 33 lists its name in an extension record (as ntfs-3g does); the
  // extension itself is not listed as a file of its own.
  v.records[33] = MftRecordBuilder(33, 1)
                      .StandardInformation(1, 2, 3)
                      .AttributeList({{0x30, 0, 34}, {0x80, 0, 33}})
                      .NonResidentData({0x11, 0x01, 0x70}, 0, 4096)
                      .Finish();
  // The only name of the file is here, yet the node must carry the base record's number, 33.
  v.records[34] = MftRecordBuilder(34, 1).BaseReference(33).FileName(5, u"name-elsewhere.bin", 0).Finish();
  ASSERT_EQ(Mount(v, v.Partition()), MountStatus::Done);
  const RecordNode* fragmented = Child(Root(), "fragmented.bin");
  ASSERT_NE(fragmented, nullptr);
  EXPECT_EQ(fragmented->size, 20000u);
  const RecordNode* elsewhere = Child(Root(), "name-elsewhere.bin");
  ASSERT_NE(elsewhere, nullptr);
  EXPECT_EQ(elsewhere->recordNumber, 33u);
  EXPECT_EQ(Root()->children.size(), 2u);

  // The same parse that saving uses yields the joined runs.
  DeviceHandle handle;
  handle.device = &device_;
  ASSERT_TRUE(OpenDevice(handle));
  MftRecordInfo info;
  ASSERT_TRUE(ReadMftRecordInfo(context_, handle, fragmented->recordOffset, 30, info));
  CloseDevice(handle);
  // Sorted by VCN the pieces are 0-1 at 0x40, 2-3 at 0x50 and 4 at 0x60, although the list names
  // them in the reverse order.
  ASSERT_EQ(info.runs.size(), 3u);
  EXPECT_EQ(info.runs[0].start, 0x40u);
  EXPECT_EQ(info.runs[1].start, 0x50u);
  EXPECT_EQ(info.runs[2].start, 0x60u);
  EXPECT_TRUE(info.hasAttributeList);
  // Records 31 and 32. The list also names base record 30 three times, which does not make it an
  // extension.
  EXPECT_EQ(info.extensionRecords.size(), 2u);
}

// Counts over all nodes of the tree, orphans included, so an extension record listed anywhere is
// noticed.
size_t NodesOfRecord(const MountContext& context, uint32_t number) {
  size_t n = 0;
  for (const auto& entry : context.recordTree.Nodes()) n += entry.second.recordNumber == number;
  return n;
}

// Each file has a damaged or misleading attribute list and must still be listed with what its own
// record holds. The walk has to end in spite of loops and zero lengths, and a list that points at
// the wrong place is logged as a warning.
TEST_F(NtfsMountTest, HostileAttributeListsAreLoggedAndKeepWhatCanBeRead) {
  using Entry = MftRecordBuilder::ListEntry;
  SyntheticNtfs v;
  v.records[40] = MftRecordBuilder(40, 1)
                      .AttributeList({{0x80, 0, 40}, {0x80, 0, 40}})  // names itself
                      .FileName(5, u"self.bin", 1, ~uint64_t{0})
                      .Finish();
  // Names record 42 three times, and that record's own list points back to 41. Following either
  // blindly would repeat the piece or never end.
  v.records[41] = MftRecordBuilder(41, 1)
                      .AttributeList({{0x80, 0, 42}, {0x80, 0, 42}, {0x80, 0, 42}})
                      .FileName(5, u"cycle-a.bin", 1)
                      .Finish();
  // The run's header 0x18 announces eight length bytes, here 2^63 - 1 clusters, so arithmetic on
  // the length must not overflow.
  v.records[42] = MftRecordBuilder(42, 1)
                      .BaseReference(41)
                      .AttributeList({{0x80, 0, 41}})  // and back again
                      .NonResidentData({0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 0, 1ull << 62)
                      .Finish();
  // The first number does not fit into 32 bits and the second is past the last record. Both count
  // in the message, which speaks of 2 records.
  v.records[43] = MftRecordBuilder(43, 1)
                      .AttributeList({{0x80, 0, 0xFFFFFFFFFFull}, {0x80, 0, 5000}})  // beyond every extent
                      .FileName(5, u"beyond.bin", 1)
                      .Finish();
  // The fourth value overrides the entry's length. Advancing by a length of 0 would read the same
  // entry forever.
  v.records[44] = MftRecordBuilder(44, 1)
                      .AttributeList({{0x80, 0, 45, 0}, {0x80, 0, 45, 3}})  // zero and tiny entry lengths
                      .FileName(5, u"short-entries.bin", 1)
                      .Finish();
  // Non-resident lists: one claiming far more bytes than the partition
  // holds (its entries are still read, so the name in record 46 is found),
  // one whose clusters lie past the partition's end.
  v.clusters[40] = MftRecordBuilder::ListBytes({Entry{0x30, 0, 46}, Entry{0x80, 0, 45}});
  // The list is said to be 2^60 bytes long but has a single cluster, number 40, which holds the
  // two entries set above.
  v.records[45] = MftRecordBuilder(45, 1).StandardInformation(7, 8, 9).NonResidentAttributeList({0x11, 1, 40}, 1ull << 60).Finish();
  v.records[46] = MftRecordBuilder(46, 1).BaseReference(45).FileName(5, u"huge-list.bin", 1, 77).Finish();
  v.records[47] = MftRecordBuilder(47, 1)
                      .NonResidentAttributeList({0x21, 1, 0x00, 0x10}, 64)  // cluster 4096, 16 MiB in
                      .FileName(5, u"list-outside.bin", 1)
                      .Finish();
  // A list naming another file's base record.
  v.records[48] = MftRecordBuilder(48, 1).AttributeList({{0x30, 0, 40}}).FileName(5, u"foreign.bin", 1).Finish();
  ASSERT_EQ(Mount(v, v.Partition()), MountStatus::Done);
  for (const char* name :
       {"self.bin", "cycle-a.bin", "beyond.bin", "short-entries.bin", "huge-list.bin", "list-outside.bin", "foreign.bin"})
    EXPECT_NE(Child(Root(), name), nullptr) << name;
  // The largest 64-bit size is kept as the record states it, neither cut nor wrapped.
  EXPECT_EQ(Child(Root(), "self.bin")->size, ~uint64_t{0});
  EXPECT_EQ(NodesOfRecord(context_, 42), 0u) << "an extension record is not a file of its own";
  EXPECT_EQ(NodesOfRecord(context_, 46), 0u);
  // This size stands only in extension record 42, so the extension was read although the lists
  // form a loop.
  EXPECT_EQ(Child(Root(), "cycle-a.bin")->size, 1ull << 62);
  const RecordNode* huge = Child(Root(), "huge-list.bin");
  EXPECT_EQ(huge->recordNumber, 45u);
  EXPECT_EQ(huge->size, 77u);
  // The time comes from base record 45 while name and size come from extension 46, so both records
  // were merged into one node.
  EXPECT_EQ(huge->createTime, 7u);

  EXPECT_TRUE(log_.Logged("MFT record 43: attribute list names 2 record(s) outside the MFT"));
  EXPECT_TRUE(log_.Logged("MFT record 45: attribute list claims 1152921504606846976 bytes"));
  EXPECT_TRUE(log_.Logged("MFT record 47: attribute list run at cluster 4096 lies outside the partition"));
  EXPECT_TRUE(log_.Logged("MFT record 48: attribute list names 1 record(s) that do not belong to it, first 40"));
  // A list that names its own record, repeats or loops, or has entries too short to use is passed
  // over without a message.
  for (const char* quiet : {"record 40:", "record 41:", "record 44:"}) EXPECT_FALSE(log_.Logged(quiet)) << quiet;
  for (const LogEntry& e : log_.logs) EXPECT_EQ(e.level, LogWarning) << e.message;
}

// Record 0 of the MFT keeps the first 64 records itself; an attribute list
// sends the rest of its $DATA (records 64-79, elsewhere on the volume) to
// extension record 15.
SyntheticNtfs FragmentedMft(uint64_t extensionRecord) {
  // 16 clusters of 4096 bytes hold records 0 to 63, so the piece at VCN 16 starts with record 64.
  // The parameter is the record the list names for that piece, which lets a test send it to a
  // wrong place.
  SyntheticNtfs v;
  v.records[0] = MftRecordBuilder(0, 1)
                     .StandardInformation(1, 1, 1)
                     .AttributeList({{0x10, 0, 0}, {0x30, 0, 0}, {0x80, 0, 0}, {0x80, 16, extensionRecord}})
                     .FileName(5, u"$MFT", 3)
                     .NonResidentData({0x11, 16, SyntheticNtfs::kMftCluster}, 0, 80 * 1024)
                     .Finish();
  // Extension records of $MFT name record 0 with its sequence number.
  v.records[15] = MftRecordBuilder(15, 1).BaseReference(1ull << 48).NonResidentData({0x11, 4, 100}, 16, 0).Finish();
  // Record 0's list does not mention this record. Its base reference alone shows that it is an
  // extension, though it carries a name and would otherwise pass for a file in the root.
  v.records[16] = MftRecordBuilder(16, 1).BaseReference(1ull << 48).FileName(5, u"$MFT", 3).Finish();
  v.records[20] = Named(20, 1, 5, u"early.txt", 5);
  // Four clusters hold records 64 to 79. Only 70 and 79 are filled in, the latter being the last
  // slot; the rest stay zero and yield no file.
  std::vector<uint8_t> tail(16 * 1024, 0);
  for (uint32_t number : {70u, 79u}) {
    const auto record = Named(number, 1, 5, Utf8ToWide("tail-" + std::to_string(number) + ".txt"), number);
    // Offsets count from record 64, so record 70 goes to byte 6144 and record 79 to 15360.
    std::copy(record.begin(), record.end(), tail.begin() + (number - 64) * 1024);
  }
  v.clusters[100] = tail;
  return v;
}

TEST_F(NtfsMountTest, FragmentedMftIsReadThroughRecordZerosAttributeList) {
  SyntheticNtfs v = FragmentedMft(15);
  ASSERT_EQ(Mount(v, v.Partition()), MountStatus::Done);
  // One extent at the start of the MFT and one at cluster 100. Record 15, which describes the
  // second, lies in the first, so it can be read before the second is known.
  ASSERT_EQ(context_.mftExtents.size(), 2u);
  EXPECT_EQ(progress_.ranges.back(), 80u);
  for (const char* name : {"early.txt", "tail-70.txt", "tail-79.txt"}) EXPECT_NE(Child(Root(), name), nullptr) << name;
  EXPECT_EQ(Root()->children.size(), 3u) << "the extension records of $MFT are not files";
  // Record 79 is slot 15 of the second piece, so its offset follows from cluster 100 and not from
  // the start of the MFT.
  EXPECT_EQ(Child(Root(), "tail-79.txt")->recordOffset, SyntheticNtfs::kStart + 100 * 4096 + 15 * 1024);
  EXPECT_TRUE(log_.logs.empty());

  // The list names a record beyond what record 0 describes: the first part
  // is still read, and the gap is logged.
  v = FragmentedMft(300);
  ASSERT_EQ(Mount(v, v.Partition()), MountStatus::Done);
  // Only record 0's own run is left, so the files in records 64 to 79 are lost while early.txt in
  // record 20 stays.
  EXPECT_EQ(context_.mftExtents.size(), 1u);
  EXPECT_NE(Child(Root(), "early.txt"), nullptr);
  EXPECT_EQ(Child(Root(), "tail-70.txt"), nullptr);
  EXPECT_TRUE(log_.Logged("MFT record 0: attribute list names 1 record(s) outside the MFT, first 300"));
}

TEST_F(NtfsMountTest, DamagedRecordZeroRunsAreCutToThePartition) {
  SyntheticNtfs v = BasicVolume();
  // $MFT claiming 2^40 clusters: the walk stays inside the partition.
  v.records[0] = MftRecordBuilder(0, 1)
                     .FileName(5, u"$MFT", 3)
                     .NonResidentData({0x16, 0, 0, 0, 0, 0, 1, 0x04}, 0, 1ull << 52)
                     .Finish();
  // The run's header 0x16 announces six length bytes and one offset byte: 2^40 clusters from
  // cluster 4, or 2^52 bytes.
  ASSERT_EQ(Mount(v, v.Partition()), MountStatus::Done);
  ASSERT_EQ(context_.mftExtents.size(), 1u);
  EXPECT_LE(context_.mftExtents.begin()->first + context_.mftExtents.begin()->second.length,
            partition_.startOffset + partition_.sizeBytes);
  EXPECT_NE(At(Root(), "docs/a.txt"), nullptr);
}

TEST_F(NtfsMountTest, APartitionSizeBeyondTheDeviceDoesNotStretchTheWalk) {
  SyntheticNtfs v = BasicVolume();
  // Boot sector and $MFT both claim far more than the small image holds: the
  // walk stops at the device end instead of reading 2^52 bytes that are not there.
  v.records[0] = MftRecordBuilder(0, 1)
                     .FileName(5, u"$MFT", 3)
                     .NonResidentData({0x16, 0, 0, 0, 0, 0, 1, 0x04}, 0, 1ull << 52)
                     .Finish();
  PartitionInfo claimed = v.Partition();
  // With the partition size as large as the claimed $MFT, it no longer limits the walk, and only
  // the device's real size does.
  claimed.sizeBytes = 1ull << 52;
  ASSERT_EQ(Mount(v, claimed), MountStatus::Done);
  ASSERT_EQ(context_.mftExtents.size(), 1u);
  EXPECT_LE(context_.mftExtents.begin()->first + context_.mftExtents.begin()->second.length, device_.sizeBytes);
  EXPECT_NE(At(Root(), "docs/a.txt"), nullptr);
}

TEST_F(NtfsMountTest, CancelStillFinishesTheTree) {
  // Set before mounting, so the walk is already cancelled when it begins.
  CancelRequested = 1;
  ASSERT_EQ(Mount(BasicVolume(), BasicVolume().Partition()), MountStatus::Cancelled);
  // A cancelled mount still leaves both top folders, so code that shows the tree finds a root.
  ASSERT_NE(Root(), nullptr);
  ASSERT_NE(Extra(), nullptr);
  EXPECT_TRUE(Root()->children.empty());
}

TEST_F(NtfsMountTest, UnreadableDeviceIsLogged) {
  // The image is never written, and the context is set up by hand because Mount would create one.
  device_ = test::ImageDevice(dir_.File("missing.img"));
  partition_ = BasicVolume().Partition();
  context_.device = &device_;
  context_.partition = &partition_;
  context_.logWindow = &log_;
  EXPECT_EQ(MountNtfs(context_), MountStatus::DeviceNotOpened);
  // Exactly one entry is expected: the failure must be reported once, with the device's path at
  // the end of the text.
  ASSERT_EQ(log_.logs.size(), 1u);
  EXPECT_EQ(log_.logs[0].message, "打开/创建设备失败:" + dir_.File("missing.img"));
  EXPECT_EQ(log_.logs[0].source, "error");
  EXPECT_EQ(log_.logs[0].level, LogError);
}

TEST_F(NtfsMountTest, ShortImageKeepsTheRecordsThatAreThere) {
  SyntheticNtfs v = BasicVolume();
  // Records 0-19 only: the image ends in the middle of the MFT, so the
  // chunk read comes back short but the records that are there still count.
  ASSERT_TRUE(v.Write(dir_.File("short.img"), SyntheticNtfs::kStart + 4 * 4096 + 22 * 1024));
  device_ = test::ImageDevice(dir_.File("short.img"));
  partition_ = v.Partition();
  // With no partition size given, the end of the image is what limits the MFT.
  partition_.sizeBytes = 0;  // the device size bounds the MFT
  context_.device = &device_;
  context_.partition = &partition_;
  context_.logWindow = &log_;
  ASSERT_EQ(MountNtfs(context_), MountStatus::Done);
  // The image ends 22 * 1024 bytes after the MFT's start, so a.txt in record 21 is the last record
  // present, and its folder in record 20 is there too.
  EXPECT_NE(At(Root(), "docs/a.txt"), nullptr);
}

}  // namespace
}  // namespace tessaly
