// Real files made by real tools, copied onto a FAT volume with mtools and
// deleted, are carved from the image, listed in the carved tree and saved:
// each saved file holds exactly the original bytes, its size read from its
// own structure.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/fs/mount.h"
#include "engine/output/count_nodes.h"
#include "engine/output/read_file_data.h"
#include "engine/output/save_node.h"
#include "engine/scan/carve.h"
#include "fixtures/save_fixture.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

TEST(CarveEndToEnd, DeletedFilesOfAFatVolumeAreCarvedAndSavedWithTheirBytes) {
  for (const char* tool : {"convert", "pdfunite", "mkfs.fat", "mcopy", "mdel"})
    if (!test::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  test::TempDir dir;
  // ImageMagick may not write PDF directly; its PDF/A writer may, and
  // pdfunite rewrites that with the usual binary comment line.
  const std::string make =
      "cd '" + dir.path() +
      "' && export MTOOLS_SKIP_CHECK=1"
      " && convert -size 320x240 gradient:red-blue -swirl 120 photo.jpg"
      " && convert -size 200x150 xc:white -fill blue -draw 'circle 100,75 100,20' picture.png"
      " && convert -size 48x40 gradient:green-yellow image.bmp"
      " && convert -size 100x80 xc:orange PDFA:raw.pdf && pdfunite raw.pdf document.pdf"
      " && printf 'kept text\\n' > notes.txt"
      " && mkfs.fat -F 16 -s 4 -C volume.img 16384 >/dev/null"
      " && mcopy -i volume.img photo.jpg ::/PHOTO.JPG && mcopy -i volume.img picture.png ::/PICTURE.PNG"
      " && mcopy -i volume.img image.bmp ::/IMAGE.BMP && mcopy -i volume.img notes.txt ::/NOTES.TXT"
      " && mcopy -i volume.img document.pdf ::/DOCUMENT.PDF"
      " && mdel -i volume.img ::/PHOTO.JPG ::/PICTURE.PNG ::/IMAGE.BMP ::/DOCUMENT.PDF";
  std::string output;
  ASSERT_EQ(test::Run(make, &output), 0) << output;

  DeviceInfo device = test::ImageDevice(dir.File("volume.img"));
  test::MessageRecorder log;
  ScanContext scan;
  scan.device = &device;
  scan.logWindow = &log;
  CancelRequested = 0;
  ASSERT_EQ(CarveFileTypes(scan, AllFileTypes()), CarveStatus::Done);
  ASSERT_EQ(device.carvedFiles.size(), 4u);
  ASSERT_EQ(device.partitions.size(), 1u);

  MountContext context;
  context.device = &device;
  context.partition = &device.partitions.back();
  context.logWindow = &log;
  ASSERT_EQ(MountPartition(context), MountStatus::Done);
  const CarvedNode& root = *context.carvedTree.root;
  std::vector<std::string> folders;
  for (const CarvedNode* f : root.children) folders.push_back(WideToUtf8(f->name));
  ASSERT_EQ(folders, std::vector<std::string>({"JPG0", "PNG0", "BMP0", "PDF0"}));

  SaveReport report;
  for (const CarvedNode* folder : root.children)
    ASSERT_TRUE(SaveNode(context, *folder, dir.File("out"), 0, 0, report));
  EXPECT_TRUE(report.Complete());
  EXPECT_TRUE(log.logs.empty()) << log.logs.front().message;
  const auto saved = test::SavedFiles(dir.File("out"));
  ASSERT_EQ(saved.size(), 4u);
  EXPECT_EQ(saved.at("JPG0/0.JPG"), test::ReadFileBytes(dir.File("photo.jpg")));
  EXPECT_EQ(saved.at("PNG0/0.PNG"), test::ReadFileBytes(dir.File("picture.png")));
  EXPECT_EQ(saved.at("BMP0/0.BMP"), test::ReadFileBytes(dir.File("image.bmp")));
  // The last hit ends at its own %%EOF, not at the end of the volume.
  EXPECT_EQ(saved.at("PDF0/0.PDF"), test::ReadFileBytes(dir.File("document.pdf")));

  // Viewing reads the same bytes; counting sees four folders and four files.
  std::vector<uint8_t> viewed;
  ASSERT_TRUE(ReadFileData(context, *root.children[0]->children[0], &viewed));
  EXPECT_EQ(viewed, saved.at("JPG0/0.JPG"));
  std::vector<const CarvedNode*> chosen(root.children.begin(), root.children.end());
  const NodeCount count = CountNodes(chosen, 0);
  EXPECT_EQ(count.folders, 4u);
  EXPECT_EQ(count.files, 4u);
  uint64_t bytes = 0;
  for (const auto& [path, data] : saved) bytes += data.size();
  EXPECT_EQ(count.bytes, bytes);
}

}  // namespace
}  // namespace tessaly
