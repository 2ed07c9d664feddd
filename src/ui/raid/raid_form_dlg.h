// CRaidFormDlg: the RAID configuration in the properties pane of the device
// tab. The member list (with "删除", "上移", "下移"), the matrix of one
// rotation period, the parameters, and "提交", "保存", "加载". It holds the
// virtual RAID device record that "创建RAID" made and "提交" builds.
#pragma once

#include <QWidget>

#include <functional>

#include "engine/device/raid_form.h"
#include "engine/raid_detect/raid_detect.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace tessaly::ui {

class CRaidMatrixView;

class CRaidFormDlg : public QWidget {
  Q_OBJECT
 public:
  explicit CRaidFormDlg(QWidget* parent = nullptr);

  // Where "error" lines go (the log pane's sink).
  void SetLog(tessaly::MessageSink* log) { log_ = log; }
  // Tells whether a worker reads devices or a tab shows one of this device's
  // partitions: a submit would replace the records they use.
  // Returns why not (a log line), or an empty text.
  void SetBusyQuery(std::function<QString(const tessaly::DeviceInfo&)> busy) { busy_ = std::move(busy); }
  // Asks for a layout file (save or open); replaceable so tests need no
  // modal dialog. Returns an empty text when nothing was chosen.
  void SetFileChooser(std::function<QString(bool save, const QString& proposedName)> chooser) {
    chooseFile_ = std::move(chooser);
  }

  // Runs a layout detection and hands its result to `done` (on the GUI
  // thread); replaceable so the main window runs it as a worker with
  // progress and cancel. By default it runs here and now.
  using DetectRunner =
      std::function<void(const tessaly::RaidDetectRequest&, std::function<void(const tessaly::RaidDetectResult&)> done)>;
  void SetDetectRunner(DetectRunner runner) { runDetect_ = std::move(runner); }

  // The device record "提交" builds; null while none exists.
  void HoldDevice(tessaly::DeviceInfo* device);
  tessaly::DeviceInfo* HeldDevice() const { return device_; }
  // The device record is going away: forget it, and any member row it was.
  void ForgetDevice(const tessaly::DeviceInfo* device);

  void AddMember(const tessaly::RaidMemberRow& member);
  void RemoveMember(int row);
  void MoveMember(int row, int delta);  // -1 up, +1 down
  int MemberCount() const;

  // The form as the engine reads it: members, matrix shown, parameters.
  tessaly::RaidForm Form() const;
  // Rebuilds the matrix from the members and the parameters.
  void RebuildMatrix();

  bool Submit();  // "提交"; true when the device was built
  // "自动检测": detects the layout of the members that are not marked
  // missing (the member rows count the array's columns) and fills the form.
  void AutoDetect();
  // Fills the form from a detection: the member rows in column order (a
  // missing column as a row marked missing), type, rotation, block size,
  // offset, HP cycle and matrix, and shows the confidence; "提交" stays the
  // user's. A detection that found nothing certain changes nothing but the
  // confidence text and logs the candidates.
  void ShowDetection(const tessaly::RaidDetectResult& result);
  bool SaveLayoutTo(const QString& path);
  bool LoadLayoutFrom(const QString& path);
  void SaveLayout();  // "保存": asks for the file
  void LoadLayout();  // "加载"

  QTreeWidget* MemberList() const { return members_; }
  CRaidMatrixView* MatrixView() const { return matrix_; }
  QComboBox* TypeCombo() const { return type_; }
  QComboBox* RotationCombo() const { return rotation_; }
  QComboBox* BlockSizeCombo() const { return blockSize_; }
  QLineEdit* OffsetEdit() const { return offset_; }
  QLineEdit* HpCycleEdit() const { return hpCycle_; }
  QPushButton* SubmitButton() const { return submit_; }
  // Says what comes first while no RAID device exists, before the members
  // and parameters are set up for nothing.
  QLabel* StepsHint() const { return hint_; }
  QPushButton* DetectButton() const { return detect_; }
  QLabel* ConfidenceLabel() const { return confidence_; }

 signals:
  // "提交" built `device`: its rows in the device tree are out of date.
  void Submitted(tessaly::DeviceInfo* device);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void ShowMemberMenu(const QPoint& pos);
  void Error(const QString& text);
  tessaly::RaidParameters Parameters() const;
  void ShowParameters(const tessaly::RaidParameters& parameters);

  tessaly::MessageSink* log_ = nullptr;
  tessaly::DeviceInfo* device_ = nullptr;
  QLabel* hint_ = nullptr;
  std::function<QString(const tessaly::DeviceInfo&)> busy_;
  std::function<QString(bool, const QString&)> chooseFile_;
  QTreeWidget* members_ = nullptr;
  CRaidMatrixView* matrix_ = nullptr;
  QComboBox* type_ = nullptr;
  QComboBox* rotation_ = nullptr;
  QComboBox* blockSize_ = nullptr;
  QLineEdit* offset_ = nullptr;
  QLineEdit* hpCycle_ = nullptr;
  QPushButton* submit_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* load_ = nullptr;
  QPushButton* detect_ = nullptr;
  QLabel* confidence_ = nullptr;
  DetectRunner runDetect_;
};

}  // namespace tessaly::ui
