// Damaged ext volumes: an ext4 volume made by mke2fs, then one structure
// broken in it. Each damage gives a log line and the rest of the volume is
// read; none crashes or hangs. And a journal whose last transaction wraps
// round the end of the log still gives the inode copy it holds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/fs/ext/ext_crc32c.h"
#include "engine/fs/ext/ext_directory.h"
#include "engine/fs/ext/ext_journal.h"
#include "engine/fs/ext/ext_volume.h"
#include "engine/fs/mount.h"
#include "fixtures/recording_sink.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

constexpr uint32_t kFileInode = 12;  // the first inode mke2fs gives (after lost+found)

class ExtDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveTool("mke2fs")) GTEST_SKIP() << "mke2fs missing";
    const std::string folder = dir_.File("tree");
    ASSERT_EQ(0, test::Run("mkdir -p " + folder + " && head -c 20000 /dev/urandom > " + folder + "/data.bin"));
    ASSERT_EQ(0, test::Run("mke2fs -q -F -t ext4 -b 1024 -d " + folder + " " + dir_.File("ext4.img") + " 4M"));
    image_ = test::ReadFileBytes(dir_.File("ext4.img"));
    ASSERT_GT(image_.size(), 0u);
  }

  ExtVolume Volume() {
    return ExtVolume(
        [this](void* buffer, uint32_t length, uint64_t offset) -> uint32_t {
          if (offset >= image_.size()) return 0;
          const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, image_.size() - offset));
          std::memcpy(buffer, image_.data() + offset, n);
          return n;
        },
        [this](const std::string& line) { lines_.push_back(line); }, image_.size());
  }

  bool Logged(const std::string& part) const {
    for (const std::string& line : lines_)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  // Mounts the (patched) image; the log lines of the mount.
  MountStatus Mount(test::RecordingSink& log) {
    EXPECT_TRUE(test::WriteFileBytes(dir_.File("ext4.img"), image_));
    device_ = test::ImageDevice(dir_.File("ext4.img"));
    partition_.fsName = "Ext4";
    partition_.sizeBytes = image_.size();
    context_.device = &device_;
    context_.partition = &partition_;
    context_.logWindow = &log;
    return MountPartition(context_);
  }

  bool RootHas(const std::u16string& name) const {
    const RecordNode* root = context_.recordTree.Root();
    if (root == nullptr) return false;
    for (const RecordNode* child : root->children)
      if (child->name == name) return true;
    return false;
  }

  size_t InodeAt(ExtVolume& volume, uint32_t number) {
    const uint64_t offset = volume.InodeOffset(number);
    EXPECT_NE(0u, offset);
    return static_cast<size_t>(offset);
  }

  test::TempDir dir_;
  std::vector<uint8_t> image_;
  std::vector<std::string> lines_;
  DeviceInfo device_;
  PartitionInfo partition_;
  MountContext context_;
};

TEST_F(ExtDamageTest, EachDamageIsLoggedAndTheRestIsRead) {
  ExtVolume probe = Volume();
  ASSERT_TRUE(probe.Open());
  const size_t inode = InodeAt(probe, kFileInode);
  ExtInode file;
  ASSERT_TRUE(probe.ReadInode(kFileInode, file));
  ASSERT_TRUE(file.UsesExtents());
  ASSERT_TRUE(file.checksumOk);
  const uint64_t freeBlock = probe.Super().blockCount - 2;  // past every file of this small volume
  const size_t blockSize = probe.BlockSize();
  const std::vector<uint8_t> pristine = image_;

  struct Case {
    const char* what;
    std::function<void()> damage;
    const char* line;
  } cases[] = {
      {"an extent past the volume's end",
       [&] { test::PutLe(image_, inode + 0x28 + 12 + 8, 0x7FFFFFFF, 4); },
       "an extent names block 2147483647, past the volume's end"},
      {"a cyclic extent tree",
       [&] {
         // The root points one level down to a block that points back at itself.
         test::PutLe(image_, inode + 0x28 + 2, 1, 2);  // entries
         test::PutLe(image_, inode + 0x28 + 6, 2, 2);  // depth 2
         test::PutLe(image_, inode + 0x28 + 12, 0, 4);
         test::PutLe(image_, inode + 0x28 + 16, freeBlock, 4);
         test::PutLe(image_, inode + 0x28 + 20, 0, 4);
         const size_t node = freeBlock * blockSize;
         test::PutLe(image_, node, 0xF30A, 2);
         test::PutLe(image_, node + 2, 1, 2);
         test::PutLe(image_, node + 4, (blockSize - 12) / 12, 2);
         test::PutLe(image_, node + 6, 1, 2);
         test::PutLe(image_, node + 12, 0, 4);
         test::PutLe(image_, node + 16, freeBlock, 4);
         test::PutLe(image_, node + 20, 0, 4);
       },
       "the extent tree comes back to block"},
      {"a changed inode", [&] { image_[inode + 2] ^= 0x55; }, "inode(s) fail their checksum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    image_ = pristine;
    lines_.clear();
    c.damage();
    ExtVolume volume = Volume();
    ASSERT_TRUE(volume.Open());
    ExtInode damaged;
    ASSERT_TRUE(volume.ReadInode(kFileInode, damaged));
    std::vector<ExtRun> runs;
    volume.FileRuns(damaged, runs);
    test::RecordingSink log;
    EXPECT_EQ(MountStatus::Done, Mount(log));
    for (const std::string& line : log.Messages()) lines_.push_back(line);
    EXPECT_TRUE(Logged(c.line)) << c.line;
    // The file is still listed under its name.
    EXPECT_TRUE(RootHas(u"data.bin"));
  }
}

TEST_F(ExtDamageTest, AHugeRecordLengthEndsTheBlockWithALogLine) {
  ExtVolume probe = Volume();
  ASSERT_TRUE(probe.Open());
  ExtInode root;
  ASSERT_TRUE(probe.ReadInode(kExtRootInode, root));
  std::vector<ExtRun> runs;
  ASSERT_TRUE(probe.FileRuns(root, runs));
  ASSERT_FALSE(runs.empty());
  // The ".." entry claims far more than the block holds.
  const size_t block = runs[0].physical * probe.BlockSize();
  test::PutLe(image_, block + 12 + 4, 0xFFF0, 2);
  test::RecordingSink log;
  EXPECT_EQ(MountStatus::Done, Mount(log));
  EXPECT_TRUE(log.Logged("has record length 65520")) << testing::PrintToString(log.Messages());
}

TEST_F(ExtDamageTest, AJournalTransactionThatWrapsStillGivesItsInodeCopy) {
  ExtVolume volume = Volume();
  ASSERT_TRUE(volume.Open());
  ExtInode journalInode;
  ASSERT_TRUE(volume.ReadInode(8, journalInode));
  std::vector<ExtRun> runs;
  ASSERT_TRUE(volume.FileRuns(journalInode, runs));
  const size_t blockSize = volume.BlockSize();
  // Byte offset of block `index` of the journal file.
  auto journalBlock = [&](uint64_t index) -> size_t {
    for (const ExtRun& run : runs)
      if (index >= run.logical && index < run.logical + run.count) return (run.physical + index - run.logical) * blockSize;
    ADD_FAILURE() << "journal block " << index << " is not mapped";
    return 0;
  };
  const ByteView super(image_.data() + journalBlock(0), blockSize);
  const uint32_t maxLength = super.Be32(0x10), first = super.Be32(0x14), incompat = super.Be32(0x28);
  const bool v3 = (incompat & 0x10) != 0;

  // The inode table block holding the file's inode, as it was before a
  // deletion, logged at the end of the journal: its descriptor is the last
  // block, its copy the first block of the log.
  const uint64_t inodeOffset = volume.InodeOffset(kFileInode);
  const uint64_t tableBlock = inodeOffset / blockSize;
  const size_t descriptor = journalBlock(maxLength - 1);
  test::PutBe(image_, descriptor, 0xC03B3998, 4);
  test::PutBe(image_, descriptor + 4, 1, 4);
  test::PutBe(image_, descriptor + 8, 77, 4);
  test::PutBe(image_, descriptor + 12, tableBlock, 4);
  test::PutBe(image_, descriptor + 12 + (v3 ? 4 : 6), 0x2 | 0x8, v3 ? 4 : 2);  // same UUID, last tag
  std::memcpy(image_.data() + journalBlock(first), image_.data() + tableBlock * blockSize, blockSize);
  // Now the file is deleted as the kernel does it: map and size cleared.
  const size_t inode = static_cast<size_t>(inodeOffset);
  test::PutLe(image_, inode + 0x1A, 0, 2);           // links
  test::PutLe(image_, inode + 0x14, 1700000000, 4);  // dtime
  test::PutLe(image_, inode + 0x04, 0, 4);
  std::memset(image_.data() + inode + 0x28 + 12, 0, 48);
  test::PutLe(image_, inode + 0x28 + 2, 0, 2);

  ExtVolume reopened = Volume();
  ASSERT_TRUE(reopened.Open());
  ExtJournal log;
  log.Read(reopened, 8);
  const uint64_t copy = log.NewestLiveInode(reopened, kFileInode);
  ASSERT_EQ(journalBlock(first) + inodeOffset % blockSize, copy);
  ExtInode old;
  ASSERT_TRUE(reopened.ReadInodeAt(copy, kFileInode, old));
  EXPECT_EQ(20000u, old.size);
  std::vector<ExtRun> oldRuns;
  EXPECT_TRUE(reopened.FileRuns(old, oldRuns));
  EXPECT_FALSE(oldRuns.empty());
  EXPECT_EQ(1u, log.DeletedInodeCopies(reopened).count(kFileInode));
}

TEST(ExtNames, BytesThatAreNotUtf8AreKeptAsLoneSurrogates) {
  struct Case {
    std::string bytes;
    std::u16string wide;
  } cases[] = {
      {"plain.txt", u"plain.txt"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"caf\xE9", std::u16string(u"caf") + char16_t(0xDCE9)},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xC0\xAF", std::u16string{char16_t(0xDCC0), char16_t(0xDCAF)}},  // overlong "/"
      {"\xED\xA0\x80", std::u16string{char16_t(0xDCED), char16_t(0xDCA0), char16_t(0xDC80)}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.wide, ExtNameToWide(c.bytes)) << c.bytes;
}

TEST(ExtCrc32c, MatchesTheCastagnoliCheckValue) {
  // The standard check: "123456789" gives 0xE3069283 after the final inversion.
  EXPECT_EQ(0xE3069283u, ~Crc32cUpdate(~0u, "123456789", 9));
}

}  // namespace
}  // namespace tessaly
