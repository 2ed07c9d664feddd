#include "ui/device/device_tree_ctrl.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QResizeEvent>

#include "engine/device/enumerate.h"
#include "engine/device/properties.h"
#include "engine/fs/mount.h"
#include "engine/text/size_text.h"
#include "ui/app/product.h"
#include "ui/controls/row_handles.h"
#include "ui/controls/tree_images.h"
#include "ui/device/device_menu_rules.h"
#include "ui/device/device_properties_list.h"
#include "ui/frame/command_ids.h"
#include "ui/hex/hex_views.h"
#include "ui/scan/scan_commands.h"
#include "ui/tools/device_tools.h"

namespace tessaly::ui {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Insert position and text colour of a partition row by its origin code;
// false for origin codes that get no row.
bool PartitionRowStyle(uint8_t origin, uint32_t* position, QColor* color) {
  switch (origin) {
    case OriginTable: *position = kInsertFront; *color = QColor(); return true;
    case OriginBootSector: *position = kInsertFront; *color = QColor(0, 200, 0); return true;
    case OriginNoBootSector: *position = kInsertLast; *color = QColor(100, 100, 0); return true;
    case OriginFatDirs: *position = kInsertLast; *color = QColor(255, 0, 0); return true;
    case OriginQuickScan: *position = kInsertLast; *color = QColor(0, 200, 0); return true;
    case OriginCarving: *position = kInsertLast; *color = QColor(0, 200, 0); return true;
    default: return false;
  }
}

struct MenuEntry {
  int id;
  const char* text;
};
constexpr MenuEntry kDeviceMenu[] = {
    {kCmdDevQuickScan, "快速扫描..."},    {kCmdDevScan, "扫描..."},
    {kCmdDevCreateRegion, "创建区域"},    {kCmdDevCreateImage, "创建镜像"},
    {kCmdDevFileTypeExtract, "文件类型提取"}, {kCmdDevOpenScanInfo, "打开扫描信息"},
    {kCmdDevSaveScanInfo, "保存扫描信息"}, {kCmdDevDeleteScanInfo, "删除扫描信息"},
    {kCmdDevDeleteDevice, "删除 区域/镜像/RAID"}, {kCmdDevAddToRaid, "增加到RAID"},
    {kCmdDevHexView, "Hex查看"},          {kCmdDevRefresh, "刷新"},
};

// Commands of this menu whose operations exist in this build.
bool DeviceCommandAvailable(int id) {
  switch (id) {
    case kCmdDevDeleteScanInfo:
    case kCmdDevDeleteDevice:
    case kCmdDevAddToRaid:
    case kCmdDevRefresh:
    case kCmdDevHexView:
    case kCmdDevScan:
    case kCmdDevQuickScan:
    case kCmdDevSaveScanInfo:
    case kCmdDevOpenScanInfo:
      return true;
    default:
      return CDeviceTools::Serves(id);
  }
}

}  // namespace

CDeviceTreeCtrl::CDeviceTreeCtrl(DeviceList* devices, QWidget* parent)
    : CTessalyCtrlCtrl(parent), devices_(devices), runner_(this) {
  SetImageList(TreeImages());
  messageBox_ = [this](const QString& text) { QMessageBox::information(this, kProductTitle, text); };
  SetStyle(kStyleDeviceTree);
  InsertColumn("设备/硬盘", 5259588);
  InsertColumn("标签");
  InsertColumn("文件系统");
  InsertColumn("开始");
  InsertColumn("大小");
}

CDeviceTreeCtrl::~CDeviceTreeCtrl() = default;

void CDeviceTreeCtrl::resizeEvent(QResizeEvent* event) {
  CTessalyCtrlCtrl::resizeEvent(event);
  const int width = viewport()->width();
  SetColumnWidth(0, width / 3);
  for (int column = 1; column <= 4; ++column) SetColumnWidth(column, width / 6);
}

void CDeviceTreeCtrl::AddPartitionRows(TreeItem deviceRow, DeviceInfo& device) {
  for (auto it = device.partitions.rbegin(); it != device.partitions.rend(); ++it) {
    PartitionInfo& partition = *it;
    uint32_t position = kInsertLast;
    QColor color;
    if (!PartitionRowStyle(partition.origin, &position, &color)) continue;
    TreeItem row = InsertItem(Q(partition.name), deviceRow, position);
    SetItemData(row, QVariant::fromValue(&partition));
    SetItemText(row, Q(partition.label), 1);
    SetItemText(row, Q(partition.fsName), 2);
    SetItemText(row, Q(SizeText(partition.startOffset)), 3);
    SetItemText(row, Q(SizeText(partition.sizeBytes)), 4);
    if (color.isValid()) SetItemTextColor(row, color);
  }
}

void CDeviceTreeCtrl::FillDeviceTree() {
  DeleteAllItems();
  for (DeviceInfo& device : *devices_) {
    TreeItem row = InsertItem(Q(device.displayName), kTreeTopLevel, kInsertLast);
    SetItemData(row, QVariant::fromValue(&device));
    SetItemText(row, Q(device.serialNumber), 1);
    SetItemText(row, Q(device.path), 2);
    SetItemText(row, "0", 3);
    SetItemText(row, Q(SizeText(device.sizeBytes)), 4);
    SetItemTextColor(row, QColor(0, 0, 60));
    SetItemImage(row, kImageDevice, kImageDevice, kImageDevice, kImageDevice);
    AddPartitionRows(row, device);
    Expand(row);
  }
}

DeviceInfo* CDeviceTreeCtrl::DeviceOfRow(TreeItem row) const {
  if (row == nullptr) return nullptr;
  TreeItem parent = GetParentItem(row);
  return GetItemData(parent != nullptr ? parent : row).value<DeviceInfo*>();
}

PartitionInfo* CDeviceTreeCtrl::PartitionOfRow(TreeItem row) const {
  if (row == nullptr || GetParentItem(row) == nullptr) return nullptr;
  return GetItemData(row).value<PartitionInfo*>();
}

DeviceInfo* CDeviceTreeCtrl::SelectRecords(TreeItem row) {
  TaskContext& context = runner_.Context();
  context.device = DeviceOfRow(row);
  context.partition = context.device != nullptr ? PartitionOfRow(row) : nullptr;
  return context.device;
}

bool CDeviceTreeCtrl::AnyOpenTabOn(const DeviceInfo& device) const {
  if (!isOpen_) return false;
  for (const PartitionInfo& partition : device.partitions)
    if (isOpen_(&partition)) return true;
  return false;
}

void CDeviceTreeCtrl::RefreshDevice(TreeItem row) {
  if (row == nullptr || GetParentItem(row) != nullptr) return;
  DeviceInfo* device = DeviceOfRow(row);
  if (device == nullptr) return;
  while (TreeItem child = GetChildItem(row)) DeleteItem(child);
  AddPartitionRows(row, *device);
  Expand(row);
}

void CDeviceTreeCtrl::DeleteScanInfo(TreeItem row) {
  DeviceInfo* device = row && GetParentItem(row) == nullptr ? DeviceOfRow(row) : nullptr;
  if (device == nullptr) {
    runner_.Log("warning", "Please select correct device", 2);
    return;
  }
  // A worker or an open tab may hold the records this would free.
  if (runner_.RefuseIfBusy()) return;
  if (AnyOpenTabOn(*device)) {
    runner_.Log("warning", QString("Close the partition tabs of %1 first").arg(Q(device->displayName)), 2);
    return;
  }
  runner_.Context().device = nullptr;
  runner_.Context().partition = nullptr;
  // The partition rows point at the records about to go: they go first.
  while (TreeItem child = GetChildItem(row)) DeleteItem(child);
  DropFoundPartitions(*device);
  ClearScanState(*device, false);
  RefreshDevice(row);
}

void CDeviceTreeCtrl::DeleteRegionImageOrRaid(TreeItem row) {
  if (row == nullptr) return;
  if (runner_.RefuseIfBusy()) return;
  const QString text = GetItemText(row, 0);
  if (!text.startsWith("Region")) {
    if (GetParentItem(row) != nullptr) return;  // only devices and regions are deleted here
    // A device row: an image file or a virtual RAID.
    DeviceInfo* device = DeviceOfRow(row);
    if (device == nullptr) return;
    if (AnyOpenTabOn(*device)) {
      runner_.Log("warning", QString("Close the partition tabs of %1 first").arg(Q(device->displayName)), 2);
      return;
    }
    DeviceHandle handle{device};
    if (device->kind == VirtualRaid) CloseDevice(handle);  // member handles it may hold
    runner_.Context().device = nullptr;
    runner_.Context().partition = nullptr;
    emit DeviceRemoving(device);
    DeleteItem(row);
    // The properties list showed the row just deleted.
    if (properties_ != nullptr) FillDefaultProperties(properties_);
    devices_->remove_if([device](const DeviceInfo& d) { return &d == device; });
    return;
  }
  // A region row ("Region%d On %s") sits under its device's row and carries
  // its own record, so a device name holding blanks needs no parsing.
  DeviceInfo* device = DeviceOfRow(row);
  PartitionInfo* region = PartitionOfRow(row);
  if (device != nullptr && region != nullptr) {
    for (auto it = device->partitions.begin(); it != device->partitions.end(); ++it) {
      if (&*it != region) continue;
      if (isOpen_ && isOpen_(region)) {
        runner_.Log("warning", QString("Close the tab of %1 first").arg(text), 2);
        return;
      }
      runner_.Context().partition = nullptr;
      DeleteItem(row);
      if (properties_ != nullptr) FillDefaultProperties(properties_);
      device->partitions.erase(it);
      return;
    }
  }
  DeleteItem(row);
}

void CDeviceTreeCtrl::OpenImageFiles(const QStringList& paths) {
  DeleteAllItems();
  for (const QString& chosen : paths) {
    // Image devices are named by their absolute path.
    const QString path = QFileInfo(chosen).absoluteFilePath();
    const std::string name = path.toStdString();
    bool known = false;
    for (const DeviceInfo& device : *devices_) known = known || device.displayName == name;
    if (known) {
      runner_.Log("warning", "This file is already opened", 2);
      continue;
    }
    std::string why;
    if (!OpenImageFile(name, *devices_, &why)) {
      // A file that is there but cannot be read as a disk says why first (a
      // container's missing parent, a damaged segment, no permission ...).
      if (!why.empty() && QFileInfo(path).isFile()) runner_.Log("error", QString::fromStdString(why), 3);
      runner_.Log("error", QString("Open: %1 failed").arg(chosen), 3);
    }
  }
  FillDeviceTree();
}

void CDeviceTreeCtrl::OpenImageFilesWithDialog() {
  QFileDialog dialog(this, "打开镜像文件");
  dialog.setFileMode(QFileDialog::ExistingFiles);
  // Container images are recognised by content, so the first filter only
  // helps finding them; "All Files" opens any file as an image.
  dialog.setNameFilters({"All supported images (*.E01 *.e01 *.Ex01 *.ex01 *.vmdk *.vhd *.vhdx *.qcow2 *.qcow "
                         "*.img *.dsk *.dd *.raw)",
                         "All Files (*)"});
  dialog.setDefaultSuffix("vmdk");
  if (dialog.exec() != QDialog::Accepted) return;
  OpenImageFiles(dialog.selectedFiles());
}

void CDeviceTreeCtrl::AddToRaid(TreeItem row) {
  DeviceInfo* device = row != nullptr && GetParentItem(row) == nullptr ? DeviceOfRow(row) : nullptr;
  if (device == nullptr || device->kind == VirtualRaid) {
    runner_.Log("warning", "Please select correct device", 2);
    return;
  }
  emit AddToRaidRequested(device);
}

void CDeviceTreeCtrl::FillProperties(TreeItem row) {
  if (properties_ == nullptr) return;
  properties_->DeleteAllItems();
  DeviceInfo* device = SelectRecords(row);
  if (device == nullptr) return;
  PropertyList list;
  if (GetParentItem(row) == nullptr) {
    list = DevicePropertyList(*device);
  } else {
    const PartitionInfo* partition = runner_.Context().partition;
    if (partition == nullptr) return;
    list = PartitionPropertyList(*partition, MftRecordCountOf(*device, *partition));
  }
  for (const Property& property : list) {
    TreeItem item = properties_->InsertItem(Q(property.name), kTreeTopLevel);
    properties_->SetItemText(item, Q(property.value), 1);
  }
}

QMenu* CDeviceTreeCtrl::MakeDeviceMenu(TreeItem row) {
  if (row == nullptr) return nullptr;
  DeviceRowFacts facts;
  facts.partitionRow = GetParentItem(row) != nullptr;
  facts.column0 = GetItemText(row, 0);
  facts.column1 = GetItemText(row, 1);
  // A running worker may be appending found partitions to this very list, so
  // it is only walked while no worker runs (its commands refuse meanwhile).
  if (!facts.partitionRow && TaskRunning.load() == 0) {
    if (const DeviceInfo* device = DeviceOfRow(row))
      for (const PartitionInfo& p : device->partitions) facts.hasFoundPartitions |= p.origin != 0;
  }
  const std::map<int, bool> enabled = DeviceMenuEnabling(facts);
  auto* menu = new QMenu("Device", this);
  for (const MenuEntry& entry : kDeviceMenu) {
    QAction* action = menu->addAction(entry.text);
    action->setData(entry.id);
    action->setEnabled(enabled.at(entry.id) && DeviceCommandAvailable(entry.id));
    const int id = entry.id;
    connect(action, &QAction::triggered, this, [this, id] { RunDeviceCommand(id); });
  }
  return menu;
}

void CDeviceTreeCtrl::RunDeviceCommand(int id) {
  TreeItem row = GetSelectedItem();
  switch (id) {
    case kCmdDevDeleteScanInfo: DeleteScanInfo(row); break;
    case kCmdDevDeleteDevice: DeleteRegionImageOrRaid(row); break;
    case kCmdDevAddToRaid: AddToRaid(row); break;
    case kCmdDevRefresh: RefreshDevice(row); break;
    case kCmdDevScan: CScanCommands::Of(this)->Scan(); break;
    case kCmdDevQuickScan: CScanCommands::Of(this)->QuickScan(); break;
    case kCmdDevSaveScanInfo: CScanCommands::Of(this)->SaveScanInfo(); break;
    case kCmdDevOpenScanInfo: CScanCommands::Of(this)->OpenScanInfo(); break;
    case kCmdDevHexView: {
      if (runner_.RefuseIfBusy()) return;
      DeviceInfo* device = SelectRecords(row);
      PartitionInfo* partition = runner_.Context().partition;
      if (device == nullptr || (GetParentItem(row) != nullptr && partition == nullptr)) {
        runner_.Log("warning", "Please select correct device", 2);
        return;
      }
      ShowDeviceHexView(window(), *device, partition, runner_.LogSink());
      break;
    }
    default:
      if (CDeviceTools::Serves(id)) CDeviceTools::Of(this)->Run(id);
      break;
  }
}

void CDeviceTreeCtrl::OpenPartitionTab(TreeItem row) {
  if (row == nullptr || GetParentItem(row) == nullptr || ItemHasChildren(row)) return;
  const QString title = GetItemText(row, 0);
  DeviceInfo* device = SelectRecords(row);
  PartitionInfo* partition = runner_.Context().partition;
  if (partition == nullptr || device == nullptr) return;
  if ((isOpen_ && isOpen_(partition)) || TaskRunning.load() != 0) {
    messageBox_("此分区已经被打开");
    return;
  }
  if (!HasFileTree(*partition)) return;
  emit PartitionTabRequested(title, device, partition);
}

void CDeviceTreeCtrl::OnLButtonUp(const QPoint&) { FillProperties(GetSelectedItem()); }

void CDeviceTreeCtrl::OnRButtonUp(const QPoint& point) {
  TreeItem row = HitTest(point);
  if (row == nullptr) return;
  SelectItem(row);
  QMenu* menu = MakeDeviceMenu(row);
  if (menu == nullptr) return;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(viewport()->mapToGlobal(point));
}

void CDeviceTreeCtrl::OnLButtonDblClk(const QPoint& point) { OpenPartitionTab(HitTest(point)); }

}  // namespace tessaly::ui
