// CMainFrame: the main window. It owns the device list, shows one tab per
// document ("HardWare Device" first, then one per open partition), swaps its
// menu bar and toolbar buttons with the active tab, and hosts the log pane,
// the properties pane and the status bar.
#pragma once

#include <QMainWindow>

#include <map>
#include <vector>

#include "engine/device/enumerate.h"

class QAction;
class QDockWidget;
class QMenu;
class QScrollArea;
class QStackedWidget;
class QTabWidget;
class QToolBar;
class QToolButton;

namespace tessaly::ui {

class CChildFrame;
class COutputWnd;
class CDeviceTreeCtrl;
class CPartitionActions;
class CRaidFormDlg;
class CSettingDlg;

class CMainFrame : public QMainWindow {
  Q_OBJECT
 public:
  explicit CMainFrame(DeviceList devices, const EnumerationReport& report = {}, QWidget* parent = nullptr);
  ~CMainFrame() override;

  DeviceList& Devices() { return devices_; }
  COutputWnd* LogPane() const { return log_; }
  QDockWidget* PropertiesPane() const { return propertiesPane_; }
  QTabWidget* Tabs() const { return tabs_; }
  CChildFrame* DeviceTab() const;
  CDeviceTreeCtrl* DeviceTree() const;
  QAction* Command(int id) const;
  QToolBar* ToolBar() const { return toolbar_; }
  // "停止" beside the tabs: visible at any window width (the toolbar may
  // overflow), enabled while a worker runs.
  QToolButton* CornerStopButton() const { return cornerStop_; }
  bool MenuBarIsDeviceMenu() const;  // menu 169 shown (else 134)
  const std::vector<const PartitionInfo*>& OpenPartitions() const { return openPartitions_; }

  void OpenImageFiles(const QStringList& paths);  // as if chosen in "打开镜像文件"
  // A new tab for a partition: titled with the next document title.
  CChildFrame* OpenPartitionTab(const QString& title, DeviceInfo* device, PartitionInfo* partition);
  void ClosePartitionTab(int index);
  void StartDocumentAnalyser();
  CSettingDlg* FilterDialog() const { return filterDialog_; }
  CRaidFormDlg* RaidForm() const { return raidForm_; }
  // "创建RAID": a new "Virtual Raid N" device, held by the RAID form.
  DeviceInfo* CreateRaidDevice();
  QString NewDocumentTitle();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QAction* AddCommand(int id, const QString& text, const QString& icon, bool enabled);
  void BuildCommands();
  void BuildMenus();
  void BuildToolBar();
  void OnTabChanged(int index);
  void ShowTabMenu(const QPoint& pos);
  void Log(const QString& source, const QString& message, int level);
  void CheckAll(int state);
  void ConnectRaidForm(CDeviceTreeCtrl* tree);
  // The device menu's commands that the scanning commands and the device
  // tools serve.
  void HandDeviceCommands(CDeviceTreeCtrl* tree);
  CPartitionActions* ActivePartitionActions() const;  // nullptr on the device tab

  DeviceList devices_;
  std::vector<const PartitionInfo*> openPartitions_;
  QString nextDocumentTitle_;
  int documentsCreated_ = 0;
  int activeTab_ = -1;
  QTabWidget* tabs_ = nullptr;
  COutputWnd* log_ = nullptr;
  QDockWidget* propertiesPane_ = nullptr;
  QStackedWidget* propertiesStack_ = nullptr;
  CRaidFormDlg* raidForm_ = nullptr;
  int raidsCreated_ = 0;
  CSettingDlg* filterDialog_ = nullptr;
  QScrollArea* filterPage_ = nullptr;  // holds filterDialog_
  QToolBar* toolbar_ = nullptr;
  QToolButton* cornerStop_ = nullptr;
  std::map<int, QAction*> commands_;
  std::vector<QMenu*> deviceMenus_;     // menu 169
  std::vector<QMenu*> partitionMenus_;  // menu 134
};

}  // namespace tessaly::ui
