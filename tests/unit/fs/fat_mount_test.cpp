// Mounting FAT32 and FAT16 volumes made by mkfs.fat and mtools: live files
// at their true paths and sizes, deleted files and directories, and chains
// that give back a fragmented file's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "engine/fs/fat_reader.h"
#include "engine/text/text_convert.h"
#include "fixtures/fat_image_builder.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

using test::RecordingSink;

// Mounts FAT images built by real tools and checks the resulting tree, progress values and file
// bytes. The fixture writes patterned source files and runs mtools scripts; Mount then turns the
// image into a context, a status and a set of "path|kind|size" lines. At finds a node in that
// tree, and ChainBytes reads its clusters back for comparison with the source file. The context
// holds pointers to the device, partition and sink beside it, so these must stay at the same
// address for as long as the context is used.
struct Mounted {
  DeviceInfo device;
  PartitionInfo partition;
  RecordingSink sink;
  MountContext context;
  MountStatus status = MountStatus::NoTree;
  std::set<std::string> lines;
};

// Builds everything in place on the heap, so that returning the result moves only the owning
// pointer and the addresses stored in the context stay valid.
std::unique_ptr<Mounted> Mount(const std::string& image, uint8_t loopOption = 0) {
  auto m = std::make_unique<Mounted>();
  m->device = test::ImageDevice(image);
  m->partition = test::FatPartitionOf(image);
  m->context.device = &m->device;
  m->context.partition = &m->partition;
  m->context.logWindow = &m->sink;
  m->context.progressWindow = &m->sink;
  m->context.fatLoopOption = loopOption;
  // Any name other than "FAT16" takes the FAT32 path.
  m->status = m->partition.fsName == "FAT16" ? MountFat16(m->context) : MountFat32(m->context);
  for (const std::string& line : test::TreeLines(m->context.clusterTree)) m->lines.insert(line);
  return m;
}

// Finds the node at a "Root/..." path.
const ClusterNode* At(const ClusterTree& tree, const std::string& path) {
  const ClusterNode* node = tree.Root();
  // The text before the first slash is skipped without being compared. For "Root/frag/big.bin" the
  // loop first sees start 4 and end 9, giving "frag", then start 9 and no end, giving "big.bin". A
  // component that is not found makes the node null and ends the walk.
  size_t start = path.find('/');
  while (node != nullptr && start != std::string::npos) {
    size_t end = path.find('/', start + 1);
    std::string name = path.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    const ClusterNode* next = nullptr;
    // The search does not stop at a match, so the last of several children with the same name is
    // taken.
    for (const ClusterNode* child : node->children)
      if (WideToUtf8(child->name) == name) next = child;
    node = next;
    start = end;
  }
  return node;
}

// Reads whole clusters in chain order and then cuts the slack off the last one. The chain's
// elements are byte offsets on the device, not cluster numbers, and go to ReadDevice as they are.
std::vector<uint8_t> ChainBytes(Mounted& m, const ClusterNode& node) {
  DeviceHandle h{&m.device};
  // An ASSERT macro needs a void function, so a failed open is recorded here without leaving the
  // function.
  EXPECT_TRUE(OpenDevice(h));
  ClusterChain chain = NodeClusterChain(m.context, h, node);
  std::vector<uint8_t> bytes(chain.size() * m.partition.clusterSize);
  for (size_t i = 0; i < chain.size(); ++i)
    ReadDevice(h, bytes.data() + i * m.partition.clusterSize, m.partition.clusterSize, chain[i]);
  CloseDevice(h);
  ReleaseFatCache(m.context);
  // Taking the smaller size means the buffer is never padded: 12 clusters of 512 bytes give 6144,
  // cut to 6000, while a chain that is too short stays short and fails the comparison.
  bytes.resize(std::min<size_t>(bytes.size(), node.size));
  return bytes;
}

class FatToolsTest : public ::testing::Test {
 protected:
  // A skip raised in SetUp also keeps the test body from running, so machines without the tools
  // report a skip, not a failure.
  void SetUp() override {
    if (!test::HaveTool("mkfs.fat") || !test::HaveTool("mcopy")) GTEST_SKIP() << "mkfs.fat or mtools missing";
  }
  // Runs a shell script in the temporary folder with mtools set up for it.
  void Sh(const std::string& script) {
    std::string out;
    // The UTF-8 locale is needed for the Chinese file name. Commands joined with && stop at the
    // first failure, whose exit code is the one checked below.
    int rc = test::Run("cd '" + dir.path() + "' && export MTOOLS_SKIP_CHECK=1 LANG=C.UTF-8 LC_ALL=C.UTF-8 && " +
                           script,
                       &out);
    ASSERT_EQ(rc, 0) << script << "\n" << out;
  }
  // A file of `size` bytes with a pattern that differs per file and offset.
  void Data(const std::string& name, size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    // The i / 251 term keeps the pattern from repeating every 256 bytes, which would make all
    // 512-byte clusters of a file equal. With seed 10, offset 0 holds 10 and offset 512 holds 12,
    // so clusters read in the wrong order are noticed.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    ASSERT_TRUE(test::WriteFileBytes(dir.File(name), bytes));
  }
  test::TempDir dir;
};

TEST_F(FatToolsTest, Fat32TreeListsLiveAndDeletedEntriesAtTheirPaths) {
  Data("empty.txt", 0, 1);
  Data("one.bin", 300, 2);
  Data("many.bin", 20000, 3);
  Data("long.txt", 1234, 4);
  Data("cn.txt", 77, 5);
  Data("readme.txt", 10, 6);
  Data("mixed.txt", 11, 7);
  Data("x.dat", 5000, 8);
  Data("a.bin", 2048, 9);
  Data("big.bin", 6000, 10);
  Data("g.txt", 900, 11);
  // One 512-byte sector per cluster gives 40960 KB about 80,000 clusters, enough for a real FAT32
  // volume. The three a*.bin files take 4 clusters each, so deleting the middle one leaves a hole
  // too small for the 12 clusters of big.bin.
  Sh("mkfs.fat -F 32 -s 1 -S 512 -C img 40960 >/dev/null && "
     "mmd -i img ::/docs ::/docs/sub ::/docs/sub/deep ::/frag ::/gone && "
     "mcopy -i img empty.txt one.bin ::/docs/ && mcopy -i img x.dat ::/docs/sub/deep/ && "
     "mcopy -i img many.bin readme.txt ::/ && mcopy -i img long.txt '::/Long file name with spaces.txt' && "
     "mcopy -i img cn.txt '::/中文文件名.txt' && mcopy -i img mixed.txt ::/MixedCase.Txt && "
     "mcopy -i img a.bin ::/frag/a1.bin && mcopy -i img a.bin ::/frag/a2.bin && mcopy -i img a.bin ::/frag/a3.bin && "
     "mcopy -i img g.txt ::/gone/g1.txt && mcopy -i img g.txt '::/gone/Gone Long Name.txt' && "
     "mdel -i img ::/frag/a2.bin");
  // Make mtools reuse the freed hole: the FSInfo next-free hint becomes "unknown".
  const uint32_t unknown = 0xFFFFFFFF;
  // FSInfo is in sector 1, at byte 512, and its next-free hint is 492 bytes into that sector.
  ASSERT_TRUE(test::PatchFile(dir.File("img"), 512 + 492, &unknown, 4));
  // The deletions come after the copy, so big.bin cannot take over the entries or clusters of the
  // deleted files expected below.
  Sh("mcopy -i img big.bin ::/frag/big.bin && mdel -i img ::/docs/one.bin && mdeltree -i img ::/gone");

  auto m = Mount(dir.File("img"));
  ASSERT_EQ(m->status, MountStatus::Done);
  for (const char* line : {
           "Root/docs|Directory|0",
           "Root/docs/empty.txt|File|0",
           "Root/docs/?ne.bin|DeletedFile|300",
           "Root/docs/sub|Directory|0",
           "Root/docs/sub/deep|Directory|0",
           "Root/docs/sub/deep/x.dat|File|5000",
           "Root/many.bin|File|20000",
           "Root/readme.txt|File|10",
           "Root/Long file name with spaces.txt|File|1234",
           "Root/中文文件名.txt|File|77",
           "Root/MixedCase.Txt|File|11",
           "Root/frag|Directory|0",
           "Root/frag/a1.bin|File|2048",
           "Root/frag/a3.bin|File|2048",
           "Root/frag/big.bin|File|6000",
           "Root/?one|DeletedDirectory|0",
           "Root/?one/?1.txt|DeletedFile|900",
           "Root/?one/Gone Long Name.txt|DeletedFile|900",
       })
    EXPECT_EQ(m->lines.count(line), 1u) << line;
  // The bar before "File" keeps "|DeletedFile|" out of the count. Counting catches live files
  // beyond those listed above, which the line-by-line checks would miss.
  size_t live = std::count_if(m->lines.begin(), m->lines.end(),
                              [](const std::string& l) { return l.find("|File|") != std::string::npos; });
  EXPECT_EQ(live, 10u);
  // Files of the deleted folder must hang under "?one", not end up as orphans.
  EXPECT_EQ(m->context.clusterTree.ExtraFound()->children.size(), 0u);
  EXPECT_TRUE(m->sink.logs.empty());
  // A FAT32 table entry is 4 bytes wide, hence the division. The final position checked next
  // counts found entries instead, so it need not reach the range.
  EXPECT_EQ(m->sink.LastRange(), m->partition.recordSize / 4);
  EXPECT_EQ(m->sink.LastPosition(), m->context.filesFound + m->context.directoriesFound);

  // The chains give back the files' bytes, the fragmented one included.
  const ClusterNode* big = At(m->context.clusterTree, "Root/frag/big.bin");
  ASSERT_NE(big, nullptr);
  DeviceHandle h{&m->device};
  ASSERT_TRUE(OpenDevice(h));
  ClusterChain chain = NodeClusterChain(m->context, h, *big);
  CloseDevice(h);
  // 6000 bytes need 12 clusters, since 11 hold only 5632.
  ASSERT_EQ(chain.size(), 12u);
  bool fragmented = false;
  // One jump between neighbours is enough. This checks the setup: with a contiguous file, the byte
  // comparison below would say nothing about following fragments.
  for (size_t i = 1; i < chain.size(); ++i) fragmented |= chain[i] != chain[i - 1] + m->partition.clusterSize;
  EXPECT_TRUE(fragmented) << "mtools did not reuse the hole";
  EXPECT_EQ(ChainBytes(*m, *big), test::ReadFileBytes(dir.File("big.bin")));
  EXPECT_EQ(ChainBytes(*m, *At(m->context.clusterTree, "Root/many.bin")), test::ReadFileBytes(dir.File("many.bin")));
  const ClusterNode* cn = At(m->context.clusterTree, "Root/中文文件名.txt");
  ASSERT_NE(cn, nullptr);
  EXPECT_EQ(cn->accessDate != 0 && cn->modifyDate != 0, true);
}

TEST_F(FatToolsTest, Fat16TreeListsLiveAndDeletedEntries) {
  Data("f.txt", 3000, 1);
  Data("g.txt", 40, 2);
  Sh("mkfs.fat -F 16 -s 4 -C img 16384 >/dev/null && mmd -i img ::/keep ::/keep/inner ::/old && "
     "mcopy -i img f.txt ::/keep/inner/Report.txt && mcopy -i img g.txt ::/TOP.TXT && "
     "mcopy -i img g.txt ::/old/o1.txt && mdeltree -i img ::/old && mdel -i img ::/TOP.TXT");
  auto m = Mount(dir.File("img"));
  ASSERT_EQ(m->status, MountStatus::Done);
  // The whole set is compared here, so an unexpected entry fails as well as a missing one.
  EXPECT_EQ(m->lines, (std::set<std::string>{
                          "Root/keep|Directory|0",
                          "Root/keep/inner|Directory|0",
                          "Root/keep/inner/Report.txt|File|3000",
                          "Root/?OP.TXT|DeletedFile|40",
                          "Root/?ld|DeletedDirectory|0",
                          "Root/?ld/?1.txt|DeletedFile|40",
                      }));
  // A FAT16 root directory lies outside the cluster area and has no cluster of its own; the tree
  // files it under number 2.
  EXPECT_EQ(m->context.clusterTree.Root()->firstCluster, 2u);
  EXPECT_EQ(ChainBytes(*m, *At(m->context.clusterTree, "Root/keep/inner/Report.txt")),
            test::ReadFileBytes(dir.File("f.txt")));
}

// Needs no tools, so it does not use the fixture. The progress window stays unset, and the failure
// must be reported through the log window alone.
TEST(FatMount, DeviceThatDoesNotOpenIsLoggedAndGivesNoTree) {
  DeviceInfo device = test::ImageDevice("/nonexistent/fat.img");
  PartitionInfo partition;
  partition.fsName = "FAT32";
  partition.clusterSize = 512;
  RecordingSink sink;
  MountContext context;
  context.device = &device;
  context.partition = &partition;
  context.logWindow = &sink;
  EXPECT_EQ(MountFat32(context), MountStatus::DeviceNotOpened);
  ASSERT_EQ(sink.logs.size(), 1u);
  EXPECT_EQ(sink.logs[0].message, "打开/创建设备失败:/nonexistent/fat.img");
  EXPECT_EQ(sink.logs[0].source, "error");
  EXPECT_EQ(sink.logs[0].level, LogError);
  // A failed open leaves no Root at all, unlike an empty volume, which would still have one.
  EXPECT_EQ(context.clusterTree.Root(), nullptr);
}

}  // namespace
}  // namespace tessaly
