/*
 * Assembles the main window and routes its commands. One QAction per command id lives in commands_
 * and is shared by menus, toolbar and corner button, so enabling or hiding it acts everywhere at
 * once. Device commands go to the tree in tab 0, partition commands to the actions of the current
 * tab, and OnTabChanged swaps menus, buttons and the right-hand pane to match. Worker state is
 * seen through two flags, TaskRunning and CancelRequested. Commands must be built before menus and
 * toolbar, and all of them before the first tab is added.
 */
#include "ui/frame/main_frame.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDockWidget>
#include <QFileInfo>
#include <QMenuBar>
#include <QProcess>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "ui/app/product.h"
#include "ui/device/device_tree_ctrl.h"
#include "ui/frame/about_dlg.h"
#include "ui/frame/child_frame.h"
#include "ui/filelist/right_list_ctrl.h"
#include "ui/filter/setting_dlg.h"
#include "ui/commands/command_ids.h"
#include "ui/frame/dock_height_keeper.h"
#include "ui/frame/toolbar_buttons.h"
#include "ui/log/output_wnd.h"
#include "ui/log/status_bar.h"
#include "ui/partition/partition_actions.h"
#include "ui/raid/raid_form_dlg.h"
#include "ui/scan/scan_commands.h"
#include "ui/task/scan_dlg.h"
#include "ui/tools/device_tools.h"

namespace tessaly::ui {

namespace {
// Also compared with tab texts in OnTabChanged and ShowTabMenu to recognise the device tab.
constexpr char kDeviceTabTitle[] = "HardWare Device";
// Toolbar 140 in button order; the first twelve belong to the device tab.
constexpr int kToolbarOrder[] = {kCmdOpenImage,     kCmdCreateImageFile, kCmdScan,       kCmdCreateRegion,
                                 kCmdExtractFreeSpace, kCmdFileTypeExtract, kCmdQuickScan, kCmdSaveScanInfo,
                                 kCmdOpenScanInfo,  kCmdCreateRaid,      kCmdRefresh,    kCmdStop,
                                 kCmdReload,        kCmdSaveSelected,    kCmdSaveChecked, kCmdUncheckAll,
                                 kCmdCheckAll};
// Must change together with kToolbarOrder: OnTabChanged splits the buttons by position at this
// number.
constexpr int kDeviceTabButtons = 12;
}  // namespace

// The device list is moved into devices_ first, because the tabs and the log's source query below
// work on that member through pointers and references.
CMainFrame::CMainFrame(DeviceList devices, const EnumerationReport& report, QWidget* parent)
    : QMainWindow(parent), devices_(std::move(devices)) {
  setWindowTitle(QString("%1 - %2").arg(kDeviceTabTitle, kProductTitle));
  resize(1280, 800);

  tabs_ = new QTabWidget(this);
  tabs_->setDocumentMode(true);
  tabs_->setMovable(false);
  // Partition tabs close with their button (the device tab has none).
  tabs_->setTabsClosable(true);
  connect(tabs_, &QTabWidget::tabCloseRequested, this, &CMainFrame::ClosePartitionTab);
  tabs_->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
  setCentralWidget(tabs_);

  log_ = new COutputWnd(this);
  // Evaluated when the log asks, so partitions opened or closed later are taken into account.
  log_->SetSources([this] { return SourcesOfOpenPartitions(devices_, openPartitions_); });
  log_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  addDockWidget(Qt::BottomDockWidgetArea, log_);

  propertiesPane_ = new QDockWidget("属性", this);
  propertiesPane_->setObjectName("PropertiesPane");
  propertiesPane_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  propertiesStack_ = new QStackedWidget(propertiesPane_);
  raidForm_ = new CRaidFormDlg(propertiesStack_);
  // The filter settings scroll inside the pane, so the pane can be made
  // narrower than the settings are wide.
  filterPage_ = new QScrollArea(propertiesStack_);
  filterPage_->setWidgetResizable(true);
  filterPage_->setFrameShape(QFrame::NoFrame);
  // Made without a parent because setWidget hands its ownership to the scroll area.
  filterDialog_ = new CSettingDlg;
  filterPage_->setWidget(filterDialog_);
  // One settings dialog serves all partition tabs, so the values go to whichever tab is current.
  // On the device tab there are no partition actions and nothing happens.
  connect(filterDialog_, &CSettingDlg::Applied, this, [this](const FilterDialogValues& values) {
    if (CPartitionActions* actions = ActivePartitionActions()) actions->ApplyFilter(values);
  });
  propertiesStack_->addWidget(raidForm_);
  propertiesStack_->addWidget(filterPage_);
  propertiesPane_->setWidget(propertiesStack_);
  propertiesPane_->setMinimumWidth(220);
  addDockWidget(Qt::RightDockWidgetArea, propertiesPane_);
  resizeDocks({log_}, {200}, Qt::Vertical);
  // The keeper makes itself a child of this window, which deletes it, so no pointer is kept. Its
  // height matches the one just given to the dock.
  new DockHeightKeeper(this, log_, 200);

  setStatusBar(new CMyStatusBar(this));
  // Goes first of the three: menus and toolbar fetch their actions with commands_[id], which would
  // yield a null pointer for an id not yet added.
  BuildCommands();
  BuildMenus();
  BuildToolBar();

  // Connected once panes, menus and buttons exist, since OnTabChanged touches them all and adding
  // the first tab can already set it off.
  connect(tabs_, &QTabWidget::currentChanged, this, &CMainFrame::OnTabChanged);
  connect(tabs_->tabBar(), &QWidget::customContextMenuRequested, this, &CMainFrame::ShowTabMenu);

  // The first document: the device tab.
  auto* deviceTab = new CChildFrame(&devices_, NewDocumentTitle(), nullptr, tabs_);
  CDeviceTreeCtrl* tree = deviceTab->DeviceTree();
  tree->SetLogWindow(log_);
  tree->Runner().UseScanPanel(deviceTab->ScanPanel());
  CScanCommands::Of(tree)->SetScanPanel(deviceTab->ScanPanel());
  HandDeviceCommands(tree);
  // Lets the device tree ask whether a partition already has a tab; the answer comes from
  // openPartitions_, which OpenPartitionTab and ClosePartitionTab keep up to date.
  tree->SetOpenPartitionQuery([this](const PartitionInfo* p) {
    return std::find(openPartitions_.begin(), openPartitions_.end(), p) != openPartitions_.end();
  });
  connect(tree, &CDeviceTreeCtrl::PartitionTabRequested, this, &CMainFrame::OpenPartitionTab);
  ConnectRaidForm(tree);
  tabs_->addTab(deviceTab, style()->standardIcon(QStyle::SP_ComputerIcon), kDeviceTabTitle);
  // The style decides on which side the close button sits, so both sides are cleared.
  for (QTabBar::ButtonPosition side : {QTabBar::LeftSide, QTabBar::RightSide})
    tabs_->tabBar()->setTabButton(0, side, nullptr);
  // Filled only after the log, scan panel and command handlers have been handed over.
  tree->FillDeviceTree();
  // Sets the starting state explicitly, so it does not depend on a signal from addTab.
  OnTabChanged(0);

  if (report.disksNotOpened > 0) {
    Log("warning",
        QString("%1 disk(s) could not be opened (%2); image files can still be opened")
            .arg(report.disksNotOpened)
            .arg(QString::fromStdString(report.notOpenedReason)),
        2);
  }
}

CMainFrame::~CMainFrame() = default;

// Gives the tree's own command ids the same actions that the toolbar ids get in BuildCommands. The
// handlers capture only the tree they are stored in, not the window.
void CMainFrame::HandDeviceCommands(CDeviceTreeCtrl* tree) {
  tree->SetCommandHandler(kCmdDevScan, [tree] { CScanCommands::Of(tree)->Scan(); });
  tree->SetCommandHandler(kCmdDevQuickScan, [tree] { CScanCommands::Of(tree)->QuickScan(); });
  tree->SetCommandHandler(kCmdDevSaveScanInfo, [tree] { CScanCommands::Of(tree)->SaveScanInfo(); });
  tree->SetCommandHandler(kCmdDevOpenScanInfo, [tree] { CScanCommands::Of(tree)->OpenScanInfo(); });
  for (int id : {kCmdDevCreateImage, kCmdDevCreateRegion, kCmdDevFileTypeExtract})
    tree->SetCommandHandler(id, [tree, id] { CDeviceTools::Of(tree)->Run(id); });
}

// The counter rises with each call: the first returns the device title, later ones return
// nextDocumentTitle_. OpenPartitionTab must therefore set that member before calling.
QString CMainFrame::NewDocumentTitle() {
  // The first document of a run is always the device tab.
  return documentsCreated_++ == 0 ? QString(kDeviceTabTitle) : nextDocumentTitle_;
}

// Relies on the device tab staying at index 0: tabs cannot be moved and ClosePartitionTab refuses
// that index.
CChildFrame* CMainFrame::DeviceTab() const { return qobject_cast<CChildFrame*>(tabs_->widget(0)); }

CDeviceTreeCtrl* CMainFrame::DeviceTree() const {
  CChildFrame* tab = DeviceTab();
  return tab ? tab->DeviceTree() : nullptr;
}

// Uses find rather than [], so asking for an unknown id returns nullptr and does not add an empty
// entry to the map.
QAction* CMainFrame::Command(int id) const {
  auto it = commands_.find(id);
  return it == commands_.end() ? nullptr : it->second;
}

void CMainFrame::Log(const QString& source, const QString& message, int level) {
  log_->AddLine(source, message, level);
}

// The window owns the action; commands_ only finds it by id. Adding an id twice would make the map
// point to the later action.
QAction* CMainFrame::AddCommand(int id, const QString& text, const QString& icon, bool enabled) {
  auto* action = new QAction(QIcon::fromTheme(icon), text, this);
  action->setData(id);
  action->setEnabled(enabled);  // commands without a handler show disabled
  commands_[id] = action;
  return action;
}

void CMainFrame::BuildCommands() {
  // Looks the action up at once, so an id has to be passed to AddCommand before a handler is
  // attached to it.
  auto on = [this](int id, auto handler) { connect(commands_[id], &QAction::triggered, this, handler); };
  AddCommand(kCmdOpenImage, "打开镜像文件", "document-open", true);
  AddCommand(kCmdCreateImageFile, "创建镜像文件", "document-save-as", true);
  AddCommand(kCmdScan, "扫描", "system-search", true);
  AddCommand(kCmdQuickScan, "快速扫描", "edit-find", true);
  AddCommand(kCmdCreateRegion, "创建区域", "list-add", true);
  AddCommand(kCmdFileTypeExtract, "文件类型提取", "document-properties", true);
  AddCommand(kCmdExtractFreeSpace, "提取空闲空间", "edit-cut", true);
  AddCommand(kCmdSaveScanInfo, "保存扫描信息", "document-save", true);
  AddCommand(kCmdOpenScanInfo, "打开扫描信息", "document-open-recent", true);
  AddCommand(kCmdCreateRaid, "创建RAID", "drive-multidisk", true);
  AddCommand(kCmdAnalyseDocuments, "分析文档文件", "x-office-document", true);
  AddCommand(kCmdRefresh, "刷新", "view-refresh", true);
  AddCommand(kCmdLangSimplified, "简体(Simplified)", "", false);
  AddCommand(kCmdLangTraditional, "繁体(Traditional)", "", false);
  AddCommand(kCmdLangEnglish, "英文(English)", "", false);
  AddCommand(kCmdHelp, "使用帮助", "help-contents", true);
  AddCommand(kCmdAbout, "关于Windows数据恢复软件", "help-about", true);
  AddCommand(kCmdExit, "退出", "application-exit", true);
  AddCommand(kCmdCloseTab, "关闭(&C)", "window-close", true)->setShortcut(QKeySequence::Close);
  AddCommand(kCmdStop, "停止", "process-stop", true);
  AddCommand(kCmdReload, "重新载入", "view-refresh", true);
  AddCommand(kCmdSaveSelected, "单选保存文件", "document-save", true);
  AddCommand(kCmdSaveChecked, "多选保存文件", "document-save-all", true);
  AddCommand(kCmdUncheckAll, "取消全选", "edit-clear", true);
  AddCommand(kCmdCheckAll, "全选", "edit-select-all", true);

  // Toolbar buttons without a theme icon get one of the style's own.
  const std::map<int, QStyle::StandardPixmap> fallback = {
      {kCmdOpenImage, QStyle::SP_DialogOpenButton}, {kCmdCreateImageFile, QStyle::SP_DriveHDIcon},
      {kCmdScan, QStyle::SP_FileDialogContentsView}, {kCmdCreateRegion, QStyle::SP_FileDialogNewFolder},
      {kCmdExtractFreeSpace, QStyle::SP_DriveFDIcon}, {kCmdFileTypeExtract, QStyle::SP_FileDialogDetailedView},
      {kCmdQuickScan, QStyle::SP_FileDialogInfoView}, {kCmdSaveScanInfo, QStyle::SP_DialogSaveButton},
      {kCmdOpenScanInfo, QStyle::SP_DirOpenIcon},   {kCmdCreateRaid, QStyle::SP_DriveNetIcon},
      {kCmdRefresh, QStyle::SP_BrowserReload},      {kCmdStop, QStyle::SP_BrowserStop},
      {kCmdReload, QStyle::SP_BrowserReload},       {kCmdSaveSelected, QStyle::SP_DialogSaveButton},
      {kCmdSaveChecked, QStyle::SP_DialogSaveAllButton}, {kCmdUncheckAll, QStyle::SP_DialogResetButton},
      {kCmdCheckAll, QStyle::SP_DialogApplyButton}};
  // Each id in the fallback table must already be in commands_, because its action is dereferenced
  // without a check.
  for (const auto& [id, pixmap] : fallback) {
    // The theme's icon is preferred; the style's image is used only when ToolbarImage yields
    // nothing from it.
    QIcon image = ToolbarImage(commands_[id]->icon());
    if (image.isNull()) image = ToolbarImage(style()->standardIcon(pixmap));
    // Styles without a "save all" image: two save images, one behind the other.
    if (image.isNull() && id == kCmdSaveChecked) image = StackedImage(style()->standardIcon(QStyle::SP_DialogSaveButton));
    commands_[id]->setIcon(image);
  }

  // The device tree does not exist yet while this runs, so the handlers look it up when they are
  // triggered instead of capturing it.
  on(kCmdOpenImage, [this] { DeviceTree()->OpenImageFilesWithDialog(); });
  on(kCmdCreateRaid, [this] { CreateRaidDevice(); });
  on(kCmdScan, [this] { CScanCommands::Of(DeviceTree())->Scan(); });
  on(kCmdQuickScan, [this] { CScanCommands::Of(DeviceTree())->QuickScan(); });
  on(kCmdSaveScanInfo, [this] { CScanCommands::Of(DeviceTree())->SaveScanInfo(); });
  on(kCmdOpenScanInfo, [this] { CScanCommands::Of(DeviceTree())->OpenScanInfo(); });
  on(kCmdAnalyseDocuments, [this] { StartDocumentAnalyser(); });
  on(kCmdRefresh, [this] { DeviceTree()->RefillDeviceTree(); });
  on(kCmdHelp, [] { QDesktopServices::openUrl(HelpUrl()); });
  on(kCmdAbout, [this] {
    // exec() returns only when the dialog is closed, so it can live on the stack. The version is
    // read anew each time.
    CAboutDlg about(InstalledVersion(QCoreApplication::applicationDirPath()), this);
    about.exec();
  });
  on(kCmdExit, [this] { close(); });
  // On the device tab the index is 0, which ClosePartitionTab ignores, so the shortcut does
  // nothing there.
  on(kCmdCloseTab, [this] { ClosePartitionTab(tabs_->currentIndex()); });
  addAction(commands_[kCmdCloseTab]);  // Ctrl+W whichever menu is shown
  // Only raises a flag; the running work has to notice it and end by itself.
  on(kCmdStop, [] { CancelRequested.store(1); });
  // The id is captured by value, so each action keeps its own. Without a partition tab in front
  // the command is dropped.
  for (int id : {kCmdReload, kCmdSaveSelected, kCmdSaveChecked}) {
    on(id, [this, id] {
      if (CPartitionActions* actions = ActivePartitionActions()) actions->RunPartitionCommand(id);
    });
  }
  for (int id : {kCmdCreateImageFile, kCmdCreateRegion, kCmdFileTypeExtract, kCmdExtractFreeSpace})
    on(id, [this, id] { CDeviceTools::Of(DeviceTree())->Run(id); });
  on(kCmdUncheckAll, [this] { CheckAll(0); });
  on(kCmdCheckAll, [this] { CheckAll(1); });
}

// Both menu sets are put on the one menu bar, and OnTabChanged then hides the set that does not
// fit the tab. Help, About and Exit are the same actions in both sets.
void CMainFrame::BuildMenus() {
  QMenuBar* bar = menuBar();
  auto menu = [&](std::vector<QMenu*>& set, const QString& title, std::initializer_list<int> ids) {
    QMenu* m = bar->addMenu(title);
    for (int id : ids) {
      // 0 marks a separator, so no command may use 0 as its id.
      if (id == 0) {
        m->addSeparator();
      } else {
        m->addAction(commands_[id]);
      }
    }
    set.push_back(m);
  };
  menu(deviceMenus_, "设备(&F)", {kCmdOpenImage, kCmdCreateImageFile, 0, kCmdCreateRaid});
  menu(deviceMenus_, "设备操作(&E)",
       {kCmdScan, kCmdQuickScan, kCmdCreateRegion, 0, kCmdFileTypeExtract, kCmdExtractFreeSpace});
  menu(deviceMenus_, "工具", {kCmdSaveScanInfo, kCmdOpenScanInfo, 0, kCmdAnalyseDocuments, 0, kCmdRefresh});
  menu(deviceMenus_, "语言", {kCmdLangSimplified, kCmdLangTraditional, kCmdLangEnglish});
  menu(deviceMenus_, "关于", {kCmdHelp, kCmdAbout, 0, kCmdExit});
  menu(partitionMenus_, "分区", {kCmdReload, 0, kCmdCloseTab});
  menu(partitionMenus_, "文件功能", {kCmdSaveSelected, kCmdSaveChecked});
  menu(partitionMenus_, "工具", {kCmdUncheckAll, kCmdCheckAll});
  menu(partitionMenus_, "关于", {kCmdHelp, kCmdAbout, 0, kCmdExit});
}

void CMainFrame::BuildToolBar() {
  toolbar_ = addToolBar("Toolbar");
  toolbar_->setObjectName("Toolbar140");
  toolbar_->setIconSize(QSize(kToolbarImageSize, kToolbarImageSize));
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolbar_->setMovable(false);
  // Separate from the menus, the visibility of these actions is set by their position in the same
  // array in OnTabChanged.
  for (int id : kToolbarOrder) toolbar_->addAction(commands_[id]);
  MakeToolButtonsAlike(toolbar_);

  // A narrow window pushes the last toolbar buttons into its overflow menu;
  // "停止" is also kept in the corner of the tabs, where it always shows.
  cornerStop_ = new QToolButton(tabs_);
  cornerStop_->setObjectName("CornerStop");
  cornerStop_->setText(commands_[kCmdStop]->text());
  cornerStop_->setIcon(commands_[kCmdStop]->icon());
  cornerStop_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  cornerStop_->setAutoRaise(true);
  // Passes the click on to the command, so stopping has a single handler.
  connect(cornerStop_, &QToolButton::clicked, commands_[kCmdStop], &QAction::trigger);
  tabs_->setCornerWidget(cornerStop_, Qt::TopRightCorner);
  // Nothing signals here when work starts or ends, so the flag is polled; the button follows it
  // with a delay of about 200 ms.
  auto* poll = new QTimer(this);
  connect(poll, &QTimer::timeout, this, [this] { cornerStop_->setEnabled(TaskRunning.load() != 0); });
  poll->start(200);
  // Holds until the first poll.
  cornerStop_->setEnabled(false);
}

// Looking at one menu is enough, because OnTabChanged gives all device menus the same visibility.
// BuildMenus must have run, or front() has nothing to return.
bool CMainFrame::MenuBarIsDeviceMenu() const { return deviceMenus_.front()->menuAction()->isVisible(); }

// With no tab left the index is -1 and the label empty: the right-hand pane then stays as it was,
// while menus and buttons take their device state.
void CMainFrame::OnTabChanged(int index) {
  activeTab_ = index;
  const QString label = tabs_->tabText(index);
  if (label == kDeviceTabTitle) {
    propertiesPane_->setWindowTitle("RAID配置");
    propertiesStack_->setCurrentWidget(raidForm_);
  } else if (!label.isEmpty()) {
    propertiesPane_->setWindowTitle("文件属性设置");
    propertiesStack_->setCurrentWidget(filterPage_);
  }
  // Menu 169 and buttons 1 to 12 on the device tab; menu 134 and 13 to 17 elsewhere.
  const bool deviceTab = activeTab_ <= 0;
  for (QMenu* m : deviceMenus_) m->menuAction()->setVisible(deviceTab);
  for (QMenu* m : partitionMenus_) m->menuAction()->setVisible(!deviceTab);
  // A button shows when its half matches the tab. On the device tab position 11 (stop) gives true
  // == true and shows, position 12 (reload) gives false == true and hides; on a partition tab both
  // turn round.
  for (int i = 0; i < static_cast<int>(std::size(kToolbarOrder)); ++i)
    commands_[kToolbarOrder[i]]->setVisible((i < kDeviceTabButtons) == deviceTab);
  setWindowTitle(QString("%1 - %2").arg(label, kProductTitle));
}

void CMainFrame::ShowTabMenu(const QPoint& pos) {
  const int index = tabs_->tabBar()->tabAt(pos);
  // tabAt returns -1 beside the tabs, so the first test covers both empty space and the device
  // tab.
  if (index <= 0 || tabs_->tabText(index) == kDeviceTabTitle) return;
  auto* menu = new QMenu(this);
  // popup() returns at once, so the menu cannot be deleted here and has to delete itself on
  // closing.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* close = menu->addAction("关闭(&C)");
  close->setData(kCmdCloseTab);
  connect(close, &QAction::triggered, this, [this, index] { ClosePartitionTab(index); });
  menu->popup(tabs_->tabBar()->mapToGlobal(pos));
}

// Needs a partition, because a CChildFrame without one is a device tab and has no Actions(). The
// log window, partition and signal connection are all set before StartAnalysis, which relies on
// them.
CChildFrame* CMainFrame::OpenPartitionTab(const QString& title, DeviceInfo* device, PartitionInfo* partition) {
  nextDocumentTitle_ = title;
  const QString documentTitle = NewDocumentTitle();
  auto* frame = new CChildFrame(&devices_, documentTitle, partition, tabs_);
  frame->Actions()->SetLogWindow(log_);
  frame->Actions()->SetPartition(device, partition);
  // Each new analysis puts the shared filter dialog back to its defaults, so it does not keep
  // showing conditions chosen for another tab.
  connect(frame->Actions(), &CPartitionActions::AnalysisStarted, filterDialog_, &CSettingDlg::ShowDefaults);
  openPartitions_.push_back(partition);
  // Partitions of the same name on two devices are told apart by the device:
  // its file name on the tab, its whole name in the tooltip.
  QString tabText = documentTitle;
  // A partition "C" on "/images/disk.img" gets the tab text "C (disk.img)". A name without a slash
  // is used whole, and one ending in a slash has no file name, which leaves the plain title.
  if (device != nullptr) {
    const QString deviceName = QString::fromStdString(device->displayName);
    const QString shortName = deviceName.contains('/') ? QFileInfo(deviceName).fileName() : deviceName;
    if (!shortName.isEmpty()) tabText = QString("%1 (%2)").arg(documentTitle, shortName);
  }
  const int index = tabs_->addTab(frame, style()->standardIcon(QStyle::SP_DriveHDIcon), tabText);
  if (device != nullptr) tabs_->setTabToolTip(index, QString::fromStdString(device->displayName));
  // Brings the tab to the front before the analysis starts, so ActivePartitionActions already
  // means this tab and the filter page is showing.
  tabs_->setCurrentIndex(index);
  // The new tab analyses its partition at once (FAT asks the expand-detail dialog first).
  if (device != nullptr && partition != nullptr) frame->Actions()->StartAnalysis();
  return frame;
}

// Returns nullptr on the device tab, whose frame has no partition actions; callers test for that.
CPartitionActions* CMainFrame::ActivePartitionActions() const {
  auto* frame = qobject_cast<CChildFrame*>(tabs_->currentWidget());
  return frame != nullptr ? frame->Actions() : nullptr;
}

// Shared by the tab's close button, its context menu and the close command. The device tab and an
// index without a page are ignored.
void CMainFrame::ClosePartitionTab(int index) {
  auto* frame = qobject_cast<CChildFrame*>(tabs_->widget(index));
  if (index <= 0 || frame == nullptr) return;
  if (TaskRunning.load() != 0) {
    // A worker may be filling this very tab.
    Log("warning", "The other threads is working,please wait...", 2);
    return;
  }
  // Once its entry is gone, the partition no longer counts as open for the device tree's query or
  // the log's sources.
  auto it = std::find(openPartitions_.begin(), openPartitions_.end(), frame->Partition());
  if (it != openPartitions_.end()) openPartitions_.erase(it);
  // removeTab only takes the page out of the tab widget; the frame still exists and is deleted
  // separately, once control is back in the event loop.
  tabs_->removeTab(index);
  frame->deleteLater();
}

// 0 unchecks and 1 checks; on the device tab the call has no effect.
void CMainFrame::CheckAll(int state) {
  if (CPartitionActions* actions = ActivePartitionActions()) actions->CheckAll(state);
}

// Usable once the constructor has finished, since the device tree is not checked for null.
void CMainFrame::OpenImageFiles(const QStringList& paths) { DeviceTree()->OpenImageFiles(paths); }

void CMainFrame::StartDocumentAnalyser() {
  const QString folder = QCoreApplication::applicationDirPath();
  if (folder.isEmpty()) {
    Log("warning", "Get application path error", 2);
    return;
  }
  // Started from the application's own folder and detached, so it keeps running when this window
  // closes. A false result means it could not be started.
  if (!QProcess::startDetached(folder + "/Quillan", {})) Log("warning", "Quillan program error", 2);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // A worker reports to these windows: stop it and let it finish first. The
  // event loop keeps running meanwhile, so its messages are still delivered.
  if (TaskRunning.load() != 0) CancelRequested.store(1);
  // The largest 32-bit limit makes closing wait for the worker instead of giving up early; the
  // close is accepted only after this returns.
  TaskRunner::WaitUntilIdle(INT32_MAX);
  event->accept();
}

}  // namespace tessaly::ui
