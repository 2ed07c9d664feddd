// PATH components naming FAT entries by their 8.3 short names, on volumes
// made by mkfs.fat and mtools (FAT16 and FAT32): a long-named file, folder and
// deleted file found by the short name mtools gave them; long names still
// match first.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/fs/node_path.h"
#include "engine/fs/volume.h"
#include "fixtures/fat_image_builder.h"
#include "fixtures/recording_sink.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

std::vector<std::string> FoundPaths(const MountedVolume& volume, const std::string& path) {
  std::vector<std::string> out;
  for (const NodeAtPath& entry : FindPath(volume, path)) out.push_back(entry.path);
  return out;
}

TEST(FatShortNamePaths, ShortNamesFindLongNamedEntriesAfterTheLongNames) {
  if (!test::HaveTool("mkfs.fat") || !test::HaveTool("mcopy")) GTEST_SKIP() << "mkfs.fat or mtools missing";
  for (const char* fat : {"16", "32"}) {
    SCOPED_TRACE(std::string("FAT") + fat);
    test::TempDir dir;
    // mtools gives the long names REPORT~1.TXT, REPORT~2.TXT, XY~1.TXT,
    // LONGFO~1 and DRAFTN~1.TXT (deleted: ?RAFTN~1.TXT). QQ~1.TXT has no long
    // name; it is patched to XY~1.TXT below, so one entry is listed under the
    // short name that another one carries beside its long name.
    const std::string script =
        "cd '" + dir.path() + "' && export MTOOLS_SKIP_CHECK=1 LANG=C.UTF-8 LC_ALL=C.UTF-8 && " +
        "mkfs.fat -F " + fat + " -C img 40960 >/dev/null && printf abc > f && printf longer > g && "
        "mcopy -i img f ::/report-2024.txt && mcopy -i img g ::/report-2025.txt && "
        "mcopy -i img f '::/x y.txt' && mcopy -i img g ::/QQ~1.TXT && mcopy -i img f ::/readme.txt && "
        "mmd -i img '::/Long Folder Name' && mcopy -i img f '::/Long Folder Name/inner.txt' && "
        "mcopy -i img f '::/draft notes.txt' && mdel -i img '::/draft notes.txt'";
    std::string out;
    ASSERT_EQ(test::Run(script, &out), 0) << out;
    std::vector<uint8_t> image = test::ReadFileBytes(dir.File("img"));
    const std::string from = "QQ~1    TXT";
    auto at = std::search(image.begin(), image.end(), from.begin(), from.end());
    ASSERT_NE(at, image.end());
    const std::string to = "XY~1    TXT";
    std::copy(to.begin(), to.end(), at);
    ASSERT_TRUE(test::WriteFileBytes(dir.File("img"), image));

    DeviceInfo device = test::ImageDevice(dir.File("img"));
    PartitionInfo partition = test::FatPartitionOf(dir.File("img"));
    ASSERT_EQ(partition.fsName, std::string("FAT") + fat);
    test::RecordingSink sink;
    MountedVolume volume;
    volume.context.device = &device;
    volume.context.partition = &partition;
    volume.context.logWindow = &sink;
    ASSERT_EQ(MountVolume(volume), MountStatus::Done);

    using Paths = std::vector<std::string>;
    const struct {
      const char* path;
      Paths found;
    } cases[] = {
        {"Root/REPORT~1.TXT", {"Root/report-2024.txt"}},
        {"report~2.txt", {"Root/report-2025.txt"}},  // case ignored, "Root/" left out
        {"Root/LONGFO~1/INNER.TXT", {"Root/Long Folder Name/inner.txt"}},
        {"Root/longfo~1", {"Root/Long Folder Name"}},
        {"Root/?RAFTN~1.TXT", {"Root/draft notes.txt"}},  // deleted: as the listed short name shows it
        {"Root/DRAFTN~1.TXT", {}},
        {"Root/REPORT~1", {}},  // the whole 8.3 name, extension included
        {"Root/README.TXT", {"Root/readme.txt"}},  // no long name: its own name, ignoring case
        // A listed name wins over a short name kept beside a long name.
        {"Root/XY~1.TXT", {"Root/XY~1.TXT"}},
        {"Root/xy~1.txt", {"Root/XY~1.TXT"}},
        {"Root/x y.txt", {"Root/x y.txt"}},
    };
    for (const auto& c : cases) EXPECT_EQ(FoundPaths(volume, c.path), c.found) << c.path;
    // The file found by its short name is the long-named file itself.
    const std::vector<NodeAtPath> report = FindPath(volume, "Root/REPORT~2.TXT");
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].node.Size(), 6u);
    EXPECT_EQ(report[0].node.ShortName(), u"REPORT~2.TXT");
  }
}

}  // namespace
}  // namespace tessaly
