/*
 * Reduces a device or partition record to plain flags by comparing its kind and origin codes; no
 * device is opened and the record is not changed.
 */
#include "engine/device/device_facts.h"

#include "engine/device/region.h"

namespace tessaly {

DeviceFacts FactsOf(const DeviceInfo& device, bool walkPartitions) {
  DeviceFacts facts;
  facts.kind = device.kind;
  // A format left in the record of another kind of device is reported as ContainerFlat.
  facts.container = device.kind == ImageFile ? device.container.format : uint8_t{ContainerFlat};
  facts.virtualRaid = device.kind == VirtualRaid;
  facts.removable = device.kind == ImageFile || device.kind == VirtualRaid;
  if (!walkPartitions) return facts;
  for (const PartitionInfo& partition : device.partitions) facts.hasFoundPartitions |= partition.origin != OriginTable;
  return facts;
}

PartitionFacts FactsOf(const PartitionInfo& partition) {
  PartitionFacts facts;
  facts.origin = partition.origin;
  facts.foundByScan = partition.origin != OriginTable;
  facts.region = IsRegion(partition);
  return facts;
}

}  // namespace tessaly
