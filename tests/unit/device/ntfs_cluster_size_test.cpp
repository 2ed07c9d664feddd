// NTFS cluster sizes from the sectors-per-cluster byte, including the
// negative exponents of clusters from 128 KiB to 2 MiB, as detection and
// the deep scan's boot-sector test read them.
#include <gtest/gtest.h>

#include <vector>

#include "engine/device/fs_recognisers.h"
#include "engine/scan/scan_recognisers.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

std::vector<uint8_t> NtfsBootSector(uint8_t sectorsPerCluster) {
  std::vector<uint8_t> b(4096, 0);
  test::PutText(b, 3, "NTFS    ");
  test::PutLe(b, 11, 512, 2);
  b[13] = sectorsPerCluster;
  test::PutLe(b, 28, 2048, 4);                 // hidden sectors
  test::PutLe(b, 40, 131071, 8);               // total sectors: 64 MiB
  test::PutLe(b, 48, 2, 8);                    // MFT cluster
  test::PutLe(b, 56, 15, 8);                   // mirror cluster
  b[64] = 0xF6;                                // records of 2^10 bytes
  b[68] = 0xF4;                                // index blocks of 2^12 bytes
  test::PutLe(b, 510, 0xAA55, 2);
  return b;
}

TEST(NtfsClusterSizeTest, SectorsPerClusterByteGivesTheClusterEverywhere) {
  const struct {
    uint8_t raw;
    uint32_t cluster;  // 0: not an NTFS volume
  } cases[] = {
      {0x01, 512},     {0x08, 4096},    {0x80, 65536},  // sector counts
      {0xF8, 131072},  {0xF7, 262144},  {0xF4, 2097152},  // 2^(256 - v) sectors
      {0xF3, 0},       {0x81, 0},       {0x00, 0},        // over 2 MiB, or none
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NtfsClusterBytes(c.raw, 512), c.cluster) << int{c.raw};
    const std::vector<uint8_t> boot = NtfsBootSector(c.raw);
    PartitionInfo p;
    p.startOffset = 1 << 20;
    EXPECT_EQ(RecogniseNtfs(ByteView(boot.data(), boot.size()), p), c.cluster != 0) << int{c.raw};
    if (c.cluster == 0) continue;
    EXPECT_EQ(p.clusterSize, c.cluster);
    EXPECT_EQ(p.firstTableOffset, (1u << 20) + 2ull * c.cluster) << "MFT";
    EXPECT_EQ(p.recordSize, 1024u);
    BootSectorHit hit;
    ASSERT_TRUE(scan::TestNtfsBoot(boot.data(), &hit));
    EXPECT_EQ(hit.b, c.cluster) << "deep scan";
    EXPECT_EQ(hit.g, 2ull * c.cluster);
    EXPECT_EQ(hit.h, 15ull * c.cluster);
  }
}

}  // namespace
}  // namespace tessaly
