// FAT structures that tools will not make: names on the edge, cyclic and
// shared chains, huge roots, cleared high words, bad geometry, clusters out
// of range, very deep nesting, and partitions rebuilt from found directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "engine/fs/fat_reader.h"
#include "engine/output/save_node.h"
#include "engine/text/text_convert.h"
#include "fixtures/fat_image_builder.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

using test::DotEntries;
using test::Entry;
using test::FatImageBuilder;
using test::LongNameEntries;
using test::ShortEntry;

struct Mounted {
  DeviceInfo device;
  PartitionInfo partition;
  test::RecordingSink sink;
  MountContext context;
  MountStatus status = MountStatus::NoTree;
  std::vector<std::string> lines;
};

class FatDamagedTest : public ::testing::Test {
 protected:
  // Saves the image and mounts it; `adjust` may change the partition first.
  std::unique_ptr<Mounted> Mount(const FatImageBuilder& image, uint8_t loopOption = 0,
                                 void (*adjust)(PartitionInfo&) = nullptr, const ScanResult* scan = nullptr) {
    const std::string path = dir.File("fat.img");
    EXPECT_TRUE(image.Save(path));
    auto m = std::make_unique<Mounted>();
    m->device = test::ImageDevice(path);
    if (scan != nullptr) m->device.scanResult = *scan;
    m->partition = image.Partition(path);
    if (adjust != nullptr) adjust(m->partition);
    m->context.device = &m->device;
    m->context.partition = &m->partition;
    m->context.logWindow = &m->sink;
    m->context.progressWindow = &m->sink;
    m->context.fatLoopOption = loopOption;
    m->status = m->partition.fsName == "FAT16" ? MountFat16(m->context) : MountFat32(m->context);
    m->lines = test::TreeLines(m->context.clusterTree);
    return m;
  }
  test::TempDir dir;
};

Entry WithCaseBits(Entry e, uint8_t bits) {
  e[12] = bits;
  return e;
}

std::vector<Entry> Join(std::initializer_list<std::vector<Entry>> parts) {
  std::vector<Entry> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST_F(FatDamagedTest, ShortAndLongNamesFollowTheEntryRules) {
  FatImageBuilder image(false, 64);
  image.Chain({2, 3});
  std::vector<Entry> lfnWithoutLastMark = LongNameEntries(u"Ignored long name");
  lfnWithoutLastMark[0][0] &= 0x3F;
  std::vector<Entry> deletedRun = LongNameEntries(u"Deleted long name.doc");
  for (Entry& e : deletedRun) e[0] = 0xE5;
  Entry label = ShortEntry("MY VOLUME  ", 0x08, 0);
  Entry gbk = ShortEntry("\x05\xA4      TXT", 0x20, 0, 4);
  image.Directory({2, 3}, Join({
                           {label},
                           lfnWithoutLastMark,
                           {ShortEntry("IGNORE~1TXT", 0x20, 0, 1)},
                           {ShortEntry("README  TX ", 0x20, 0, 2)},
                           {ShortEntry("FOO        ", 0x20, 0, 3)},
                           {ShortEntry("\xE5" "EADME  TXT", 0x20, 0, 4)},
                           {WithCaseBits(ShortEntry("LOWER   TXT", 0x20, 0, 5), 0x18)},
                           {WithCaseBits(ShortEntry("HALF    TXT", 0x20, 0, 6), 0x08)},
                           {gbk},
                           {ShortEntry("DIR     EXT", 0x10, 0)},
                           deletedRun,
                           {ShortEntry("\xE5" "ELETE~1DOC", 0x20, 0, 7)},
                           LongNameEntries(u"Live long name.txt"),
                           {ShortEntry("LIVELO~1TXT", 0x20, 0, 8)},
                           {Entry(32, 0)},  // an end-of-directory mark does not end the walk
                           {ShortEntry("AFTER   END", 0x20, 0, 9)},
                       }));
  auto m = Mount(image);
  ASSERT_EQ(m->status, MountStatus::Done);
  EXPECT_EQ(m->lines, (std::vector<std::string>{
                          "Root/IGNORE~1.TXT|File|1",
                          "Root/README.TX|File|2",
                          "Root/FOO|File|3",
                          "Root/?EADME.TXT|DeletedFile|4",
                          "Root/lower.txt|File|5",
                          "Root/half.TXT|File|6",
                          "Root/澶.TXT|File|4",
                          "Root/DIR.EXT|Directory|0",
                          "Root/Deleted long name.doc|DeletedFile|7",
                          "Root/Live long name.txt|File|8",
                          "Root/AFTER.END|File|9",
                      }));
}

TEST_F(FatDamagedTest, CyclicAndSharedChainsAreReadOnce) {
  FatImageBuilder image(false, 64);
  image.Directory({2}, {ShortEntry("LOOP", 0x10, 5), ShortEntry("FIRST", 0x10, 20), ShortEntry("SECOND", 0x10, 22),
                        ShortEntry("CYCLIC  BIN", 0x20, 10, 4096)});
  // LOOP: 5 -> 6 -> 5 ...
  image.Directory({5, 6}, Join({DotEntries(5, 0), std::vector<Entry>(14, ShortEntry("FILLER", 0x08, 0)),
                                {ShortEntry("IN6     TXT", 0x20, 0, 1)}}));
  image.SetFat(6, 5);
  // FIRST: 20 -> 21, SECOND: 22 -> 21; cluster 21 belongs to FIRST.
  image.Directory({20, 21}, Join({DotEntries(20, 0), std::vector<Entry>(14, ShortEntry("FILLER", 0x08, 0)),
                                  {ShortEntry("SHARED  TXT", 0x20, 0, 2)}}));
  image.Directory({22}, Join({DotEntries(22, 0), {ShortEntry("OWN     TXT", 0x20, 0, 3)}}));
  image.SetFat(22, 21);
  image.Chain({10, 11});
  image.SetFat(11, 10);  // a file whose chain loops back
  auto m = Mount(image);
  ASSERT_EQ(m->status, MountStatus::Done);
  EXPECT_EQ(m->lines, (std::vector<std::string>{
                          "Root/LOOP|Directory|0",
                          "Root/LOOP/IN6.TXT|File|1",
                          "Root/FIRST|Directory|0",
                          "Root/FIRST/SHARED.TXT|File|2",
                          "Root/SECOND|Directory|0",
                          "Root/SECOND/OWN.TXT|File|3",
                          "Root/CYCLIC.BIN|File|4096",
                      }));
  DeviceHandle h{&m->device};
  ASSERT_TRUE(OpenDevice(h));
  ClusterChain chain = NodeClusterChain(m->context, h, *m->context.clusterTree.Find(10));
  CloseDevice(h);
  EXPECT_EQ(chain, (ClusterChain{image.ClusterOffset(10), image.ClusterOffset(11)}));
}

TEST_F(FatDamagedTest, RootChainOverTwoMebibytesGivesNoTree) {
  FatImageBuilder image(false, 4200);
  std::vector<uint32_t> chain;
  for (uint32_t c = 2; c < 2 + 4097; ++c) chain.push_back(c);
  image.Directory(chain, {ShortEntry("A       TXT", 0x20, 0, 1)});
  auto m = Mount(image);
  EXPECT_EQ(m->status, MountStatus::NoTree);
  EXPECT_EQ(m->context.clusterTree.Root(), nullptr);
  EXPECT_EQ(m->context.clusterTree.Size(), 0u);
  EXPECT_TRUE(m->sink.logs.empty());
  EXPECT_TRUE(m->context.fatCache.empty());
  EXPECT_TRUE(m->context.visited.empty());
}

TEST_F(FatDamagedTest, DeletedDirectoryWithClearedHighWordNeedsTheLoopOption) {
  // The deleted directories sit in SUB (cluster 40). One lives at cluster
  // 0x10005 and its entry kept only the low word 5; cluster 5 is in use by a
  // file, so only the loop finds it. Another entry kept the high word too.
  FatImageBuilder image(false, 0x10010);
  const uint32_t real = 0x10005;
  image.Directory({2}, {ShortEntry("SUB", 0x10, 40), ShortEntry("BUSY5   BIN", 0x20, 5, 512),
                        ShortEntry("BUSY7   BIN", 0x20, 7, 512)});
  image.Chain({5});
  image.Chain({7});
  image.Directory({40}, Join({DotEntries(40, 0),
                              {ShortEntry("\xE5" "LD", 0x10, 5), ShortEntry("\xE5" "RONG", 0x10, 7),
                               ShortEntry("\xE5" "EPT", 0x10, real)}}));
  image.Directory({real}, Join({DotEntries(real, 40), {ShortEntry("\xE5" "NSIDE  TXT", 0x20, 0, 11)}}));
  image.SetFat(real, 0);  // freed
  // A candidate for "?RONG" whose "." has the right low word but whose ".."
  // names another parent: refused.
  image.Directory({0x10007}, Join({DotEntries(0x10007, 0x777)}));
  image.SetFat(0x10007, 0);
  struct Case {
    uint8_t loop;
    std::vector<std::string> deletedDirs;
  };
  // With the loop, "?LD" takes the cluster first; "?EPT" then finds it read.
  for (const Case& c : {Case{0, {"Root/SUB/?EPT|DeletedDirectory|0"}}, Case{1, {"Root/SUB/?LD|DeletedDirectory|0"}}}) {
    auto m = Mount(image, c.loop);
    std::vector<std::string> dirs;
    for (const std::string& line : m->lines)
      if (line.find("|DeletedDirectory|") != std::string::npos) dirs.push_back(line);
    EXPECT_EQ(dirs, c.deletedDirs) << "loop option " << int(c.loop);
    // The directory's contents are listed once, under whichever entry took it.
    size_t inside = 0;
    for (const std::string& line : m->lines) inside += line.find("/?NSIDE.TXT|DeletedFile|11") != std::string::npos;
    EXPECT_EQ(inside, 1u);
  }
}

TEST_F(FatDamagedTest, BadGeometryAndOutOfRangeClustersGiveATreeAndLogLines) {
  FatImageBuilder image(false, 64, 512, 0x20000);  // the FAT holds more entries than the volume has clusters
  image.Directory({2}, {ShortEntry("FAR     BIN", 0x20, 0x0FFFFFF0, 100), ShortEntry("FARDIR", 0x10, 0x0FFFFFF0),
                        ShortEntry("\xE5" "ARDEL", 0x10, 0x0FFFFFF0), ShortEntry("PASTEND", 0x10, 0x1FF00)});
  image.Chain({0x1FF00});
  {
    auto m = Mount(image);
    ASSERT_EQ(m->status, MountStatus::Done);
    EXPECT_EQ(m->lines, (std::vector<std::string>{"Root/FAR.BIN|File|100", "Root/FARDIR|Directory|0",
                                                  "Root/PASTEND|Directory|0"}));
    ASSERT_EQ(m->sink.logs.size(), 1u);
    EXPECT_EQ(m->sink.logs[0].message,
              "读取设备失败: " + m->device.path + "," + std::to_string(image.ClusterOffset(0x1FF00)));
    EXPECT_EQ(m->sink.logs[0].source, "error");
    EXPECT_EQ(m->sink.logs[0].level, LogError);
  }
  {
    auto m = Mount(image, 0, [](PartitionInfo& p) { p.clusterSize = 0; });
    EXPECT_EQ(m->status, MountStatus::Done);
    EXPECT_TRUE(m->lines.empty());
    ASSERT_NE(m->context.clusterTree.Root(), nullptr);
    ASSERT_EQ(m->sink.logs.size(), 1u);
    EXPECT_EQ(m->sink.logs[0].level, LogWarning);
  }
  {
    auto m = Mount(image, 0, [](PartitionInfo& p) { p.recordSize = 0; });
    EXPECT_EQ(m->status, MountStatus::Done);
    EXPECT_TRUE(m->lines.empty());
    EXPECT_NE(m->context.clusterTree.Root(), nullptr);
  }
}

TEST_F(FatDamagedTest, FatWindowMovesAcrossTheTable) {
  // A chain that jumps between clusters whose entries lie in different 2 MiB
  // windows of the FAT.
  FatImageBuilder image(false, 64, 512, 1200000);
  image.Directory({2}, {ShortEntry("JUMPS   BIN", 0x20, 3, 2048)});
  image.SetFat(3, 1100000);
  image.SetFat(1100000, 4);
  image.SetFat(4, 600000);
  image.SetFat(600000, image.EndMark());
  auto m = Mount(image);
  DeviceHandle h{&m->device};
  ASSERT_TRUE(OpenDevice(h));
  ClusterChain chain = NodeClusterChain(m->context, h, *m->context.clusterTree.Find(3));
  CloseDevice(h);
  EXPECT_EQ(chain, (ClusterChain{image.ClusterOffset(3), image.ClusterOffset(1100000), image.ClusterOffset(4),
                                 image.ClusterOffset(600000)}));
  EXPECT_EQ(m->context.fatCache.size(), 2u * 1024 * 1024);  // one window, never the whole table
}

TEST_F(FatDamagedTest, DirectoriesNestedHundredThousandDeep) {
  constexpr uint32_t kDepth = 100000;
  FatImageBuilder image(false, kDepth + 8);
  image.Directory({2}, {ShortEntry("D", 0x10, 3)});
  for (uint32_t c = 3; c < 3 + kDepth; ++c) {
    const bool last = c + 1 == 3 + kDepth;
    image.Directory({c}, Join({DotEntries(c, c - 1), {last ? ShortEntry("END     TXT", 0x20, 0, 1)
                                                            : ShortEntry("D", 0x10, c + 1)}}));
  }
  auto m = Mount(image);
  ASSERT_EQ(m->status, MountStatus::Done);
  EXPECT_EQ(m->context.directoriesFound, kDepth);
  EXPECT_EQ(m->context.filesFound, 1u);
  EXPECT_EQ(test::TreeDepth(m->context.clusterTree), kDepth + 2);
}

// The shapes the deep scan leaves: fatDotDirs of one sector carrying their
// own and their parent's cluster, fatDirRuns of one or two sectors with both
// clusters 0.
TEST_F(FatDamagedTest, FoundDirectoryWalkJoinsThePieces) {
  FatImageBuilder image(false, 200);
  image.Directory({2}, {ShortEntry("R       TXT", 0x20, 0, 5), ShortEntry("A", 0x10, 10)});
  image.Directory({10}, Join({DotEntries(10, 0), {ShortEntry("A1      TXT", 0x20, 0, 6), ShortEntry("B", 0x10, 11)}}));
  image.Directory({11}, Join({DotEntries(11, 10), {ShortEntry("B1      TXT", 0x20, 0, 7)}}));
  image.Directory({20}, Join({DotEntries(20, 99), {ShortEntry("O1      TXT", 0x20, 0, 8)}}));
  image.Directory({21}, Join({DotEntries(21, 99), {ShortEntry("O2      TXT", 0x20, 0, 9)}}));
  image.Directory({30}, {ShortEntry("LOOSE   TXT", 0x20, 0, 10)});
  ScanResult scan;
  for (uint32_t c : {10u, 11u, 20u, 21u}) scan.fatDotDirs[image.ClusterOffset(c)] = FatDirRun{c, c == 11 ? 10u : (c >= 20 ? 99u : 0u), 512};
  scan.fatDotDirs[image.ClusterOffset(51)] = FatDirRun{50, 0, 512};  // offset and cluster disagree
  scan.fatDirRuns[image.ClusterOffset(2)] = FatDirRun{0, 0, 512};
  scan.fatDirRuns[image.ClusterOffset(30)] = FatDirRun{0, 0, 1024};  // two sectors: clusters 30 and 31
  scan.fatDirRuns[image.ClusterOffset(40) + 256] = FatDirRun{0, 0, 512};  // not on a cluster boundary

  const std::vector<std::string> pieces = {
      "Extra Found Files/ChildDir99|Directory|0",
      "Extra Found Files/ChildDir99/#Root-1|Directory|0",
      "Extra Found Files/ChildDir99/#Root-1/O1.TXT|File|8",
      "Extra Found Files/ChildDir99|Directory|0",
      "Extra Found Files/ChildDir99/#Root-2|Directory|0",
      "Extra Found Files/ChildDir99/#Root-2/O2.TXT|File|9",
      "Extra Found Files/#Root-3|Directory|0",
      "Extra Found Files/#Root-3/LOOSE.TXT|File|10",
      "Extra Found Files/#Root-4|Directory|0",
  };
  const std::vector<std::string> rootBody = {"/R.TXT|File|5", "/A|Directory|0", "/A/A1.TXT|File|6",
                                             "/A/B|Directory|0", "/A/B/B1.TXT|File|7"};
  for (uint8_t origin : {OriginBootSector, OriginNoBootSector, OriginFatDirs}) {
    static uint8_t current;
    current = origin;
    auto m = Mount(image, 0, [](PartitionInfo& p) { p.origin = current; }, &scan);
    ASSERT_EQ(m->status, MountStatus::Done);
    std::vector<std::string> expected;
    if (origin == OriginBootSector) {
      // The root cluster was found: it is read first and becomes the Root.
      for (const std::string& line : rootBody) expected.push_back("Root" + line);
      expected.insert(expected.end(), pieces.begin(), pieces.end());
    } else {
      expected.push_back("Extra Found Files/#Root-0|Directory|0");
      for (const std::string& line : rootBody) expected.push_back("Extra Found Files/#Root-0" + line);
      expected.insert(expected.end(), pieces.begin(), pieces.end());
    }
    EXPECT_EQ(m->lines, expected) << "origin " << int(origin);
    EXPECT_EQ(m->sink.LastRange(), 6u);
  }
}

TEST_F(FatDamagedTest, Fat16RootRegionAndDeletedDirectories) {
  FatImageBuilder image(true, 300, 2048);
  image.Directory({}, {ShortEntry("AT2     TXT", 0x20, 2, 5), ShortEntry("\xE5" "ONE", 0x10, 7),
                       ShortEntry("\xE5" "OTDIR", 0x10, 8), ShortEntry("\xE5" "IGHWORD", 0x10, 0x10009)});
  image.Chain({2});
  image.Directory({7}, Join({DotEntries(7, 0), {ShortEntry("\xE5" "ILE    TXT", 0x20, 0, 3)}}));
  image.SetFat(7, 0);
  image.ClusterBytes(8)[0] = 'X';  // not a directory any more
  image.Directory({9}, Join({DotEntries(9, 0)}));
  image.SetFat(9, 0);
  auto m = Mount(image);
  ASSERT_EQ(m->status, MountStatus::Done);
  // A deleted FAT16 directory takes the low word only: "?IGHWORD" finds cluster 9.
  EXPECT_EQ(m->lines, (std::vector<std::string>{"Root/AT2.TXT|File|5", "Root/?ONE|DeletedDirectory|0",
                                                "Root/?ONE/?ILE.TXT|DeletedFile|3", "Root/?IGHWORD|DeletedDirectory|0"}));
  EXPECT_EQ(m->context.clusterTree.Root()->firstCluster, 2u);
  EXPECT_EQ(m->context.clusterTree.Find(2), m->context.clusterTree.Find(2));
  EXPECT_EQ(m->sink.LastRange(), m->partition.recordSize / 2);

  // Rebuilt by a scan that found the root region: it is read as the Root.
  ScanResult scan;
  scan.fatDirRuns[image.Fat16RootOffset()] = FatDirRun{0, 0, 512};
  auto found = Mount(image, 0, [](PartitionInfo& p) { p.origin = OriginBootSector; }, &scan);
  EXPECT_EQ(found->lines, m->lines);
}

// A folder entry deep in the tree that points back at the root cluster: the
// cyclic entry is listed as an empty folder and every live root entry stays
// where it is, whatever entry (a volume label) comes first in the root.
TEST_F(FatDamagedTest, FolderEntryPointingAtTheRootCostsOnlyItself) {
  for (bool labelFirst : {false, true}) {
    FatImageBuilder image(false, 64);
    std::vector<Entry> root;
    if (labelFirst) root.push_back(ShortEntry("MY VOLUME  ", 0x08, 0));
    root = Join({root,
                 {ShortEntry("LOOPA", 0x10, 5)},
                 LongNameEntries(u"After long name.txt"),
                 {ShortEntry("AFTERL~1TXT", 0x20, 0, 3)},
                 {ShortEntry("LAST    TXT", 0x20, 0, 4)}});
    image.Directory({2}, root);
    image.Directory({5}, Join({DotEntries(5, 0), {ShortEntry("LOOPB", 0x10, 6)}}));
    image.Directory({6}, Join({DotEntries(6, 5), {ShortEntry("TOROOT", 0x10, 2), ShortEntry("IN      TXT", 0x20, 0, 1)}}));
    auto m = Mount(image);
    ASSERT_EQ(m->status, MountStatus::Done);
    EXPECT_EQ(m->lines, (std::vector<std::string>{
                            "Root/LOOPA|Directory|0",
                            "Root/LOOPA/LOOPB|Directory|0",
                            "Root/LOOPA/LOOPB/TOROOT|Directory|0",
                            "Root/LOOPA/LOOPB/IN.TXT|File|1",
                            "Root/After long name.txt|File|3",
                            "Root/LAST.TXT|File|4",
                        }))
        << "label first: " << labelFirst;
  }
}

// Two root folders, each holding a folder entry whose first cluster is the
// root cluster: with or without a volume label first in the root, and with
// those entries live or deleted. The listing and the saved tree keep every
// live root entry with its long name; only the cyclic entries are cut short
// (a live one listed as an empty folder, a deleted one left out).
TEST_F(FatDamagedTest, RootClusterEntriesUnderTwoFoldersCostOnlyThemselves) {
  struct Case {
    bool labelFirst;
    bool deleted;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << "label first " << c.labelFirst << ", deleted " << c.deleted);
    FatImageBuilder image(false, 64);
    auto toRoot = [&] {
      std::vector<Entry> entries = Join({LongNameEntries(u"toRoot"), {ShortEntry("TOROOT", 0x10, 2)}});
      if (c.deleted)
        for (Entry& e : entries) e[0] = 0xE5;
      return entries;
    };
    std::vector<Entry> root;
    if (c.labelFirst) root.push_back(ShortEntry("MY VOLUME  ", 0x08, 0));
    root = Join({root,
                 LongNameEntries(u"loopA"),
                 {ShortEntry("LOOPA", 0x10, 5)},
                 LongNameEntries(u"loopB"),
                 {ShortEntry("LOOPB", 0x10, 6)},
                 LongNameEntries(u"After long name.txt"),
                 {ShortEntry("AFTERL~1TXT", 0x20, 10, 3)},
                 {ShortEntry("LAST    TXT", 0x20, 11, 4)}});
    image.Directory({2}, root);
    image.Directory({5}, Join({DotEntries(5, 0), toRoot(), {ShortEntry("A       TXT", 0x20, 12, 1)}}));
    image.Directory({6}, Join({DotEntries(6, 0), toRoot()}));
    image.Chain({10});
    image.Chain({11});
    image.Chain({12});
    std::copy_n("abc", 3, image.ClusterBytes(10).begin());
    std::copy_n("last", 4, image.ClusterBytes(11).begin());
    image.ClusterBytes(12)[0] = 'a';
    auto m = Mount(image);
    ASSERT_EQ(m->status, MountStatus::Done);
    // A live cyclic entry is an empty folder; a deleted one, whose folder is
    // the root already read, is not listed again.
    std::vector<std::string> expected = {"Root/loopA|Directory|0", "Root/loopA/toRoot|Directory|0",
                                         "Root/loopA/A.TXT|File|1", "Root/loopB|Directory|0",
                                         "Root/loopB/toRoot|Directory|0", "Root/After long name.txt|File|3",
                                         "Root/LAST.TXT|File|4"};
    if (c.deleted) std::erase_if(expected, [](const std::string& line) { return line.find("toRoot") != line.npos; });
    EXPECT_EQ(m->lines, expected);

    // The saved tree holds every live file, byte for byte, under its long name.
    const std::string target = dir.File(std::string("saved") + (c.labelFirst ? "L" : "") + (c.deleted ? "D" : ""));
    std::filesystem::create_directories(target);
    SaveReport report;
    report.onItem = [](const SaveItem&) {};
    ASSERT_TRUE(SaveNode(m->context, *m->context.clusterTree.Root(), target, SaveFollowChains, 0, report));
    auto bytes = [&](const std::string& rel) {
      const std::vector<uint8_t> b = test::ReadFileBytes(target + "/Root/" + rel);
      return std::string(b.begin(), b.end());
    };
    EXPECT_EQ(bytes("After long name.txt"), "abc");
    EXPECT_EQ(bytes("LAST.TXT"), "last");
    EXPECT_EQ(bytes("loopA/A.TXT"), "a");
    EXPECT_TRUE(std::filesystem::is_directory(target + "/Root/loopB"));
  }
}

// A long-name part ends at its NUL: what follows it in the entry (the 0xFFFF
// padding, or stray characters) is not part of the name.
TEST_F(FatDamagedTest, LongNameStopsAtItsTerminator) {
  FatImageBuilder image(false, 64);
  std::vector<Entry> lfn = LongNameEntries(u"ab");
  // "ab", NUL, then stray characters in the rest of the first piece and in
  // the second and third pieces.
  Entry& part = lfn[0];
  const char16_t stray[] = {u'a', u'b', 0, u'X', u'Y', u'Z', u'Q', u'R', u'S', u'T', u'U', u'V', u'W'};
  const size_t offsets[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  for (size_t i = 0; i < 13; ++i) {
    part[offsets[i]] = static_cast<uint8_t>(stray[i] & 0xFF);
    part[offsets[i] + 1] = static_cast<uint8_t>(stray[i] >> 8);
  }
  image.Directory({2}, Join({lfn, {ShortEntry("AB", 0x20, 0, 1)}}));
  auto m = Mount(image);
  EXPECT_EQ(m->lines, (std::vector<std::string>{"Root/ab|File|1"}));
}

}  // namespace
}  // namespace tessaly
