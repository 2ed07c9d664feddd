// A differencing VHD as Windows writes it (footer, dynamic header, block
// table, per-block sector bitmaps, parent locators), built here over a
// parent that qemu-img made: each sector reads from the child where its
// bitmap bit is set and from the parent where it is clear, also when one
// bitmap byte mixes both.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "engine/device/enumerate.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kBlock = 2u << 20;
constexpr uint64_t kSectorsPerBlock = kBlock / kSector;
constexpr uint64_t kDisk = 3 * uint64_t{kBlock};

using test::PutBe;
using test::PutText;

void PutUtf16(std::vector<uint8_t>& b, size_t off, const std::string& ascii, bool bigEndian) {
  for (size_t i = 0; i < ascii.size(); ++i) PutBe(b, off + 2 * i, bigEndian ? ascii[i] : ascii[i] << 8, 2);
}

// The one's complement of the byte sum, stored big-endian at `at`.
void PutChecksum(std::vector<uint8_t>& b, size_t from, size_t length, size_t at) {
  uint32_t sum = 0;
  for (size_t i = from; i < from + length; ++i) sum += b[i];
  PutBe(b, at, ~sum, 4);
}

// The bytes of the child's own sector `s`: its number, then a pattern.
std::vector<uint8_t> OwnSector(uint64_t s) {
  std::vector<uint8_t> bytes(kSector);
  for (uint32_t i = 0; i < kSector; ++i) bytes[i] = static_cast<uint8_t>(s * 7 + i + 1);
  PutBe(bytes, 0, s, 8);
  return bytes;
}

struct ChildLayout {
  std::vector<uint8_t> parentId;  // 16 bytes
  std::set<uint64_t> own;          // sectors the child holds
  std::string parentName;          // as the locators record it
};

// A differencing VHD of kDisk bytes in 2 MiB blocks. Blocks with no own
// sector are left unallocated; the others lie in the file in reverse order,
// with 0xEE in their data where the bitmap says "parent".
std::vector<uint8_t> BuildChild(const ChildLayout& layout) {
  const uint32_t blocks = kDisk / kBlock;
  std::vector<uint8_t> footer(kSector, 0);
  PutText(footer, 0, "conectix");
  PutBe(footer, 8, 2, 4);
  PutBe(footer, 12, 0x00010000, 4);
  PutBe(footer, 16, 512, 8);
  PutText(footer, 28, "win ");
  PutBe(footer, 32, 0x000a0000, 4);
  PutText(footer, 36, "Wi2k");
  PutBe(footer, 40, kDisk, 8);
  PutBe(footer, 48, kDisk, 8);
  PutBe(footer, 56, 0x0180100F, 4);
  PutBe(footer, 60, 4, 4);  // differencing
  for (int i = 0; i < 16; ++i) footer[68 + i] = static_cast<uint8_t>(0xC0 + i);
  PutChecksum(footer, 0, kSector, 64);

  const std::string relative = ".\\" + layout.parentName;
  const std::string absolute = "C:\\vms\\" + layout.parentName;
  const uint64_t tableAt = 1536, tableBytes = 512;
  const uint64_t relativeAt = tableAt + tableBytes, absoluteAt = relativeAt + 512;
  std::vector<uint8_t> header(1024, 0);
  PutText(header, 0, "cxsparse");
  PutBe(header, 8, ~uint64_t{0}, 8);
  PutBe(header, 16, tableAt, 8);
  PutBe(header, 24, 0x00010000, 4);
  PutBe(header, 28, blocks, 4);
  PutBe(header, 32, kBlock, 4);
  std::copy(layout.parentId.begin(), layout.parentId.end(), header.begin() + 40);
  PutUtf16(header, 64, layout.parentName, true);
  const std::pair<const char*, std::pair<uint64_t, std::string>> locators[] = {
      {"W2ku", {absoluteAt, absolute}}, {"W2ru", {relativeAt, relative}}};
  for (size_t i = 0; i < 2; ++i) {
    const size_t entry = 576 + 24 * i;
    PutText(header, entry, locators[i].first);
    PutBe(header, entry + 4, 512, 4);
    PutBe(header, entry + 8, 2 * locators[i].second.second.size(), 4);
    PutBe(header, entry + 16, locators[i].second.first, 8);
  }
  PutChecksum(header, 0, 1024, 36);

  std::vector<uint8_t> file(footer);
  file.insert(file.end(), header.begin(), header.end());
  file.resize(absoluteAt + 512, 0);
  for (uint32_t b = 0; b < blocks; ++b) PutBe(file, tableAt + 4 * b, 0xFFFFFFFF, 4);
  PutUtf16(file, relativeAt, relative, false);
  PutUtf16(file, absoluteAt, absolute, false);
  for (uint32_t b = blocks; b-- > 0;) {
    const uint64_t first = b * kSectorsPerBlock;
    if (layout.own.lower_bound(first) == layout.own.lower_bound(first + kSectorsPerBlock)) continue;
    const uint64_t at = file.size();
    PutBe(file, tableAt + 4 * b, at / kSector, 4);
    std::vector<uint8_t> block(kSector + kBlock, 0xEE);
    std::fill(block.begin(), block.begin() + kSector, 0);
    for (uint64_t s = 0; s < kSectorsPerBlock; ++s) {
      if (layout.own.count(first + s) == 0) continue;
      block[s / 8] |= static_cast<uint8_t>(0x80 >> (s % 8));
      const std::vector<uint8_t> own = OwnSector(first + s);
      std::copy(own.begin(), own.end(), block.begin() + kSector + s * kSector);
    }
    file.insert(file.end(), block.begin(), block.end());
  }
  file.insert(file.end(), footer.begin(), footer.end());
  return file;
}

class VhdDifferencing : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveTool("qemu-img")) GTEST_SKIP() << "qemu-img missing (package qemu-utils)";
    flat_.resize(kDisk);
    uint32_t x = 2463534242u;  // xorshift: bytes no sector repeats
    for (uint8_t& byte : flat_) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      byte = static_cast<uint8_t>(x);
    }
    ASSERT_TRUE(test::WriteFileBytes(dir_.File("flat.img"), flat_));
    ASSERT_EQ(test::Run("qemu-img convert -q -f raw -O vpc -o subformat=dynamic,force_size=on " + dir_.File("flat.img") +
                        " " + dir_.File("parent.vhd")),
              0);
    const std::vector<uint8_t> parent = test::ReadFileBytes(dir_.File("parent.vhd"));
    ASSERT_GE(parent.size(), kSector);
    spec_.parentId.assign(parent.begin() + 68, parent.begin() + 84);  // the footer copy at its start
    spec_.parentName = "parent.vhd";
    // Block 0: own and parent sectors mixed within bitmap bytes (sectors 1,
    // 4 and 6 of the first byte, 17 of the third), one whole own byte, and
    // the block's last sector. Block 1: none (unallocated). Block 2: the
    // first and last sector of its first byte, and the disk's last sector.
    const uint64_t b2 = 2 * kSectorsPerBlock;
    spec_.own = {1, 4, 6, 8, 9, 10, 11, 12, 13, 14, 15, 17, kSectorsPerBlock - 1, b2, b2 + 7, kDisk / kSector - 1};
  }

  // The disk as the child holds it: the parent's bytes, the own sectors over them.
  std::vector<uint8_t> Flattened() const {
    std::vector<uint8_t> disk = flat_;
    for (uint64_t s : spec_.own) {
      const std::vector<uint8_t> own = OwnSector(s);
      std::copy(own.begin(), own.end(), disk.begin() + s * kSector);
    }
    return disk;
  }

  test::TempDir dir_;
  std::vector<uint8_t> flat_;
  ChildLayout spec_;
};

TEST_F(VhdDifferencing, EverySectorFromChildOrParentAsItsBitSays) {
  ASSERT_TRUE(test::WriteFileBytes(dir_.File("child.vhd"), BuildChild(spec_)));
  DeviceList list;
  std::string why;
  ASSERT_TRUE(OpenImageFile(dir_.File("child.vhd"), list, &why)) << why;
  DeviceInfo& device = list.back();
  EXPECT_EQ(device.container.format, ContainerVhd);
  EXPECT_EQ(device.sizeBytes, kDisk);
  EXPECT_EQ(device.container.parentPath, dir_.File("parent.vhd"));
  EXPECT_EQ(device.container.files.size(), 2u);

  const std::vector<uint8_t> want = Flattened();
  DeviceHandle h{&device};
  ASSERT_TRUE(OpenDevice(h));
  std::vector<uint8_t> got(kDisk);
  for (uint64_t at = 0; at < kDisk; at += kBlock) ASSERT_EQ(ReadDevice(h, got.data() + at, kBlock, at), kBlock);
  for (uint64_t s = 0; s < kDisk / kSector; ++s)
    ASSERT_TRUE(std::equal(want.begin() + s * kSector, want.begin() + (s + 1) * kSector, got.begin() + s * kSector))
        << "sector " << s << (spec_.own.count(s) ? " (the child's)" : " (the parent's)");

  // One sector at a time, and reads that start and end inside sectors and
  // cross from own to parent sectors and from block to block.
  const uint64_t b1 = kBlock;
  const std::pair<uint64_t, uint32_t> reads[] = {
      {0, 512},         {512, 512},          {2 * 512, 512},     {5 * 512, 512},   {7 * 512, 512},
      {16 * 512, 512},  {18 * 512, 512},     {4 * 512 + 100, 1000}, {b1 - 512, 512}, {b1 - 300, 600},
      {b1, 512},        {2 * b1 + 512, 512}, {2 * b1 + 7 * 512, 512}, {kDisk - 512, 512}, {kDisk - 700, 700}};
  std::vector<uint8_t> piece(4096);
  for (const auto& [at, length] : reads) {
    ASSERT_EQ(ReadDevice(h, piece.data(), length, at), length) << "at " << at;
    EXPECT_TRUE(std::equal(piece.begin(), piece.begin() + length, want.begin() + at)) << "bytes differ at " << at;
  }
  EXPECT_EQ(ReadDevice(h, piece.data(), 4096, kDisk - 512), 512u);
  CloseDevice(h);
}

TEST_F(VhdDifferencing, AParentMissingOrNotTheOneRecordedIsNamed) {
  struct Case {
    const char* what;
    std::string parentName;
    bool otherParentId;
    std::string reason;
  };
  const Case cases[] = {
      {"parent not beside the child", "gone.vhd", false, "parent image not found: .\\gone.vhd"},
      {"another disk under the recorded name", "parent.vhd", true, "parent image does not match: "},
  };
  for (const Case& c : cases) {
    ChildLayout layout = spec_;
    layout.parentName = c.parentName;
    if (c.otherParentId) layout.parentId[0] ^= 0xFF;
    const std::string child = dir_.File(std::string("child-") + (c.otherParentId ? "other" : "gone") + ".vhd");
    ASSERT_TRUE(test::WriteFileBytes(child, BuildChild(layout)));
    DeviceList list;
    std::string why;
    EXPECT_FALSE(OpenImageFile(child, list, &why)) << c.what;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    EXPECT_TRUE(list.empty()) << c.what;
  }
}

}  // namespace
}  // namespace tessaly
