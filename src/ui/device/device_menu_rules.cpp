#include "ui/device/device_menu_rules.h"

#include "ui/frame/command_ids.h"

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
    if (row.column0.startsWith("Region") && row.column1 == "Region") on[kCmdDevDeleteDevice] = true;
    return on;
  }
  const bool raid = row.column0.left(12) == "Virtual Raid";
  on[kCmdDevDeleteDevice] = row.column1 == "vmdk" || raid;
  if (raid) on[kCmdDevAddToRaid] = false;
  on[kCmdDevDeleteScanInfo] = row.hasFoundPartitions;
  on[kCmdDevSaveScanInfo] = row.hasFoundPartitions;
  on[kCmdDevRefresh] = true;
  return on;
}

}  // namespace tessaly::ui
