// Short (8.3) names whose extension is shorter than three characters, as
// mtools writes them in upper case and in lower case (case bits, no long
// name): listed without the extension's padding blanks, for live and deleted
// files and folders, on FAT16 and FAT32.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fs/mount.h"
#include "fixtures/fat_image_builder.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

TEST(FatShortNames, ShortExtensionsAreListedWithoutPaddingBlanks) {
  if (!test::HaveTool("mkfs.fat") || !test::HaveTool("mcopy")) GTEST_SKIP() << "mkfs.fat or mtools missing";
  for (const char* fat : {"16", "32"}) {
    SCOPED_TRACE(std::string("FAT") + fat);
    test::TempDir dir;
    // upper/ and lower/ hold the same names in the two cases; deleted ones lose
    // their first letter to "?".
    const std::string script =
        "cd '" + dir.path() + "' && export MTOOLS_SKIP_CHECK=1 LANG=C.UTF-8 LC_ALL=C.UTF-8 && " +
        "mkfs.fat -F " + fat + " -C img 40960 >/dev/null && printf abc > f && "
        "mmd -i img ::/upper ::/lower ::/upper/AB.D ::/lower/ab.d ::/upper/OLD.D ::/lower/old.d && "
        "mcopy -i img f ::/upper/X.C && mcopy -i img f ::/upper/README.MD && mcopy -i img f ::/upper/Y.C && "
        "mcopy -i img f ::/lower/x.c && mcopy -i img f ::/lower/readme.md && mcopy -i img f ::/lower/gone.md && "
        "mdel -i img ::/upper/Y.C ::/lower/gone.md && mdeltree -i img ::/upper/OLD.D ::/lower/old.d";
    std::string out;
    ASSERT_EQ(test::Run(script, &out), 0) << out;

    DeviceInfo device = test::ImageDevice(dir.File("img"));
    PartitionInfo partition = test::FatPartitionOf(dir.File("img"));
    ASSERT_EQ(partition.fsName, std::string("FAT") + fat);
    test::RecordingSink sink;
    MountContext context;
    context.device = &device;
    context.partition = &partition;
    context.logWindow = &sink;
    ASSERT_EQ(MountPartition(context), MountStatus::Done);
    EXPECT_EQ(test::TreeLines(context.clusterTree), (std::vector<std::string>{
                                                        "Root/upper|Directory|0",
                                                        "Root/upper/AB.D|Directory|0",
                                                        "Root/upper/?LD.D|DeletedDirectory|0",
                                                        "Root/upper/X.C|File|3",
                                                        "Root/upper/README.MD|File|3",
                                                        "Root/upper/?.C|DeletedFile|3",
                                                        "Root/lower|Directory|0",
                                                        "Root/lower/ab.d|Directory|0",
                                                        "Root/lower/?ld.d|DeletedDirectory|0",
                                                        "Root/lower/x.c|File|3",
                                                        "Root/lower/readme.md|File|3",
                                                        "Root/lower/?one.md|DeletedFile|3",
                                                    }));
  }
}

}  // namespace
}  // namespace tessaly
