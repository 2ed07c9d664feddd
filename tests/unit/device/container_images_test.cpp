// Container images (EWF, VMDK, VHD, VHDX, QCOW2) made by the real tools from
// a test disk: each opens as exactly the disk it holds; damaged or incomplete
// ones give one clear reason; an EWF image is checked against its stored MD5.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "engine/device/container_format.h"
#include "engine/device/device_log.h"
#include "engine/device/enumerate.h"
#include "engine/device/image_verify.h"
#include "engine/device/properties.h"
#include "engine/output/output_target.h"
#include "engine/util/md5.h"
#include "fixtures/container_images.h"
#include "fixtures/recording_sink.h"
#include "fixtures/test_support.h"
#include "fixtures/test_volume.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using test::ContainerRecipe;

// --- recognition by content -------------------------------------------------

TEST(ContainerFormat, RecognisedByContentNotByName) {
  struct Case {
    const char* what;
    std::string head;
    std::string tail;
    uint8_t format;
  };
  const std::string footer = std::string("conectix") + std::string(504, '\0');
  const Case cases[] = {
      {"E01", std::string("EVF\x09\x0d\x0a\xff\x00", 8) + "rest", "", ContainerEwf},
      {"Ex01", std::string("EVF2\x0d\x0a\x81\x00", 8), "", ContainerEwf},
      {"L01 (logical files, no disk)", std::string("LVF\x09\x0d\x0a\xff\x00", 8), "", ContainerFlat},
      {"VMDK sparse", "KDMV\x01\x00\x00\x00", "", ContainerVmdk},
      {"VMDK COWD", "COWD", "", ContainerVmdk},
      {"VMDK descriptor", "# Disk DescriptorFile\nversion=1\n", "", ContainerVmdk},
      {"VMDK descriptor after blank lines", "\r\n\n  #Disk DescriptorFile\n", "", ContainerVmdk},
      {"other text", "# Notes\nversion=1\n", "", ContainerFlat},
      {"VHDX", "vhdxfile", "", ContainerVhdx},
      {"dynamic VHD", "conectix", "", ContainerVhd},
      {"fixed VHD: footer in the last 512 bytes", std::string(512, '\0'), footer, ContainerVhd},
      {"fixed VHD of an old maker: 511-byte footer", std::string(512, '\0'), std::string(1, '\0') + footer.substr(0, 511),
       ContainerVhd},
      {"QCOW", "QFI\xfb", "", ContainerQcow},
      {"MBR disk", std::string(510, '\0') + "\x55\xaa", std::string(512, '\0'), ContainerFlat},
      {"signature cut short", "QFI", "", ContainerFlat},
      {"empty file", "", "", ContainerFlat},
  };
  for (const Case& c : cases) {
    const auto* head = reinterpret_cast<const uint8_t*>(c.head.data());
    const auto* tail = reinterpret_cast<const uint8_t*>(c.tail.data());
    EXPECT_EQ(DetectContainerFormat(head, c.head.size(), tail, c.tail.size()), c.format) << c.what;
  }
}

TEST(Md5, KnownDigestsWhateverThePieces) {
  const std::pair<std::string, const char*> vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : vectors) {
    Md5 whole;
    whole.Update(text.data(), text.size());
    EXPECT_EQ(whole.FinishHex(), digest) << text;
    Md5 pieces;  // 1, 2, 3 ... bytes at a time, across the 64-byte blocks
    for (size_t at = 0, n = 1; at < text.size(); at += n, ++n) pieces.Update(text.data() + at, std::min(n, text.size() - at));
    EXPECT_EQ(pieces.FinishHex(), digest) << text;
  }
}

// --- containers made by the real tools --------------------------------------

// The FAT16 test disk as a flat image, and a copy with 3 MiB that do not
// compress, so an EWF copy of it spans several 1 MiB segments.
class ContainerImagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const test::TestDisk& disk = test::TestDiskOf(test::TestFs::Fat16);
    if (!disk.error.empty()) GTEST_SKIP() << disk.error;
    flat_ = disk.image;
  }

  // The container of `recipe` holding `flat`, in a folder of its own.
  std::string Make(ContainerRecipe recipe, const std::string& flat, const std::string& name) {
    const std::string folder = dir_.File(name);
    fs::create_directories(folder);
    std::string error;
    std::string path = test::MakeContainer(recipe, flat, folder, &error);
    if (path.empty()) ADD_FAILURE() << error;
    return path;
  }

  std::string MakeSegmentedEwf(const std::string& name) {
    const std::string big = dir_.File(name + ".flat");
    if (!test::MakeIncompressibleCopy(flat_, big, 3u << 20)) return {};
    bigFlat_ = big;
    return Make(ContainerRecipe::Ewf, big, name);
  }

  test::TempDir dir_;
  std::string flat_;
  std::string bigFlat_;
};

class EveryContainer : public ContainerImagesTest, public ::testing::WithParamInterface<test::ContainerRecipeInfo> {};

// The container opens as the flat disk: same size, same partitions, the same
// bytes everywhere (so every listing and saved file is the same too), and the
// end of the disk where the flat image ends.
TEST_P(EveryContainer, ReadsAsExactlyTheDiskItHolds) {
  const std::string path = Make(GetParam().recipe, flat_, "c");
  ASSERT_FALSE(path.empty());
  DeviceList flatList, list;
  ASSERT_TRUE(OpenImageFile(flat_, flatList));
  std::string why;
  ASSERT_TRUE(OpenImageFile(path, list, &why)) << why;
  const DeviceInfo& want = flatList.back();
  DeviceInfo& got = list.back();
  EXPECT_EQ(got.container.format, GetParam().format);
  // The label column says what the image is.
  const std::map<uint8_t, std::string> labels = {
      {ContainerEwf, "E01"}, {ContainerVmdk, "VMDK"}, {ContainerVhd, "VHD"}, {ContainerVhdx, "VHDX"}, {ContainerQcow, "QCOW2"}};
  EXPECT_EQ(got.serialNumber, labels.at(GetParam().format));
  EXPECT_EQ(want.serialNumber, "raw");
  EXPECT_EQ(got.kind, ImageFile);
  EXPECT_EQ(got.sectorSize, 512);
  EXPECT_EQ(got.sizeBytes, want.sizeBytes);
  ASSERT_EQ(got.partitions.size(), want.partitions.size());
  auto b = want.partitions.begin();
  for (auto a = got.partitions.cbegin(); a != got.partitions.cend(); ++a, ++b) {
    EXPECT_EQ(a->name, b->name);
    EXPECT_EQ(a->fsName, b->fsName);
    EXPECT_EQ(a->startOffset, b->startOffset);
    EXPECT_EQ(a->sizeBytes, b->sizeBytes);
    EXPECT_EQ(a->firstTableOffset, b->firstTableOffset);
  }

  const std::vector<uint8_t> expected = test::ReadFileBytes(flat_);
  ASSERT_EQ(expected.size(), want.sizeBytes);
  DeviceHandle h{&got};
  ASSERT_TRUE(OpenDevice(h));
  constexpr uint32_t kPiece = 2u << 20;
  std::vector<uint8_t> buffer(kPiece);
  for (uint64_t at = 0; at < expected.size(); at += kPiece) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kPiece, expected.size() - at));
    ASSERT_EQ(ReadDevice(h, buffer.data(), n, at), n) << "at " << at;
    ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + n, expected.begin() + at)) << "bytes differ in the piece at " << at;
  }
  // Pieces out of order, inside and across what the previous read made the
  // reader fetch ahead, and large ones that start and end inside a chunk (a
  // reader that splits large reads over several handles splits those too):
  // each gives the bytes of its own place.
  const std::pair<uint64_t, uint32_t> pieces[] = {
      {0, kPiece}, {kPiece + 512, 1u << 20}, {kPiece + 512 + (1u << 20), 1u << 20}, {3 * kPiece, kPiece},
      {kPiece, kPiece}, {5 * kPiece + 4096, 128u << 10}, {4 * kPiece, kPiece}, {5 * kPiece, kPiece},
      {2 * kPiece + 1536, kPiece - 1024}, {3 * kPiece + 512, kPiece - 4096}};
  for (const auto& [at, length] : pieces) {
    if (at >= expected.size()) continue;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, expected.size() - at));
    ASSERT_EQ(ReadDevice(h, buffer.data(), length, at), n) << "at " << at;
    ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + n, expected.begin() + at)) << "bytes differ at " << at;
  }
  // Across the end: the bytes up to it; at the end: nothing.
  EXPECT_EQ(ReadDevice(h, buffer.data(), 4096, expected.size() - 512), 512u);
  EXPECT_EQ(ReadDevice(h, buffer.data(), 512, expected.size()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryContainer, ::testing::ValuesIn(test::kContainerRecipes),
                         [](const auto& info) { return std::string(info.param.name); });

// The properties list shows the container kind and the acquisition facts
// that ewfacquire wrote; the stored MD5 is the flat disk's.
TEST_F(ContainerImagesTest, EwfShowsItsAcquisitionFacts) {
  const std::string path = MakeSegmentedEwf("ewf");
  ASSERT_FALSE(path.empty());
  DeviceList list;
  std::string why;
  ASSERT_TRUE(OpenImageFile(path, list, &why)) << why;
  std::map<std::string, std::string> rows;
  for (const Property& p : DevicePropertyList(list.back())) rows[p.key] = p.value;
  Md5 md5;
  const std::vector<uint8_t> bytes = test::ReadFileBytes(bigFlat_);
  md5.Update(bytes.data(), bytes.size());
  EXPECT_EQ(rows["containerFormat"], "EWF");
  EXPECT_EQ(rows["caseNumber"], "CASE-42");
  EXPECT_EQ(rows["examinerName"], "Ada Examiner");
  EXPECT_EQ(rows["evidenceNumber"], "EV-7");
  EXPECT_EQ(rows["description"], "test disk");
  EXPECT_EQ(rows["notes"], "made by tests");
  EXPECT_FALSE(rows["acquisitionDate"].empty());
  EXPECT_EQ(rows["storedMd5"], md5.FinishHex());
  EXPECT_GE(std::stoi(rows["segmentCount"]), 3);

  // A flat image shows none of these rows.
  DeviceList flat;
  ASSERT_TRUE(OpenImageFile(flat_, flat));
  for (const Property& p : DevicePropertyList(flat.back())) EXPECT_NE(p.key, "containerFormat");
}

TEST_F(ContainerImagesTest, VerifyFindsAFlippedByteInACopiedImage) {
  const std::string path = MakeSegmentedEwf("ewf");
  ASSERT_FALSE(path.empty());
  DeviceList list;
  ASSERT_TRUE(OpenImageFile(path, list));
  test::RecordingSink log, progress;
  TaskContext context;
  context.device = &list.back();
  context.logWindow = &log;
  context.progressWindow = &progress;
  ImageVerifyResult good = VerifyImageHash(context);
  EXPECT_EQ(good.status, ImageVerifyStatus::Match);
  EXPECT_EQ(good.computedMd5, good.storedMd5);
  EXPECT_TRUE(log.logs.empty());
  EXPECT_GT(progress.steps, 0u);
  EXPECT_EQ(progress.steps, progress.LastRange());

  // A copy of the set with one byte of the second segment's chunk data flipped.
  const fs::path copy = dir_.File("copy");
  fs::create_directories(copy);
  for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
    fs::copy_file(entry.path(), copy / entry.path().filename());
  const std::string second = (copy / "disk.E02").string();
  std::vector<uint8_t> bytes = test::ReadFileBytes(second);
  ASSERT_GT(bytes.size(), 600000u);
  bytes[bytes.size() / 2] ^= 0x40;
  ASSERT_TRUE(test::WriteFileBytes(second, bytes));
  DeviceList copies;
  std::string why;
  ASSERT_TRUE(OpenImageFile((copy / "disk.E01").string(), copies, &why)) << why;
  context.device = &copies.back();
  ImageVerifyResult bad = VerifyImageHash(context);
  EXPECT_EQ(bad.status, ImageVerifyStatus::Mismatch);
  EXPECT_NE(bad.computedMd5, bad.storedMd5);

  // A flat image has no stored hash to verify against.
  DeviceList flat;
  ASSERT_TRUE(OpenImageFile(flat_, flat));
  context.device = &flat.back();
  EXPECT_EQ(VerifyImageHash(context).status, ImageVerifyStatus::NotEvidence);
}

// Every file a container reads (EWF segments, VMDK extents, parent images)
// is the device as much as its first file: no output may be written onto
// one, and the files beside them stay free for outputs.
TEST_F(ContainerImagesTest, NoOutputOntoAnyFileTheDiskIsReadFrom) {
  struct Case {
    std::string path;                  // what the user opens
    std::vector<std::string> others;   // its other files, by name
  };
  const std::string ewf = MakeSegmentedEwf("ewf");
  const std::string split = Make(ContainerRecipe::VmdkSplit, flat_, "split");
  const std::string qcow = Make(ContainerRecipe::Qcow2Child, flat_, "qcow");
  const std::string vmdk = Make(ContainerRecipe::VmdkChild, flat_, "vmdk");
  ASSERT_FALSE(ewf.empty() || split.empty() || qcow.empty() || vmdk.empty());
  const Case cases[] = {
      {ewf, {"disk.E02", "disk.E03"}},
      {split, {"disk-s001.vmdk"}},
      {qcow, {"base.qcow2"}},
      {vmdk, {"base.vmdk"}},
  };
  for (const Case& c : cases) {
    DeviceList list;
    std::string why;
    ASSERT_TRUE(OpenImageFile(c.path, list, &why)) << why;
    const std::vector<std::string> sources = SourcePaths(list.back());
    const fs::path folder = fs::path(c.path).parent_path();
    for (const std::string& name : c.others) {
      const std::string file = (folder / name).string();
      ASSERT_TRUE(fs::exists(file)) << file;
      const std::vector<uint8_t> before = test::ReadFileBytes(file);
      EXPECT_FALSE(OutputAllowed(file, sources)) << file;
      EXPECT_EQ(CreateOutputFile(file, sources, /*replace=*/true, &why), -1) << file;
      EXPECT_EQ(test::ReadFileBytes(file), before) << file << " left as it was";
    }
    const std::string beside = (folder / "saved.bin").string();
    EXPECT_TRUE(OutputAllowed(beside, sources, &why)) << beside << ": " << why;
  }
}

// Read failures met when the whole disk of `device` is read in 2 MiB pieces;
// each is logged as "读取设备失败: %s,%I64d".
size_t FailedPieces(DeviceInfo& device, test::RecordingSink& log) {
  DeviceHandle h{&device};
  if (!OpenDevice(h)) return SIZE_MAX;
  constexpr uint32_t kPiece = 2u << 20;
  std::vector<uint8_t> buffer(kPiece);
  size_t failed = 0;
  for (uint64_t at = 0; at < device.sizeBytes; at += kPiece)
    if (ReadDeviceLogged(h, &log, buffer.data(), static_cast<uint32_t>(std::min<uint64_t>(kPiece, device.sizeBytes - at)), at) == 0)
      ++failed;
  return failed;
}

// A container closed a moment ago is kept open for the next open of the
// same image; an image replaced at the same path in between is read anew,
// not from what was kept.
TEST_F(ContainerImagesTest, AnImageReplacedBetweenOpensReadsAsTheNewOne) {
  const std::string path = Make(ContainerRecipe::Qcow2, flat_, "swap");
  ASSERT_FALSE(path.empty());
  DeviceList list;
  ASSERT_TRUE(OpenImageFile(path, list));
  DeviceInfo& device = list.back();
  std::vector<uint8_t> bytes = test::ReadFileBytes(flat_);
  constexpr uint32_t kLength = 64u << 10;
  constexpr uint64_t kAt = 1u << 20;
  ASSERT_GE(bytes.size(), kAt + kLength);
  std::vector<uint8_t> buffer(kLength);
  auto readsAs = [&](const std::vector<uint8_t>& want) {
    DeviceHandle h{&device};
    EXPECT_TRUE(OpenDevice(h));
    EXPECT_EQ(ReadDevice(h, buffer.data(), kLength, kAt), kLength);
    return std::equal(buffer.begin(), buffer.end(), want.begin() + kAt);
  };
  EXPECT_TRUE(readsAs(bytes));
  EXPECT_TRUE(readsAs(bytes)) << "taken back after its close";
  std::fill(bytes.begin() + kAt, bytes.begin() + kAt + kLength, 0x5A);
  const std::string changed = dir_.File("changed.flat");
  ASSERT_TRUE(test::WriteFileBytes(changed, bytes));
  // Other clusters too, so that the tables kept from the old image would map
  // the disk's bytes to the wrong places.
  ASSERT_EQ(test::Run("qemu-img convert -q -f raw -O qcow2 -o cluster_size=4096 '" + changed + "' '" + path +
                      "' </dev/null"),
            0);
  EXPECT_TRUE(readsAs(bytes)) << "the image written over the old one";
}

// An EWF set with a segment missing or cut short still opens (what is there
// can be recovered), says it is damaged, and every read of what is missing
// fails and is logged instead of giving zeros as if they were data.
TEST_F(ContainerImagesTest, IncompleteEwfSetsReadWhatIsThereAndLogTheRest) {
  for (const bool cut : {true, false}) {
    const std::string e01 = MakeSegmentedEwf(cut ? "truncated" : "missing");
    ASSERT_FALSE(e01.empty());
    const fs::path e02 = fs::path(e01).parent_path() / "disk.E02";
    if (cut)
      fs::resize_file(e02, fs::file_size(e02) / 2);
    else
      fs::remove(e02);
    DeviceList list;
    std::string why;
    ASSERT_TRUE(OpenImageFile(e01, list, &why)) << why;
    DeviceInfo& device = list.back();
    EXPECT_TRUE(device.container.damaged) << (cut ? "cut" : "missing");
    EXPECT_EQ(device.partitions.size(), 1u) << "the partition table lies in the first segment";
    test::RecordingSink log;
    const size_t failed = FailedPieces(device, log);
    EXPECT_GT(failed, 0u);
    EXPECT_LT(failed, device.sizeBytes / (2u << 20)) << "the first segment's data still reads";
    // One line per piece that reads nothing, and one more for a piece that
    // reaches from readable data into the missing part: its readable sectors
    // are kept, its run of unreadable ones is logged once.
    const size_t lines = log.Lines(LogError).size();
    EXPECT_TRUE(lines == failed || lines == failed + 1) << lines << " lines for " << failed << " failed pieces";
    EXPECT_TRUE(log.Logged("读取设备失败: " + device.displayName + ","));
  }
}

// A chunk whose stored bytes were changed (a compressed one in the first
// segment, a stored one among the incompressible data of the second, the
// last of a segment) reads as zeros with the read-failure line, never as
// other bytes; every other chunk still reads as the disk.
TEST_F(ContainerImagesTest, AChangedEwfChunkReadsAsALoggedFailureNotAsData) {
  struct Case {
    const char* what;
    const char* segment;
    bool lastChunk;  // the segment's last chunk, else its first
  };
  const Case cases[] = {
      {"first chunk of E01", "disk.E01", false},
      {"first chunk of E02", "disk.E02", false},
      {"last chunk of E02", "disk.E02", true},
  };
  for (const Case& c : cases) {
    const std::string e01 = MakeSegmentedEwf(std::string("changed-") + c.segment + (c.lastChunk ? "-last" : ""));
    ASSERT_FALSE(e01.empty());
    const std::string segment = (fs::path(e01).parent_path() / c.segment).string();
    const std::vector<uint8_t> bytes = test::ReadFileBytes(segment);
    // Chunks lie in the "sectors" section (a 76-byte descriptor first); its
    // table section follows the last.
    auto find = [&](const char* type) {
      const std::string name(type, std::strlen(type) + 1);
      return static_cast<size_t>(std::search(bytes.begin(), bytes.end(), name.begin(), name.end()) - bytes.begin());
    };
    const size_t sectors = find("sectors"), table = find("table");
    ASSERT_LT(sectors, table) << c.what;
    const uint64_t at = c.lastChunk ? table - 8 : sectors + 76 + 40;
    const uint8_t flipped = bytes[at] ^ 0x5A;
    ASSERT_TRUE(test::PatchFile(segment, at, &flipped, 1));

    DeviceList list;
    ASSERT_TRUE(OpenImageFile(e01, list));
    DeviceInfo& device = list.back();
    DeviceHandle h{&device};
    ASSERT_TRUE(OpenDevice(h));
    const std::vector<uint8_t> want = test::ReadFileBytes(bigFlat_);
    ASSERT_EQ(want.size(), device.sizeBytes);
    std::vector<uint8_t> got(want.size());
    test::RecordingSink log;
    constexpr uint32_t kPiece = 2u << 20;
    for (uint64_t p = 0; p < got.size(); p += kPiece)
      ReadDeviceLogged(h, &log, got.data() + p, static_cast<uint32_t>(std::min<uint64_t>(kPiece, got.size() - p)), p);
    // What differs is zeros, inside one chunk of 32 KiB.
    uint64_t first = UINT64_MAX, last = 0;
    for (uint64_t i = 0; i < got.size(); ++i) {
      if (got[i] == want[i]) continue;
      ASSERT_EQ(got[i], 0) << c.what << ": byte " << i << " read as other data";
      first = std::min(first, i);
      last = i;
    }
    ASSERT_NE(first, UINT64_MAX) << c.what << ": the changed chunk read as if whole";
    EXPECT_EQ(first / 32768, last / 32768) << c.what;
    EXPECT_EQ(log.Lines(LogError).size(), 1u) << c.what;
    EXPECT_TRUE(log.Logged("读取设备失败: " + device.displayName + ",")) << c.what;
  }
}

// Containers that cannot be read as a disk: the open fails with one reason
// that says what is wrong, or names the file that is missing.
TEST_F(ContainerImagesTest, DamagedContainersSayWhy) {
  struct Case {
    const char* what;
    std::string path;       // what the user opens
    std::string reasonHas;  // a part of the reason given
  };
  std::vector<Case> cases;
  {
    const std::string e01 = MakeSegmentedEwf("table");
    ASSERT_FALSE(e01.empty());
    std::vector<uint8_t> bytes = test::ReadFileBytes(e01);
    const std::string type("table\0", 6);
    auto at = std::search(bytes.begin(), bytes.end(), type.begin(), type.end());
    ASSERT_NE(at, bytes.end());
    // The section header is 76 bytes; the table's own header follows it.
    const size_t offset = static_cast<size_t>(at - bytes.begin()) + 76;
    for (size_t i = 0; i < 64 && offset + i < bytes.size(); ++i) bytes[offset + i] = 0xA5;
    ASSERT_TRUE(test::WriteFileBytes(e01, bytes));
    cases.push_back({"corrupt chunk table", e01, "EWF image cannot be opened (checksum does not match"});
  }
  {
    const std::string child = Make(ContainerRecipe::Qcow2Child, flat_, "orphan");
    ASSERT_FALSE(child.empty());
    fs::remove(fs::path(child).parent_path() / "base.qcow2");
    cases.push_back({"child without its backing file", child, "parent image not found: base.qcow2"});
  }
  {  // the library would read the cut cluster past the end of its buffer
    const std::string qcow = Make(ContainerRecipe::Qcow2, flat_, "cut");
    ASSERT_FALSE(qcow.empty());
    fs::resize_file(qcow, fs::file_size(qcow) - 1000);  // inside its last data cluster
    cases.push_back({"QCOW2 cut inside a cluster", qcow, "QCOW image cut short"});
  }
  {
    // A data cluster entry that is not cluster-aligned: cut to alignment it
    // names the file's last cluster, as written it runs past the end, and
    // libqcow reads it as written (found by fuzzing: a heap overflow).
    const std::string qcow = Make(ContainerRecipe::Qcow2, flat_, "unaligned");
    ASSERT_FALSE(qcow.empty());
    const std::vector<uint8_t> bytes = test::ReadFileBytes(qcow);
    auto be = [&](uint64_t at) {
      uint64_t v = 0;
      for (int i = 0; i < 8; ++i) v = v << 8 | bytes[at + i];
      return v;
    };
    const uint64_t cluster = uint64_t{1} << (be(16) & 0xffffffffu);  // cluster bits: the 32-bit word at 20
    const uint64_t l2 = be(be(40)) & 0x00fffffffffffe00ull;
    ASSERT_EQ(bytes.size() % cluster, 0u);
    uint64_t entry = l2;
    while (entry < l2 + cluster && be(entry) == 0) entry += 8;
    ASSERT_LT(entry, l2 + cluster) << "no data cluster mapped";
    const uint64_t unaligned = (uint64_t{1} << 63) | (bytes.size() - cluster + 0x100);
    uint8_t field[8];
    for (int i = 0; i < 8; ++i) field[i] = static_cast<uint8_t>(unaligned >> (56 - 8 * i));
    ASSERT_TRUE(test::PatchFile(qcow, entry, field, sizeof field));
    cases.push_back({"QCOW2 entry not aligned, its cluster past the end", qcow, "QCOW image cut short"});
    // The same entry as a compressed cluster whose data lies past the end
    // (found by fuzzing: libqcow copies past its buffer).
    const std::string compressed = Make(ContainerRecipe::Qcow2, flat_, "compressed-past-end");
    ASSERT_FALSE(compressed.empty());
    const uint64_t bits = 62 - ((be(16) & 0xffffffffu) - 8);
    const uint64_t past = (uint64_t{1} << 62) | (uint64_t{1} << bits) | (bytes.size() + cluster);
    for (int i = 0; i < 8; ++i) field[i] = static_cast<uint8_t>(past >> (56 - 8 * i));
    ASSERT_TRUE(test::PatchFile(compressed, entry, field, sizeof field));
    cases.push_back({"QCOW2 compressed cluster past the end", compressed, "QCOW image cut short"});
  }
  {
    const std::string child = Make(ContainerRecipe::VmdkChild, flat_, "orphan-vmdk");
    ASSERT_FALSE(child.empty());
    fs::remove(fs::path(child).parent_path() / "base.vmdk");
    cases.push_back({"VMDK child without its parent", child, "parent image not found: base.vmdk"});
  }
  {  // only the child's own folder is looked in, whatever path it records
    const std::string base = Make(ContainerRecipe::Qcow2, flat_, "elsewhere");
    ASSERT_FALSE(base.empty());
    fs::create_directories(dir_.File("child"));
    const std::string child = dir_.File("child/child.qcow2");
    ASSERT_EQ(test::Run("qemu-img create -q -f qcow2 -b '" + base + "' -F qcow2 '" + child + "' </dev/null"), 0);
    cases.push_back({"backing file in another folder", child, "parent image not found: " + base});
  }
  {  // likewise for the extents of a VMDK descriptor
    fs::create_directories(dir_.File("vmdk"));
    const std::string descriptor = dir_.File("vmdk/disk.vmdk");
    ASSERT_EQ(test::Run("qemu-img convert -q -f raw -O vmdk -o subformat=monolithicFlat '" + flat_ + "' '" +
                        descriptor + "' </dev/null"),
              0);
    fs::rename(dir_.File("vmdk/disk-flat.vmdk"), dir_.File("disk-flat.vmdk"));
    ASSERT_EQ(test::Run("sed -i 's|\"disk-flat.vmdk\"|\"../disk-flat.vmdk\"|' '" + descriptor + "'"), 0);
    cases.push_back({"VMDK extent outside its folder", descriptor, "VMDK extent outside the descriptor's folder"});
  }
  {  // an ESXi snapshot's SEsparse extent: named, never read as a flat disk
    fs::create_directories(dir_.File("sesparse"));
    const std::string descriptor = dir_.File("sesparse/disk.vmdk");
    const std::string extent = dir_.File("sesparse/disk-sesparse.vmdk");
    ASSERT_TRUE(test::WriteFileBytes(
        descriptor, [] {
          const std::string text =
              "# Disk DescriptorFile\nversion=1\nencoding=\"UTF-8\"\nCID=fffffffe\nparentCID=ffffffff\n"
              "createType=\"seSparse\"\n\n# Extent description\nRW 40960 SESPARSE \"disk-sesparse.vmdk\"\n\n"
              "# The Disk Data Base\n#DDB\n\nddb.adapterType = \"lsilogic\"\n";
          return std::vector<uint8_t>(text.begin(), text.end());
        }()));
    std::vector<uint8_t> header(40960 * 512 / 64, 0);  // header, then zeros
    const uint8_t magic[] = {0xbe, 0xba, 0xfe, 0xca, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    std::copy(std::begin(magic), std::end(magic), header.begin());
    test::PutLe(header, 16, 40960, 8);  // capacity in sectors
    test::PutLe(header, 24, 8, 8);      // grain size in sectors
    ASSERT_TRUE(test::WriteFileBytes(extent, header));
    cases.push_back({"VMDK with an SEsparse extent", descriptor,
                     "VMDK extent in ESXi's SEsparse format is not read: disk-sesparse.vmdk"});
    cases.push_back({"SEsparse extent opened alone", extent,
                     "VMDK extent in ESXi's SEsparse format is not read: disk-sesparse.vmdk"});
  }

  for (const Case& c : cases) {
    DeviceList list;
    std::string why;
    EXPECT_FALSE(OpenImageFile(c.path, list, &why)) << c.what;
    EXPECT_NE(why.find(c.reasonHas), std::string::npos) << c.what << ": " << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << c.what << ": one line";
  }
}

}  // namespace
}  // namespace tessaly
