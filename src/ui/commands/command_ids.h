// Command ids of the menus, the toolbar and the context menus.
#pragma once

namespace tessaly::ui {

enum CommandId : int {
  // Main menu 169 (the "HardWare Device" tab) and toolbar buttons 1 to 12.
  kCmdOpenImage = 32824,
  kCmdCreateImageFile = 32825,
  kCmdCreateRaid = 32823,
  kCmdScan = 32867,
  kCmdQuickScan = 32847,
  kCmdCreateRegion = 32827,
  kCmdFileTypeExtract = 32800,
  kCmdExtractFreeSpace = 32828,
  kCmdSaveScanInfo = 32822,
  kCmdOpenScanInfo = 32820,
  kCmdAnalyseDocuments = 32849,
  kCmdRefresh = 32845,
  kCmdLangSimplified = 32844,
  kCmdLangTraditional = 32839,
  kCmdLangEnglish = 32840,
  kCmdHelp = 32772,
  kCmdAbout = 57664,
  kCmdExit = 32848,
  kCmdStop = 32787,
  // Main menu 134 (partition tabs) and toolbar buttons 13 to 17.
  kCmdReload = 32850,
  kCmdSaveSelected = 32797,
  kCmdSaveChecked = 32799,
  kCmdUncheckAll = 32802,
  kCmdCheckAll = 32801,
  // Tab menu 137.
  kCmdCloseTab = 32780,
  // Device tree menu 151.
  kCmdDevQuickScan = 32803,
  kCmdDevScan = 32886,
  kCmdDevCreateRegion = 32887,
  kCmdDevCreateImage = 32888,
  kCmdDevFileTypeExtract = 32804,
  kCmdDevOpenScanInfo = 32790,
  kCmdDevSaveScanInfo = 32791,
  kCmdDevDeleteScanInfo = 32776,
  kCmdDevDeleteDevice = 32778,
  kCmdDevAddToRaid = 32826,
  kCmdDevHexView = 32834,
  kCmdDevRefresh = 32891,
  kCmdDevOpenPartition = 32901,  // "打开": a partition row opens in its tab, as by a double-click
  // Directory tree menu 143.
  kCmdTreeSaveSelected = 32797,
  kCmdTreeSaveChecked = 32799,
  kCmdTreeInfoSelected = 32783,
  kCmdTreeInfoChecked = 32784,
  // File list menu 142.
  kCmdListSaveSelected = 32852,
  kCmdListSaveChecked = 32854,
  kCmdListInfoSelected = 32785,
  kCmdListInfoChecked = 32786,
  kCmdListHexView = 32796,
  kCmdListPreview = 32798,
  // Log menu 333. The language entry and "清除日志" both use 32844: they live
  // in different menus, so the menu decides which command runs.
  kCmdClearLog = 32844,
  kCmdSaveLog = 32846,
};

}  // namespace tessaly::ui
