// Free-space extraction against the file-system tools' own free-cluster
// counts: volumes made and filled by the real tools, files deleted, and the
// packed output must hold exactly as many clusters as fsck.fat or dump.exfat
// report free.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "engine/output/free_space.h"
#include "fixtures/save_fixture.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

struct ToolCase {
  const char* fs;
  const char* tools;  // needed on PATH
  const char* make;   // shell, in the temp folder, makes v.img
  const char* count;  // shell printing the tool's report
  const char* pattern;  // regex over the report: free count, or used then total
  bool usedAndTotal;
};

TEST(FreeSpaceToolCountTest, PackedOutputHoldsTheToolsFreeClusterCount) {
  const ToolCase cases[] = {
      {"FAT32", "mkfs.fat mcopy fsck.fat",
       "truncate -s 40M v.img && mkfs.fat -F 32 v.img >/dev/null && head -c 300000 /dev/urandom > a && "
       "head -c 70000 /dev/urandom > b && MTOOLS_SKIP_CHECK=1 mcopy -i v.img a b ::/ && "
       "MTOOLS_SKIP_CHECK=1 mdel -i v.img ::/a",
       "fsck.fat -n -v v.img", R"(files, (\d+)/(\d+) clusters)", true},
      {"EXFAT", "mkfs.exfat dump.exfat", "truncate -s 16M v.img && mkfs.exfat v.img >/dev/null", "dump.exfat v.img",
       R"(Free Clusters:\s*(\d+))", false},
  };
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.fs);
    bool have = true;
    std::string tools = c.tools;
    for (size_t p = 0; p < tools.size();) {
      const size_t e = std::min(tools.find(' ', p), tools.size());
      have = have && test::HaveTool(tools.substr(p, e - p));
      p = e + 1;
    }
    if (!have) continue;
    test::TempDir dir;
    ASSERT_EQ(test::Run("cd " + dir.path() + " && " + c.make), 0);
    std::string report;
    test::Run("cd " + dir.path() + " && " + c.count, &report);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(report, m, std::regex(c.pattern))) << report;
    const uint64_t toolFree =
        c.usedAndTotal ? std::stoull(m[2].str()) - std::stoull(m[1].str()) : std::stoull(m[1].str());

    DeviceInfo device = test::ImageDevice(dir.File("v.img"));
    PartitionInfo partition = test::DetectVolume(device, 0, device.sizeBytes);
    ASSERT_EQ(partition.fsName, c.fs);
    test::RecordingSink log;
    MountContext context;
    context.device = &device;
    context.partition = &partition;
    context.logWindow = &log;
    context.progressWindow = &log;
    FreeSpaceStats stats;
    ASSERT_TRUE(ExtractFreeSpace(context, dir.File("free.bin"), FreeSpacePacked, false, &stats));
    EXPECT_EQ(stats.clustersCopied, toolFree);
    EXPECT_EQ(test::ReadFileBytes(dir.File("free.bin")).size(), toolFree * partition.clusterSize);
    EXPECT_TRUE(log.Lines(LogError).empty());
  }
}

}  // namespace
}  // namespace tessaly
