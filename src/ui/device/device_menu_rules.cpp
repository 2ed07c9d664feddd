/*
 * Enables every menu id first and then switches entries off by the kind of row, so an id that no
 * rule names stays enabled.
 */
#include "ui/device/device_menu_rules.h"

#include "ui/commands/command_ids.h"

namespace tessaly::ui {

std::map<int, bool> DeviceMenuEnabling(const DeviceRowFacts& row) {
  std::map<int, bool> on;
  for (int id : {kCmdDevQuickScan, kCmdDevScan, kCmdDevCreateRegion, kCmdDevCreateImage, kCmdDevFileTypeExtract,
                 kCmdDevOpenScanInfo, kCmdDevSaveScanInfo, kCmdDevDeleteScanInfo, kCmdDevDeleteDevice,
                 kCmdDevAddToRaid, kCmdDevHexView, kCmdDevRefresh})
    on[id] = true;
  if (row.partitionRow) {
    for (int id : {kCmdDevAddToRaid, kCmdDevDeleteDevice, kCmdDevCreateRegion, kCmdDevDeleteScanInfo,
                   kCmdDevRefresh, kCmdDevSaveScanInfo, kCmdDevOpenScanInfo})
      on[id] = false;
    // Must follow the loop, which has just disabled deletion for partition rows in general.
    if (row.region) on[kCmdDevDeleteDevice] = true;
    // Returning here keeps the device rules below from enabling entries such as refresh again.
    return on;
  }
  on[kCmdDevDeleteDevice] = row.removable;
  if (row.virtualRaid) on[kCmdDevAddToRaid] = false;
  on[kCmdDevDeleteScanInfo] = row.hasFoundPartitions;
  on[kCmdDevSaveScanInfo] = row.hasFoundPartitions;
  on[kCmdDevRefresh] = true;
  return on;
}

}  // namespace tessaly::ui
