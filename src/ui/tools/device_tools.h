// The device tools of the "HardWare Device" tab: file-type extraction,
// free-space extraction, image copy and region creation. Each launcher
// refuses while a worker runs, resolves the device tree's selected row,
// asks its dialog and starts its worker (a region is made at once); the
// results reach the device tree when the worker is done.
#pragma once

#include <QObject>

#include <functional>

#include "engine/device/device_info.h"
#include "engine/device/file_types.h"
#include "ui/controls/tree_list_ctrl.h"

class QDialog;

namespace tessaly::ui {

class CDeviceTreeCtrl;

class CDeviceTools : public QObject {
  Q_OBJECT
 public:
  // The tools of a device tree (made on first use, owned by the tree).
  static CDeviceTools* Of(CDeviceTreeCtrl* tree);
  // True for the command ids served here (menu, toolbar and context menu).
  static bool Serves(int commandId);

  void Run(int commandId);  // on the tree's selected row
  void ExtractFileTypes(TreeItem row);
  void ExtractFreeSpace(TreeItem row);
  void CreateImage(TreeItem row);
  void CreateRegion(TreeItem row);

  // Runs a parameter dialog modally and answers its result; replaceable so
  // tests can fill the real dialog and press its buttons without a modal loop.
  void SetDialogRunner(std::function<int(QDialog&)> runner) { runDialog_ = std::move(runner); }

 private:
  explicit CDeviceTools(CDeviceTreeCtrl* tree);
  // The device row of `device` in the tree, or null.
  TreeItem DeviceRow(const DeviceInfo* device) const;
  void RefreshDeviceRow(const DeviceInfo* device);

  CDeviceTreeCtrl* tree_;
  std::function<int(QDialog&)> runDialog_;
  CarvedTypeSelection fileTypes_{};  // the last choice of the file-type dialog
  bool extendedTypes_ = false;       // ... and whether it turned on the extended set
};

}  // namespace tessaly::ui
