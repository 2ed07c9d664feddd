/*
 * Hands out keys from a counter that starts at 1 and only rises, so a forgotten key does not come
 * back for another row and its lookups give null.
 */
#include "ui/device/device_row_table.h"

namespace tessaly::ui {

DeviceRowKey DeviceRowTable::Add(DeviceInfo* device, PartitionInfo* partition) {
  const DeviceRowKey key{next_++};
  entries_[key.id] = Entry{device, partition};
  return key;
}

DeviceInfo* DeviceRowTable::Device(DeviceRowKey key) const {
  auto it = entries_.find(key.id);
  return it == entries_.end() ? nullptr : it->second.device;
}

PartitionInfo* DeviceRowTable::Partition(DeviceRowKey key) const {
  auto it = entries_.find(key.id);
  // Null can also mean a known key of a device row.
  return it == entries_.end() ? nullptr : it->second.partition;
}

}  // namespace tessaly::ui
