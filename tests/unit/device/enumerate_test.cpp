// Disk enumeration over a fake sysfs tree whose device nodes are image
// files, and opening image files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/device/enumerate.h"
#include "fixtures/table_builders.h"
#include "fixtures/test_support.h"
#include "platform/platform_disks.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMiB = 1024 * 1024;

// Missing parent folders are created first, because an ofstream does not create them. The
// temporary stream closes at the end of its statement, so the text can be read as soon as this
// returns.
void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A fake machine: sys/block, sys/class/block, dev and a mountinfo file.
class FakeMachine {
 public:
  // Only the disk and node folders exist from the start. The class folder appears with the first
  // AddPartition, and mountinfo stays absent until a test writes it.
  FakeMachine() {
    roots.sysBlock = dir.File("sys/block");
    roots.sysClassBlock = dir.File("sys/class/block");
    roots.dev = dir.File("dev");
    roots.mountInfo = dir.File("mountinfo");
    fs::create_directories(roots.sysBlock);
    fs::create_directories(roots.dev);
  }

  // A disk folder with identity files; `node` is the image behind /dev/<name>
  // (empty: no node, so the disk cannot be opened).
  void AddDisk(const std::string& name, const std::string& dev, uint64_t sizeSectors, const test::Image* node,
               const std::string& vendor = "", const std::string& model = "", const std::string& rev = "",
               const std::string& serial = "") {
    fs::path base = fs::path(roots.sysBlock) / name;
    // The size counts 512-byte sectors whatever the node holds: 65536 stands for 33554432 bytes.
    WriteText(base / "size", std::to_string(sizeSectors) + "\n");
    WriteText(base / "dev", dev + "\n");
    // An empty text leaves its file out altogether, so the reader meets a missing file and not a
    // blank one.
    if (!vendor.empty()) WriteText(base / "device/vendor", vendor + "\n");
    if (!model.empty()) WriteText(base / "device/model", model + "\n");
    if (!rev.empty()) WriteText(base / "device/rev", rev + "\n");
    if (!serial.empty()) WriteText(base / "device/serial", serial + "\n");
    if (node) {
      EXPECT_TRUE(test::WriteFileBytes(roots.dev + "/" + name, *node));
    }
  }

  // A partition is spread over two trees: a folder below its disk marks it as a partition, while
  // its start sector and device number are in the class folder. The start has to equal one in the
  // disk's partition table for the two to be matched.
  void AddPartition(const std::string& disk, const std::string& part, const std::string& dev, uint64_t start) {
    WriteText(fs::path(roots.sysBlock) / disk / part / "partition", "1\n");
    WriteText(fs::path(roots.sysClassBlock) / part / "start", std::to_string(start) + "\n");
    WriteText(fs::path(roots.sysClassBlock) / part / "dev", dev + "\n");
  }

  test::TempDir dir;
  EnumerationRoots roots;
};

// A disk image with two primaries (sectors 2048 and 6144) and a logical.
test::Image TwoPartitionDisk() {
  test::Image img(4 * kMiB, 0);
  test::PutMbrEntry(img, 0, 0, 0x83, 2048, 2048);
  test::PutMbrEntry(img, 0, 1, 0x83, 4096, 2048);
  // Type 0x05 is an extended partition, a container for logical ones. It is not listed itself, so
  // this disk yields three partitions.
  test::PutMbrEntry(img, 0, 2, 0x05, 6144, 1024);
  // This entry is in the extended partition's own table, at sector 6144, and its start is relative
  // to that sector: 6144 + 2 = 6146, the start that sda5 is given in sysfs.
  test::PutMbrEntry(img, 6144 * 512, 0, 0x83, 2, 100);
  return img;
}

TEST(Enumerate, ListsDisksInOrderWithIdentityPartitionsAndMountPoints) {
  FakeMachine m;
  test::Image disk = TwoPartitionDisk();
  test::Image blank(1 * kMiB, 0);
  m.AddDisk("sda", "8:0", 65536, &disk, "ATA", "Fake Disk", "1.0", "SN123");
  m.AddDisk("sdb", "8:16", 2048, nullptr);  // no node: cannot be opened
  m.AddDisk("sdaa", "65:160", 2048, &blank, "", "", "", "");
  m.AddDisk("nvme0n1", "259:0", 2048, &blank);
  // The loop and zram disks have readable nodes too, yet they are neither listed nor counted in
  // disksSeen.
  m.AddDisk("loop0", "7:0", 2048, &blank);
  m.AddDisk("zram0", "252:0", 2048, &blank);
  m.AddPartition("sda", "sda1", "8:1", 2048);
  m.AddPartition("sda", "sda2", "8:2", 4096);
  m.AddPartition("sda", "sda5", "8:5", 6146);
  // Each line tries another way to a name. Start 2048 leads to sda1, whose number 8:1 is mounted
  // twice, and the first mount point wins with its \040 turned into a blank. The btrfs line
  // carries 0:40, which belongs to no partition here, so only its source path can lead to sda5. No
  // line mentions sda2, which therefore keeps the name Partition1.
  WriteText(m.roots.mountInfo,
            "21 1 0:20 / /proc rw - proc proc rw\n"
            "30 1 8:1 / /mnt/my\\040disk rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
            "31 1 8:1 / /srv/bind rw - ext4 /dev/sda1 rw\n"
            "32 1 0:40 / /data rw - btrfs " + m.roots.dev + "/sda5 rw\n");

  DeviceList list;
  EnumerationReport report;
  EnumerateDevices(list, m.roots, &report);

  EXPECT_EQ(report.disksSeen, 4);
  EXPECT_EQ(report.disksNotOpened, 1);
  EXPECT_EQ(report.notOpenedReason, "No such file or directory");
  ASSERT_EQ(list.size(), 3u);
  std::vector<std::string> paths;
  std::vector<int> numbers;
  for (const DeviceInfo& d : list) {
    paths.push_back(d.path);
    numbers.push_back(d.diskNumber);
    EXPECT_EQ(d.kind, PhysicalDisk);
    EXPECT_EQ(d.sectorSize, 512);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{m.roots.dev + "/sda", m.roots.dev + "/sdaa", m.roots.dev + "/nvme0n1"}));
  // The unopened sdb still uses up number 1, so the numbers of the listed disks have a gap.
  EXPECT_EQ(numbers, (std::vector<int>{0, 2, 3}));

  const DeviceInfo& sda = list.front();
  EXPECT_EQ(sda.vendorId, "ATA");
  EXPECT_EQ(sda.productId, "Fake Disk");
  EXPECT_EQ(sda.productRevision, "1.0");
  EXPECT_EQ(sda.serialNumber, "SN123");
  // The parts are joined without separators: vendor, product, serial, revision "1.0" and then disk
  // number "0". With no identity texts only the number is left, as in the "2" of the next disk.
  EXPECT_EQ(sda.displayName, "ATAFake DiskSN1231.00");
  EXPECT_EQ(sda.sizeBytes, 65536u * 512);  // sysfs size: the node is a plain file
  EXPECT_EQ(sda.cylinders, 0u);            // no geometry for a plain file
  std::vector<std::string> names;
  for (const PartitionInfo& p : sda.partitions) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"/mnt/my disk", "Partition1", "/data"}));
  EXPECT_EQ(std::next(list.begin())->displayName, "2");
  // A blank disk lists nothing: its size is not known while its tables are read.
  EXPECT_TRUE(std::next(list.begin())->partitions.empty());
}

TEST(Enumerate, WholeDiskFileSystemTakesTheMountPoint) {
  if (!test::HaveTool("mkfs.fat")) GTEST_SKIP() << "mkfs.fat missing";
  FakeMachine m;
  // The image is empty but its pointer is not null, so AddDisk creates a node of zero bytes, which
  // truncate then grows to 8 MiB, the 16384 sectors given to sysfs.
  test::Image none;
  m.AddDisk("vda", "254:0", 16384, &none);
  ASSERT_EQ(test::Run("truncate -s 8M " + m.roots.dev + "/vda && mkfs.fat -F 16 -s 1 " + m.roots.dev + "/vda"), 0);
  // The number 254:0 is that of the disk itself, since a file system without a partition table has
  // no partition number to look up.
  WriteText(m.roots.mountInfo, "27 1 254:0 / / rw,relatime - vfat /dev/vda rw\n");
  DeviceList list;
  EnumerateDevices(list, m.roots);
  ASSERT_EQ(list.size(), 1u);
  ASSERT_EQ(list.front().partitions.size(), 1u);
  EXPECT_EQ(list.front().partitions.front().name, "/");
  EXPECT_EQ(list.front().partitions.front().fsName, "FAT16");
}

TEST(Enumerate, AtMost32DisksAreNumbered) {
  FakeMachine m;
  test::Image blank(4096, 0);
  for (int i = 0; i < 40; ++i) {
    std::string name = "sd";
    // Indexes 0 to 25 give sda to sdz and 26 to 39 give sdaa to sdan, so the 32nd disk, index 31,
    // is 'a' + 5, or sdaf.
    name += i < 26 ? std::string(1, char('a' + i)) : "a" + std::string(1, char('a' + i - 26));
    m.AddDisk(name, "8:" + std::to_string(i * 16), 8, &blank);
  }
  DeviceList list;
  EnumerateDevices(list, m.roots);
  ASSERT_EQ(list.size(), 32u);
  EXPECT_EQ(list.back().path, m.roots.dev + "/sdaf");
  EXPECT_EQ(list.back().diskNumber, 31);
}

TEST(Enumerate, MissingSysfsListsNothing) {
  EnumerationRoots roots;
  roots.sysBlock = "/nonexistent/sys/block";
  roots.mountInfo = "/nonexistent/mountinfo";
  DeviceList list;
  EnumerationReport report;
  EnumerateDevices(list, roots, &report);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(report.disksSeen, 0);
}

TEST(DiskNames, NaturalOrder) {
  std::vector<std::string> names = {"nvme1n1", "sdaa", "vda",     "sdb",  "nvme0n10", "sda",
                                    "hda",     "sdz",  "nvme0n2", "mmcblk0", "sdab"};
  // Plain string order would put sdaa before sdb and n10 before n2. Here the shorter sd names come
  // first and digits compare as numbers, while the sd, hd, vd, nvme and mmcblk families keep a
  // fixed order that is not alphabetical.
  std::sort(names.begin(), names.end(), platform::DiskNameLess);
  EXPECT_EQ(names, (std::vector<std::string>{"sda", "sdb", "sdz", "sdaa", "sdab", "hda", "vda", "nvme0n2",
                                             "nvme0n10", "nvme1n1", "mmcblk0"}));
}

// A real block device behind the node: its size comes from the device, not
// from sysfs; opening it as an image works the same way.
TEST(Enumerate, BlockDeviceNodeIsSizedByTheDevice) {
  if (!test::IsRoot() || !test::HaveTool("losetup")) GTEST_SKIP() << "needs root and losetup";
  FakeMachine m;
  test::Image disk = TwoPartitionDisk();
  std::string backing = m.dir.File("backing.img");
  ASSERT_TRUE(test::WriteFileBytes(backing, disk));
  std::string loop;
  if (test::Run("losetup -f --show " + backing, &loop) != 0) GTEST_SKIP() << "losetup failed: " << loop;
  // The tool prints the device path with a newline, which would otherwise become part of the link
  // target and the later commands.
  loop.erase(loop.find_last_not_of("\n") + 1);
  // Sysfs claims a single sector, so the expected 4 MiB can only come from the device. No node is
  // written because the symlink takes its place.
  m.AddDisk("sda", "8:0", 1, nullptr);
  fs::create_symlink(loop, m.roots.dev + "/sda");
  DeviceList list;
  EnumerateDevices(list, m.roots);
  DeviceList images;
  bool opened = OpenImageFile(loop, images);
  // The loop device is detached before the assertions, since a failing ASSERT returns from the
  // test and would leave it attached.
  test::Run("losetup -d " + loop);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front().sizeBytes, disk.size());
  EXPECT_EQ(list.front().partitions.size(), 3u);
  ASSERT_TRUE(opened);
  EXPECT_EQ(images.front().sizeBytes, disk.size());
  EXPECT_EQ(images.front().partitions.size(), 3u);
}

TEST(DiskGeometry, WrappedCylinderCountIsComputedFromTheSize) {
  constexpr uint64_t kCylinder = 255ull * 63 * 512;
  EXPECT_EQ(platform::FullCylinderCount(1000, 255, 63, 1000 * kCylinder), 1000u);
  // The count is cut to 16 bits: 121601 - 65536 = 56065. Dividing the size by the cylinder size
  // restores 121601, and the 5 extra bytes do not make another cylinder.
  EXPECT_EQ(platform::FullCylinderCount(121601 & 0xFFFF, 255, 63, 121601 * kCylinder + 5), 121601u);
  // With zero heads and sectors there is no cylinder size to divide by, so the given count stands.
  EXPECT_EQ(platform::FullCylinderCount(7, 0, 0, 1ull << 40), 7u);
}

TEST(MountInfo, OctalEscapesAreUndone) {
  // An escape is a backslash with three octal digits: 040 is 32, a blank, and 134 is 92, the
  // backslash. With too few digits or with a 9 among them, the text stays as it is.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/mnt/my\\040disk", "/mnt/my disk"},
      {"/a\\011b\\012c", "/a\tb\nc"},
      {"/back\\134slash", "/back\\slash"},
      {"/trailing\\04", "/trailing\\04"},
      {"/not\\999octal", "/not\\999octal"},
      {"/plain", "/plain"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(platform::UnescapeMountField(in), out) << in;
}

class OpenImage : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

TEST_F(OpenImage, RecordDescribesTheFile) {
  test::Image img = TwoPartitionDisk();
  ASSERT_TRUE(test::WriteFileBytes(dir_.File("disk.dsk"), img));
  std::error_code ec;
  fs::path old = fs::current_path();
  // The relative path resolves only from inside this folder, and the record must still hold the
  // absolute one. The old folder is restored before any further assertion, so a failure cannot
  // leave later tests running here.
  fs::current_path(dir_.path());
  DeviceList list;
  bool ok = OpenImageFile("./disk.dsk", list);
  fs::current_path(old, ec);
  ASSERT_TRUE(ok);
  ASSERT_EQ(list.size(), 1u);
  const DeviceInfo& d = list.front();
  EXPECT_EQ(d.path, dir_.File("disk.dsk"));
  EXPECT_EQ(d.displayName, d.path);
  EXPECT_EQ(d.serialNumber, "raw");  // what the image is
  EXPECT_EQ(d.kind, ImageFile);
  EXPECT_EQ(d.sectorSize, 512);
  EXPECT_EQ(d.sizeBytes, img.size());
  EXPECT_EQ(d.partitions.size(), 3u);
  EXPECT_EQ(d.partitions.front().devicePath, d.path);
}

TEST_F(OpenImage, RefusesWhatIsNotAnImage) {
  // A blocking open of a FIFO for reading waits until a writer appears, and none does here, so the
  // refusal must come without such a wait.
  ASSERT_EQ(::mkfifo(dir_.File("fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string why;
  };
  const std::vector<Case> cases = {
      {dir_.path(), "is a directory"},
      {dir_.File("fifo"), "not a regular file or block device"},
      {"/dev/null", "not a regular file or block device"},
      {dir_.File("missing.img"), "No such file or directory"},
  };
  for (const Case& c : cases) {
    // A fresh list for each case shows that a refused path adds no record.
    DeviceList list;
    std::string why;
    EXPECT_FALSE(OpenImageFile(c.path, list, &why)) << c.path;
    EXPECT_EQ(why, c.why) << c.path;
    EXPECT_TRUE(list.empty());
  }
}

}  // namespace
}  // namespace tessaly
