#include "ui/device/device_tree_ctrl.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QResizeEvent>

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "engine/device/device_facts.h"
#include "engine/device/enumerate.h"
#include "engine/device/properties.h"
#include "engine/fs/mount.h"
#include "engine/text/size_text.h"
#include "ui/app/product.h"
#include "ui/controls/text_colours.h"
#include "ui/controls/tree_images.h"
#include "ui/device/device_menu_rules.h"
#include "ui/device/device_properties_list.h"
#include "ui/commands/command_ids.h"
#include "ui/hex/hex_views.h"

namespace tessaly::ui {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Insert position and text colour of a partition row by its origin code;
// false for origin codes that get no row.
bool PartitionRowStyle(uint8_t origin, uint32_t* position, QColor* color) {
  switch (origin) {
    case OriginTable: *position = kInsertFront; *color = QColor(); return true;
    case OriginBootSector: *position = kInsertFront; *color = GreenText(); return true;
    case OriginNoBootSector: *position = kInsertLast; *color = QColor(100, 100, 0); return true;
    case OriginFatDirs: *position = kInsertLast; *color = RedText(); return true;
    case OriginQuickScan: *position = kInsertLast; *color = GreenText(); return true;
    case OriginCarving: *position = kInsertLast; *color = GreenText(); return true;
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

// Commands of this menu the tree serves itself; the others are served by the
// handlers its owner hands in.
bool ServedByTree(int id) {
  switch (id) {
    case kCmdDevDeleteScanInfo:
    case kCmdDevDeleteDevice:
    case kCmdDevAddToRaid:
    case kCmdDevRefresh:
    case kCmdDevHexView:
      return true;
    default:
      return false;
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
  // A row's key goes with the row, and with it the way to the record.
  connect(Model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex& parent, int first, int last) {
            TreeItem above = parent.isValid() ? Model()->NodeOf(parent) : Model()->Root();
            for (int i = first; i <= last && i < static_cast<int>(above->children.size()); ++i)
              ForgetKeys(above->children[i].get());
          });
  connect(Model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { rows_.Clear(); });
}

void CDeviceTreeCtrl::ForgetKeys(TreeItem row) {
  // Device rows hold partition rows, which hold none: two levels, no recursion.
  for (const auto& child : row->children) rows_.Forget(GetItemData(child.get()).value<DeviceRowKey>());
  rows_.Forget(GetItemData(row).value<DeviceRowKey>());
}

CDeviceTreeCtrl::~CDeviceTreeCtrl() = default;

void CDeviceTreeCtrl::resizeEvent(QResizeEvent* event) {
  CTessalyCtrlCtrl::resizeEvent(event);
  const int width = viewport()->width();
  SetColumnWidth(0, width / 3);
  for (int column = 1; column <= 4; ++column) SetColumnWidth(column, width / 6);
}

std::vector<PartitionInfo*> CDeviceTreeCtrl::PartitionRowOrder(DeviceInfo& device) {
  // Partition-table rows (and boot-sector rebuilds) first, then the rows a
  // scan found, each group in list order, which is disk order: a user reads
  // found partitions from the start of the disk to its end.
  std::vector<PartitionInfo*> front, appended;
  for (PartitionInfo& partition : device.partitions) {
    uint32_t position = kInsertLast;
    QColor color;
    if (!PartitionRowStyle(partition.origin, &position, &color)) continue;
    (position == kInsertFront ? front : appended).push_back(&partition);
  }
  front.insert(front.end(), appended.begin(), appended.end());
  return front;
}

void CDeviceTreeCtrl::SetPartitionRowTexts(TreeItem row, const PartitionInfo& partition) {
  uint32_t position = kInsertLast;
  QColor color;
  PartitionRowStyle(partition.origin, &position, &color);
  SetItemText(row, Q(partition.name), 0);
  SetItemText(row, Q(partition.label), 1);
  SetItemText(row, Q(partition.fsName), 2);
  SetItemText(row, Q(SizeText(partition.startOffset)), 3);
  SetItemText(row, Q(SizeText(partition.sizeBytes)), 4);
  SetItemTextColor(row, color);
}

void CDeviceTreeCtrl::AddPartitionRows(TreeItem deviceRow, DeviceInfo& device) {
  // Brings the device row's children in line with the device's partitions:
  // rows of records that went are removed, rows of new records inserted at
  // their place, and the rows that stay keep their state (selection,
  // expansion) with their texts read again.
  // While a worker may append to a list, the rows keep the records they
  // showed (std::list records stay where they are) instead of walking it.
  auto last = shown_.find(&device);
  const bool walk = listsQuiet_ || last == shown_.end();
  const std::vector<PartitionInfo*> order = walk ? PartitionRowOrder(device) : last->second;
  shown_[&device] = order;
  const std::unordered_set<const PartitionInfo*> wanted(order.begin(), order.end());
  for (TreeItem child = GetChildItem(deviceRow); child != nullptr;) {
    TreeItem next = GetNextSiblingItem(child);
    const PartitionInfo* partition = PartitionOfRow(child);
    if (partition == nullptr || wanted.count(partition) == 0) DeleteItem(child);
    child = next;
  }
  for (size_t i = 0; i < order.size(); ++i) {
    PartitionInfo* partition = order[i];
    TreeItem at = i < deviceRow->children.size() ? deviceRow->children[i].get() : nullptr;
    if (at != nullptr && PartitionOfRow(at) != partition) {
      // A record shown further down (the order changed): its row moves here.
      for (size_t j = i + 1; j < deviceRow->children.size(); ++j) {
        if (PartitionOfRow(deviceRow->children[j].get()) != partition) continue;
        DeleteItem(deviceRow->children[j].get());
        break;
      }
      at = nullptr;
    }
    if (at == nullptr) {
      at = Model()->Insert(deviceRow, static_cast<int>(i), Q(partition->name));
      SetItemData(at, QVariant::fromValue(rows_.Add(DeviceOfRow(deviceRow), partition)));
    }
    SetPartitionRowTexts(at, *partition);
  }
}

TreeItem CDeviceTreeCtrl::RowOfDevice(const DeviceInfo* device) const {
  if (device == nullptr) return nullptr;
  for (TreeItem row = GetRootItem(); row != nullptr; row = GetNextSiblingItem(row))
    if (DeviceOfRow(row) == device) return row;
  return nullptr;
}

void CDeviceTreeCtrl::ShowPartitionsOf(DeviceInfo* device) {
  TreeItem row = RowOfDevice(device);
  if (row == nullptr) return;
  AddPartitionRows(row, *device);
  Expand(row);
}

void CDeviceTreeCtrl::RefillDeviceTree() {
  listsQuiet_ = TaskRunning.load() == 0;
  FillDeviceTree();
  listsQuiet_ = true;
}

void CDeviceTreeCtrl::FillDeviceTree() {
  DeleteAllItems();
  // Lists of devices that went are forgotten with them.
  for (auto it = shown_.begin(); it != shown_.end();) {
    const bool listed = std::any_of(devices_->begin(), devices_->end(),
                                    [&](const DeviceInfo& device) { return &device == it->first; });
    it = listed ? std::next(it) : shown_.erase(it);
  }
  for (DeviceInfo& device : *devices_) AddDeviceRow(device);
}

void CDeviceTreeCtrl::AddDeviceRow(DeviceInfo& device) {
  TreeItem row = InsertItem(Q(device.displayName), kTreeTopLevel, kInsertLast);
  SetItemData(row, QVariant::fromValue(rows_.Add(&device, nullptr)));
  SetItemText(row, Q(device.serialNumber), 1);
  SetItemText(row, Q(device.path), 2);
  SetItemText(row, "0", 3);
  SetItemText(row, Q(SizeText(device.sizeBytes)), 4);
  SetItemTextColor(row, QColor(0, 0, 60));
  SetItemImage(row, kImageDevice, kImageDevice, kImageDevice, kImageDevice);
  AddPartitionRows(row, device);
  Expand(row);
}

DeviceInfo* CDeviceTreeCtrl::DeviceOfRow(TreeItem row) const {
  if (row == nullptr) return nullptr;
  TreeItem parent = GetParentItem(row);
  return rows_.Device(GetItemData(parent != nullptr ? parent : row).value<DeviceRowKey>());
}

PartitionInfo* CDeviceTreeCtrl::PartitionOfRow(TreeItem row) const {
  if (row == nullptr || GetParentItem(row) == nullptr) return nullptr;
  return rows_.Partition(GetItemData(row).value<DeviceRowKey>());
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
  const PartitionInfo* rowPartition = PartitionOfRow(row);
  if (GetParentItem(row) != nullptr && (rowPartition == nullptr || !FactsOf(*rowPartition).region))
    return;  // only devices and regions are deleted here
  if (GetParentItem(row) == nullptr) {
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
    shown_.erase(device);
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
  RefillDeviceTree();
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
  if (facts.partitionRow) {
    if (const PartitionInfo* partition = PartitionOfRow(row)) facts.region = FactsOf(*partition).region;
  } else if (const DeviceInfo* device = DeviceOfRow(row)) {
    // A running worker may be appending found partitions to this very list,
    // so it is only walked while no worker runs (its commands refuse meanwhile).
    const DeviceFacts of = FactsOf(*device, /*walkPartitions=*/TaskRunning.load() == 0);
    facts.removable = of.removable;
    facts.virtualRaid = of.virtualRaid;
    facts.hasFoundPartitions = of.hasFoundPartitions;
  }
  const std::map<int, bool> enabled = DeviceMenuEnabling(facts);
  auto* menu = new QMenu("Device", this);
  if (facts.partitionRow) {
    // What a double-click does, where a user looks for it first.
    QAction* open = menu->addAction("打开");
    open->setData(kCmdDevOpenPartition);
    connect(open, &QAction::triggered, this, [this] { OpenPartitionTab(GetSelectedItem()); });
    menu->setDefaultAction(open);
    menu->addSeparator();
  }
  for (const MenuEntry& entry : kDeviceMenu) {
    QAction* action = menu->addAction(entry.text);
    action->setData(entry.id);
    action->setEnabled(enabled.at(entry.id) && (ServedByTree(entry.id) || commands_.Has(entry.id)));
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
    case kCmdDevRefresh:
      listsQuiet_ = TaskRunning.load() == 0;
      RefreshDevice(row);
      listsQuiet_ = true;
      break;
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
      commands_.Run(id);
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
