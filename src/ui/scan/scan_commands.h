// The launchers and workers of the device tree's scanning commands: "扫描"
// (deep scan over the scan panel), "快速扫描", "保存扫描信息" and "打开扫描信息".
// One instance lives as a child of the device tree (Of() finds or makes it).
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

#include "engine/device/device_info.h"
#include "ui/controls/tree_list_ctrl.h"

namespace tessaly::ui {

class CDeviceTreeCtrl;
class CScanDlg;

// What the scan parameter dialog hands back.
struct ScanRequest {
  uint8_t options = 0;  // the dialog's option bits
  std::string infoPath;  // the scan information file, when bit 5 is set
};

class CScanCommands : public QObject {
  Q_OBJECT
 public:
  static CScanCommands* Of(CDeviceTreeCtrl* tree);

  void SetScanPanel(CScanDlg* panel) { panel_ = panel; }

  // Replaceable dialogs, so tests need no modal loop. The scan asker shows
  // the parameter dialog and answers false on cancel; the file chooser asks
  // for a scan information file to write (`save`) or to read, empty on
  // cancel; the message box shows a text.
  using ScanAsker = std::function<bool(const DeviceInfo&, uint64_t start, uint64_t size, ScanRequest*)>;
  void SetScanAsker(ScanAsker asker) { askScan_ = std::move(asker); }
  void SetFileChooser(std::function<QString(bool save)> chooser) { chooseFile_ = std::move(chooser); }
  void SetMessageBox(std::function<void(const QString&)> box) { messageBox_ = std::move(box); }
  // Reads the deep scan does, in place of the device reader (tests stop a
  // scan halfway through it).
  using ReadFn = std::function<uint32_t(DeviceHandle&, void*, uint32_t, uint64_t)>;
  void SetScanReader(ReadFn read) { read_ = std::move(read); }

  void Scan();
  void QuickScan();
  void SaveScanInfo();
  void OpenScanInfo();

 private:
  explicit CScanCommands(CDeviceTreeCtrl* tree);
  // The device of the selected row, with its partition when the row is one;
  // logs `warning` and gives nullptr when no device matches.
  DeviceInfo* SelectedDevice(PartitionInfo** partition, bool deviceRowOnly);
  TreeItem RowOfDevice(const DeviceInfo* device) const;
  bool FoundPartitionTabOpen(const DeviceInfo& device);
  // A scan information file to write: refused (with a log line and a
  // message) on the device being read, in a folder that is not there, or
  // when it is a folder.
  bool InfoTargetAllowed(const DeviceInfo& device, const QString& path);
  void Warn(const QString& text);

  CDeviceTreeCtrl* tree_;
  CScanDlg* panel_ = nullptr;
  ScanAsker askScan_;
  std::function<QString(bool)> chooseFile_;
  std::function<void(const QString&)> messageBox_;
  ReadFn read_;
};

}  // namespace tessaly::ui
