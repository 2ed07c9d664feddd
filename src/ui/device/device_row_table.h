// The handles the device tree's rows carry. A row holds a key; the tree owns
// the table that maps keys to the device and partition records, and forgets
// a key the moment its row is removed, so no row can reach a record its
// device list no longer holds. The table is touched on the GUI thread only.
#pragma once

#include <QMetaType>

#include <cstdint>
#include <unordered_map>

#include "engine/device/device_info.h"

namespace tessaly::ui {

struct DeviceRowKey {
  uint64_t id = 0;  // 0 = none
};

class DeviceRowTable {
 public:
  // A key for a device row (partition null) or a partition row.
  DeviceRowKey Add(DeviceInfo* device, PartitionInfo* partition);
  void Forget(DeviceRowKey key) { entries_.erase(key.id); }
  void Clear() { entries_.clear(); }
  DeviceInfo* Device(DeviceRowKey key) const;
  PartitionInfo* Partition(DeviceRowKey key) const;
  size_t Size() const { return entries_.size(); }

 private:
  struct Entry {
    DeviceInfo* device = nullptr;
    PartitionInfo* partition = nullptr;
  };
  std::unordered_map<uint64_t, Entry> entries_;
  uint64_t next_ = 1;
};

}  // namespace tessaly::ui

Q_DECLARE_METATYPE(tessaly::ui::DeviceRowKey)
