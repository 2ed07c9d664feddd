// The facts front ends decide their menus by: what kind of device a record
// is and whether it may be removed, what a scan found on it, and which
// partition records are regions, whatever their display texts say.
#include <gtest/gtest.h>

#include "engine/device/device_facts.h"

namespace tessaly {
namespace {

PartitionInfo Partition(const std::string& name, const std::string& label, uint8_t origin) {
  PartitionInfo p;
  p.name = name;
  p.label = label;
  p.origin = origin;
  return p;
}

TEST(DeviceFactsTest, DeviceKindsRemovalAndFoundPartitions) {
  struct Case {
    const char* what;
    uint8_t kind;
    std::string serial;
    std::string displayName;
    std::vector<uint8_t> origins;
    bool removable, raid, found;
  };
  const Case cases[] = {
      {"disk", PhysicalDisk, "S3Z9NB0K", "ATA Samsung SSD0", {OriginTable}, false, false, false},
      // A disk whose texts look like an image's or a RAID's is still a disk.
      {"disk named like a RAID", PhysicalDisk, "vmdk", "Virtual Raid disk", {}, false, false, false},
      {"image with a scan result", ImageFile, "vmdk", "/tmp/disk.img", {OriginTable, OriginQuickScan}, true, false, true},
      {"raid", VirtualRaid, "", "Virtual Raid 1", {OriginCarving}, true, true, true},
  };
  for (const Case& c : cases) {
    DeviceInfo device;
    device.kind = c.kind;
    device.serialNumber = c.serial;
    device.displayName = c.displayName;
    for (uint8_t origin : c.origins) device.partitions.push_back(Partition("p", "", origin));
    const DeviceFacts facts = FactsOf(device);
    EXPECT_EQ(facts.kind, c.kind) << c.what;
    EXPECT_EQ(facts.removable, c.removable) << c.what;
    EXPECT_EQ(facts.virtualRaid, c.raid) << c.what;
    EXPECT_EQ(facts.hasFoundPartitions, c.found) << c.what;
    EXPECT_FALSE(FactsOf(device, false).hasFoundPartitions) << c.what << ": the list is not walked";
  }
}

TEST(DeviceFactsTest, RegionsAreTheRecordsARegionIsMadeAs) {
  struct Case {
    PartitionInfo partition;
    bool region, found;
  };
  const Case cases[] = {
      {Partition("Region1 On /tmp/disk.img", "Region", OriginTable), true, false},
      {Partition("Region1 On /tmp/disk.img", "DATA", OriginTable), false, false},
      {Partition("Partition0", "Region", OriginTable), false, false},
      {Partition("Region2 On disk", "Region", OriginBootSector), false, true},
  };
  for (const Case& c : cases) {
    const PartitionFacts facts = FactsOf(c.partition);
    EXPECT_EQ(facts.region, c.region) << c.partition.name << " / " << c.partition.label;
    EXPECT_EQ(facts.foundByScan, c.found) << c.partition.name;
    EXPECT_EQ(facts.origin, c.partition.origin);
  }
}

}  // namespace
}  // namespace tessaly
