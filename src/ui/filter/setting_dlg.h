// CSettingDlg: the filter settings in the properties pane of a partition tab.
// "确定" hands the values to the active tab, which turns them into the
// engine's FilterSettings, marks the tree again and refills both panes.
#pragma once

#include <QString>
#include <QWidget>

#include "engine/device/partition_info.h"
#include "engine/fs/filter.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;

namespace tessaly::ui {

// What the dialog's controls hold when "确定" is pressed.
struct FilterDialogValues {
  bool showDeleted = true;   // "删除文件"
  bool emptyFolders = true;  // "空文件夹"
  bool showNormal = true;    // "正常文件"
  bool sizeOn = false;       // "大小:"
  QString sizeMin, sizeMax;  // digits
  int sizeMinUnit = 0, sizeMaxUnit = 0;  // 0 Bytes, 1 KB, 2 MB, 3 GB, 4 TB
  bool dateOn = false;       // "日期:"
  QString dateFrom, dateTo;  // "yyyy-MM-dd"
  int nameMode = 0;          // index of the "搜索" drop-down
  QString pattern;
};

// The settings the dialog's values give on `partition`: bits 3 to 5 of the
// settings byte from the check boxes (the other bits as in `previous`), size
// bounds, date bounds in the form the partition's tree compares, name mode
// and pattern, and the next generation.
FilterSettings MakeFilterSettings(const FilterDialogValues& values, const PartitionInfo& partition,
                                  const FilterSettings& previous);

class CSettingDlg : public QWidget {
  Q_OBJECT
 public:
  explicit CSettingDlg(QWidget* parent = nullptr);

  FilterDialogValues Values() const;
  // Back to what a freshly analysed partition filters by: everything shown,
  // no size, date or name condition.
  void ShowDefaults();

  QComboBox* SearchMode() const { return search_; }
  QLineEdit* PatternEdit() const { return pattern_; }
  QCheckBox* DeletedBox() const { return deleted_; }
  QCheckBox* EmptyFoldersBox() const { return emptyFolders_; }
  QCheckBox* NormalBox() const { return normal_; }
  QCheckBox* SizeBox() const { return sizeOn_; }
  QLineEdit* SizeMinEdit() const { return sizeMin_; }
  QLineEdit* SizeMaxEdit() const { return sizeMax_; }
  QComboBox* SizeMinUnit() const { return sizeMinUnit_; }
  QComboBox* SizeMaxUnit() const { return sizeMaxUnit_; }
  QCheckBox* DateBox() const { return dateOn_; }
  QDateEdit* DateFrom() const { return dateFrom_; }
  QDateEdit* DateTo() const { return dateTo_; }
  QPushButton* OkButton() const { return ok_; }

 signals:
  void Applied(const tessaly::ui::FilterDialogValues& values);

 private:
  void UpdateEnabling();

  QComboBox* search_;
  QLineEdit* pattern_;
  QCheckBox* deleted_;
  QCheckBox* emptyFolders_;
  QCheckBox* normal_;
  QCheckBox* sizeOn_;
  QLineEdit* sizeMin_;
  QComboBox* sizeMinUnit_;
  QLineEdit* sizeMax_;
  QComboBox* sizeMaxUnit_;
  QCheckBox* dateOn_;
  QDateEdit* dateFrom_;
  QDateEdit* dateTo_;
  QPushButton* ok_;
};

}  // namespace tessaly::ui
