/*
 * Runs one tree widget in two modes: the device list with each device's partitions below it, or
 * the folder tree of a single partition. In device mode, rows hold texts and no record pointers,
 * so a command first leads its row back to a record by comparing those texts with the device list.
 * Partition lookups leave their result in runner_'s context, which later steps read. Mouse
 * handlers pick a row, then fill the properties list, pop up the menu or ask by signal for a
 * partition tab. Deletions stop while a worker is busy or a tab is open, and clear the context
 * pointers before records are freed.
 */
#include "ui/device/left_tree_ctrl.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QResizeEvent>
#include <QSysInfo>

#include "engine/device/enumerate.h"
#include "engine/device/properties.h"
#include "engine/text/size_text.h"
#include "ui/controls/tree_images.h"
#include "ui/app/product.h"
#include "ui/device/device_menu_rules.h"
#include "ui/frame/command_ids.h"
#include "ui/hex/hex_views.h"
#include "ui/partition/mounted_partition.h"

namespace tessaly::ui {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Insert position and text colour of a partition row by its origin code;
// false for origin codes that get no row.
bool PartitionRowStyle(uint8_t origin, uint32_t* position, QColor* color) {
  switch (origin) {
    // The default QColor is invalid and stands for "no colour of its own": AddPartitionRows tests
    // isValid() and then leaves the row's text colour alone.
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
// The array order is the menu order. Each id here must also be a key of the map DeviceMenuEnabling
// returns, because MakeDeviceMenu looks it up with at(), which throws on a missing key.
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
  // Keep this in step with the switch in RunDeviceCommand: an id that returns true here but has no
  // case there would be an enabled entry that does nothing.
  switch (id) {
    case kCmdDevDeleteScanInfo:
    case kCmdDevDeleteDevice:
    case kCmdDevAddToRaid:
    case kCmdDevRefresh:
    case kCmdDevHexView:
      return true;
    default:
      return false;  // TODO: scan, quick scan, region, image copy, file types, scan files, hex view
  }
}

}  // namespace

void CDevicePropertiesList::resizeEvent(QResizeEvent* event) {
  CTessalyCtrlCtrl::resizeEvent(event);
  // Lists of three or more columns keep the widths they were given. With fewer, each column gets
  // half the viewport, so 800 pixels give 400 per column.
  if (GetColumnCount() >= 3) return;
  const int half = viewport()->width() / 2;
  for (int column = 0; column < GetColumnCount(); ++column) SetColumnWidth(column, half);
}

// The columns must exist before FillDefaultProperties runs, since it writes values into column 1.
void SetupPropertiesList(CTessalyCtrlCtrl* list) {
  list->SetStyle(kStyleDeviceTree);
  list->setRootIsDecorated(false);
  list->InsertColumn("属性名", 5259588);
  list->InsertColumn("属性值");
  list->SetColumnWidth(0, 200);
  list->SetColumnWidth(1, 500);
  FillDefaultProperties(list);
}

// Empties the list first, so it can be called on a filled list without leaving old rows. Names go
// to column 0 through InsertItem, values to column 1.
void FillDefaultProperties(CTessalyCtrlCtrl* list) {
  list->DeleteAllItems();
  TreeItem row = list->InsertItem("设备类型", kTreeTopLevel);
  list->SetItemText(row, "本地计算机", 1);
  row = list->InsertItem("操作系统", kTreeTopLevel);
  list->SetItemText(row, QSysInfo::prettyProductName(), 1);
}

// The mode is fixed here and decides the columns and which signals are connected; later methods
// test mode_ instead of looking at the columns.
CTessalyLeftTreeCtrl::CTessalyLeftTreeCtrl(LeftTreeMode mode, DeviceList* devices, QWidget* parent)
    : CTessalyCtrlCtrl(parent), mode_(mode), devices_(devices), runner_(this) {
  SetImageList(TreeImages());
  messageBox_ = [this](const QString& text) { QMessageBox::information(this, kProductTitle, text); };
  if (mode_ == LeftTreeMode::DeviceTree) {
    SetStyle(kStyleDeviceTree);
    InsertColumn("设备/硬盘", 5259588);
    InsertColumn("标签");
    InsertColumn("文件系统");
    InsertColumn("开始");
    InsertColumn("大小");
  } else {
    SetStyle(kStyleFileTree);
    InsertColumn("目录结构", 5259588);
    InsertColumn("find");
    InsertColumn("label");
    SetColumnWidth(0, 200);
    SetColumnWidth(1, 0);  // data columns, never shown
    SetColumnWidth(2, 0);
    // Made in the folder-tree mode only, so device-mode code must not rely on it.
    mounted_ = std::make_unique<MountedPartition>();
    // Any change of the current row (mouse or keys) shows that folder.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { ShowFolder(Model()->NodeOf(current)); });
    // An opened row shows an expander on each child that has folders of its own.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
      TreeItem row = Model()->NodeOf(index);
      // Top-level rows are skipped. For a deeper row the work is done one level ahead: its
      // children are prepared when it opens, not when they are opened themselves.
      if (row == nullptr || GetParentItem(row) == nullptr) return;
      for (TreeItem child = GetChildItem(row); child != nullptr; child = GetNextSiblingItem(child))
        ExpandFolderRow(child);
    });
  }
}

// Defined in this file, where MountedPartition is a complete type, which deleting it through its
// smart pointer requires.
CTessalyLeftTreeCtrl::~CTessalyLeftTreeCtrl() = default;

void CTessalyLeftTreeCtrl::resizeEvent(QResizeEvent* event) {
  CTessalyCtrlCtrl::resizeEvent(event);
  const int width = viewport()->width();
  if (mode_ == LeftTreeMode::DeviceTree) {
    // One third plus four sixths fill the viewport: 900 pixels give 300 + 4 * 150 = 900. Integer
    // division may leave a few pixels over, as 1000 gives 333 + 4 * 166 = 997.
    SetColumnWidth(0, width / 3);
    for (int column = 1; column <= 4; ++column) SetColumnWidth(column, width / 6);
  } else {
    // The name column takes the full width; the two data columns stay at the zero width set in the
    // constructor.
    SetColumnWidth(0, width);
  }
}

void CTessalyLeftTreeCtrl::AddPartitionRows(TreeItem deviceRow, const DeviceInfo& device) {
  // The list is walked backwards because front inserts reverse the order again. With table
  // partitions T1, T2 and scan finds Q1, Q2 in the list, the rows grow as Q2; Q2 Q1; T2 Q2 Q1; T1
  // T2 Q2 Q1. Table rows thus end up on top in list order, with the appended ones below.
  for (auto it = device.partitions.rbegin(); it != device.partitions.rend(); ++it) {
    const PartitionInfo& partition = *it;
    uint32_t position = kInsertLast;
    QColor color;
    if (!PartitionRowStyle(partition.origin, &position, &color)) continue;
    TreeItem row = InsertItem(Q(partition.name), deviceRow, position);
    SetItemText(row, Q(partition.label), 1);
    SetItemText(row, Q(partition.fsName), 2);
    SetItemText(row, Q(SizeText(partition.startOffset)), 3);
    SetItemText(row, Q(SizeText(partition.sizeBytes)), 4);
    if (color.isValid()) SetItemTextColor(row, color);
  }
}

// Rebuilds the whole tree from the device list. Columns 0 and 1 of a device row must stay exactly
// the display name and serial number, because DeviceOfRow finds the record by them.
void CTessalyLeftTreeCtrl::FillDeviceTree() {
  DeleteAllItems();
  for (const DeviceInfo& device : *devices_) {
    TreeItem row = InsertItem(Q(device.displayName), kTreeTopLevel, kInsertLast);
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

// Meant for device rows: on a partition row, columns 0 and 1 hold the partition's name and label
// instead. The first record matching both texts is returned, and null for a null row or no match.
DeviceInfo* CTessalyLeftTreeCtrl::DeviceOfRow(TreeItem row) {
  if (row == nullptr) return nullptr;
  const std::string name = GetItemText(row, 0).toStdString();
  const std::string serial = GetItemText(row, 1).toStdString();
  for (DeviceInfo& device : *devices_)
    if (device.displayName == name && device.serialNumber == serial) return &device;
  return nullptr;
}

// Resolves the parent's and the row's names through the runner, which changes the task context.
// FillProperties and OpenPartitionTab rely on this and read the context's device right after the
// call. A device row returns null before the context is touched.
PartitionInfo* CTessalyLeftTreeCtrl::PartitionOfRow(TreeItem row) {
  TreeItem parent = GetParentItem(row);
  if (parent == nullptr) return nullptr;
  DeviceInfo* device = runner_.ResolveSelection(*devices_, GetItemText(parent, 0), GetItemText(row, 0));
  return device ? runner_.Context().partition : nullptr;
}

bool CTessalyLeftTreeCtrl::AnyOpenTabOn(const DeviceInfo& device) const {
  // Without a query set, no partition counts as open.
  if (!isOpen_) return false;
  for (const PartitionInfo& partition : device.partitions)
    if (isOpen_(&partition)) return true;
  return false;
}

void CTessalyLeftTreeCtrl::RefreshDevice(TreeItem row) {
  if (row == nullptr || GetParentItem(row) != nullptr) return;
  const DeviceInfo* device = DeviceOfRow(row);
  // The record is looked up before any child row is deleted, so a row without a matching device
  // keeps its children.
  if (device == nullptr) return;
  while (TreeItem child = GetChildItem(row)) DeleteItem(child);
  AddPartitionRows(row, *device);
  Expand(row);
}

void CTessalyLeftTreeCtrl::DeleteScanInfo(TreeItem row) {
  DeviceInfo* device = row && GetParentItem(row) == nullptr
                           ? runner_.ResolveSelection(*devices_, GetItemText(row, 0), {})
                           : nullptr;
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
  // The context may point at a partition that DropFoundPartitions is about to remove, so both
  // pointers are cleared first. The rows are rebuilt last, from the list as it then stands.
  runner_.Context().device = nullptr;
  runner_.Context().partition = nullptr;
  DropFoundPartitions(*device);
  ClearScanState(*device, false);
  RefreshDevice(row);
}

void CTessalyLeftTreeCtrl::DeleteRegionImageOrRaid(TreeItem row) {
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
    DeviceHandle handle{-1, device};
    if (device->kind == VirtualRaid) CloseDevice(handle);  // member handles it may hold
    runner_.Context().device = nullptr;
    runner_.Context().partition = nullptr;
    // Compares addresses, not names, so exactly this record goes. The device pointer is dangling
    // from here on; what follows uses the row alone.
    devices_->remove_if([device](const DeviceInfo& d) { return &d == device; });
    DeleteItem(row);
    return;
  }
  // A region row ("Region%d On %s") sits under its device's row; the parent row
  // names the device even when the device name itself holds blanks.
  DeviceInfo* device = DeviceOfRow(GetParentItem(row));
  const std::string regionName = text.toStdString();
  if (device != nullptr) {
    for (auto it = device->partitions.begin(); it != device->partitions.end(); ++it) {
      if (it->name != regionName) continue;
      if (isOpen_ && isOpen_(&*it)) {
        runner_.Log("warning", QString("Close the tab of %1 first").arg(text), 2);
        return;
      }
      // The device record stays, so only the partition pointer is cleared. The erase invalidates
      // the iterator, which is why the loop must be left at once.
      runner_.Context().partition = nullptr;
      device->partitions.erase(it);
      break;
    }
  }
  DeleteItem(row);
}

void CTessalyLeftTreeCtrl::OpenImageFiles(const QStringList& paths) {
  // The tree is emptied first and refilled from the device list at the end, whatever happened to
  // the single files: a known or failing path is logged and the loop goes on with the next.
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
    if (!OpenImageFile(name, *devices_)) runner_.Log("error", QString("Open: %1 failed").arg(chosen), 3);
  }
  FillDeviceTree();
}

void CTessalyLeftTreeCtrl::OpenImageFilesWithDialog() {
  QFileDialog dialog(this, "打开镜像文件");
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilters({"Vmdk Files (*.vmdk)", "IMG Files (*.img)", "DSK Files (*.dsk)", "All Files (*)"});
  dialog.setDefaultSuffix("vmdk");
  // Cancelling returns before OpenImageFiles, which would empty the tree.
  if (dialog.exec() != QDialog::Accepted) return;
  OpenImageFiles(dialog.selectedFiles());
}

void CTessalyLeftTreeCtrl::AddToRaidNotice() { runner_.Log("warning", kRaidNotice, 2); }

void CTessalyLeftTreeCtrl::FillProperties(TreeItem row) {
  if (properties_ == nullptr) return;
  // Cleared before the row is checked, so a null row or one without a record leaves the list empty
  // rather than showing the previous selection.
  properties_->DeleteAllItems();
  if (row == nullptr) return;
  PropertyList list;
  if (GetParentItem(row) == nullptr) {
    const DeviceInfo* device = DeviceOfRow(row);
    if (device == nullptr) return;
    list = DevicePropertyList(*device);
  } else {
    PartitionInfo* partition = PartitionOfRow(row);
    if (partition == nullptr) return;
    uint32_t records = 0;
    // The count needs the device opened for reading. It stays 0 for other file systems and when
    // the open fails, and the handle is closed only after a successful open.
    if (partition->fsName == "NTFS" && runner_.Context().device != nullptr) {
      DeviceHandle handle{-1, runner_.Context().device};
      if (OpenDevice(handle)) {
        records = CountMftRecords(handle, *partition);
        CloseDevice(handle);
      }
    }
    list = PartitionPropertyList(*partition, records);
  }
  for (const Property& property : list) {
    TreeItem item = properties_->InsertItem(Q(property.name), kTreeTopLevel);
    properties_->SetItemText(item, Q(property.value), 1);
  }
}

QMenu* CTessalyLeftTreeCtrl::MakeDeviceMenu(TreeItem row) {
  if (row == nullptr || mode_ != LeftTreeMode::DeviceTree) return nullptr;
  DeviceRowFacts facts;
  facts.partitionRow = GetParentItem(row) != nullptr;
  facts.column0 = GetItemText(row, 0);
  facts.column1 = GetItemText(row, 1);
  if (!facts.partitionRow) {
    if (const DeviceInfo* device = DeviceOfRow(row))
      for (const PartitionInfo& p : device->partitions) facts.hasFoundPartitions |= p.origin != 0;
  }
  const std::map<int, bool> enabled = DeviceMenuEnabling(facts);
  auto* menu = new QMenu("Device", this);
  for (const MenuEntry& entry : kDeviceMenu) {
    QAction* action = menu->addAction(entry.text);
    action->setData(entry.id);
    // An entry is enabled only if the row's facts allow it and the command has an operation here.
    action->setEnabled(enabled.at(entry.id) && DeviceCommandAvailable(entry.id));
    const int id = entry.id;
    // The command id is captured but not the row: RunDeviceCommand takes the row selected when the
    // entry is triggered. OnRButtonUp therefore selects the clicked row before it builds the menu.
    connect(action, &QAction::triggered, this, [this, id] { RunDeviceCommand(id); });
  }
  return menu;
}

void CTessalyLeftTreeCtrl::RunDeviceCommand(int id) {
  TreeItem row = GetSelectedItem();
  switch (id) {
    case kCmdDevDeleteScanInfo: DeleteScanInfo(row); break;
    case kCmdDevDeleteDevice: DeleteRegionImageOrRaid(row); break;
    case kCmdDevAddToRaid: AddToRaidNotice(); break;
    case kCmdDevRefresh: RefreshDevice(row); break;
    case kCmdDevHexView: {
      if (runner_.RefuseIfBusy()) return;
      TreeItem parent = GetParentItem(row);
      DeviceInfo* device = row == nullptr ? nullptr
                           : parent == nullptr
                               ? runner_.ResolveSelection(*devices_, GetItemText(row, 0), {})
                               : runner_.ResolveSelection(*devices_, GetItemText(parent, 0), GetItemText(row, 0));
      // A partition row must resolve to a partition as well; with the device alone, the view would
      // be opened with a null partition.
      if (device == nullptr || (parent != nullptr && runner_.Context().partition == nullptr)) {
        runner_.Log("warning", "Please select correct device", 2);
        return;
      }
      ShowDeviceHexView(window(), *device, runner_.Context().partition, runner_.LogSink());
      break;
    }
    default: break;
  }
}

void CTessalyLeftTreeCtrl::OpenPartitionTab(TreeItem row) {
  if (mode_ != LeftTreeMode::DeviceTree || row == nullptr) return;
  if (GetParentItem(row) == nullptr || ItemHasChildren(row)) return;
  const QString title = GetItemText(row, 0);
  PartitionInfo* partition = PartitionOfRow(row);
  // Must come after PartitionOfRow, which sets the context's device.
  DeviceInfo* device = runner_.Context().device;
  if (partition == nullptr || device == nullptr) return;
  if ((isOpen_ && isOpen_(partition)) || TaskRunning.load() != 0) {
    messageBox_("此分区已经被打开");
    return;
  }
  static const QStringList mountable = {"NTFS", "FAT16", "FAT32", "EXFAT", "FILETYPE"};
  // The match is exact and case-sensitive against the file system column that AddPartitionRows
  // filled: "NTFS" passes, while "ntfs" or an unlisted system ends here without a message.
  if (!mountable.contains(GetItemText(row, 2))) return;
  // The receiver gets plain pointers to records the device list owns. The open-tab checks in the
  // delete methods keep those records alive while the query reports the tab as open.
  emit PartitionTabRequested(title, device, partition);
}

// Leaves the tree with a single top-level row, the partition itself, for folder rows to hang
// under.
void CTessalyLeftTreeCtrl::InsertPartitionRoot(const QString& partitionName) {
  DeleteAllItems();
  TreeItem root = InsertItem(partitionName, kTreeTopLevel, kInsertLast);
  SetItemImage(root, kImageFolder, kImageFolder, kImageFolder, kImageFolder);
}

void CTessalyLeftTreeCtrl::OnLButtonUp(const QPoint&) {
  // The folder tree needs nothing here, since its currentChanged connection already shows the
  // folder.
  if (mode_ == LeftTreeMode::DeviceTree) FillProperties(GetSelectedItem());
}

void CTessalyLeftTreeCtrl::OnRButtonUp(const QPoint& point) {
  TreeItem row = HitTest(point);
  if (row == nullptr) return;
  SelectItem(row);
  QMenu* menu = mode_ == LeftTreeMode::DeviceTree ? MakeDeviceMenu(row) : MakeDirectoryMenu(row);
  if (menu == nullptr) return;
  // popup() returns at once, so the menu must outlive this call; the attribute has Qt delete it on
  // closing instead of leaving one more child on the tree per click.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(viewport()->mapToGlobal(point));
}

// A miss or a click in the folder tree is harmless, as OpenPartitionTab returns early for a null
// row and for the other mode.
void CTessalyLeftTreeCtrl::OnLButtonDblClk(const QPoint& point) { OpenPartitionTab(HitTest(point)); }

}  // namespace tessaly::ui
