/*
 * Turns the filter controls into engine settings in two steps. Values() copies the controls into a
 * plain FilterDialogValues, which the "确定" button sends out with Applied. MakeFilterSettings, a
 * free function, then combines those values with a partition and the previous settings, so the
 * widget needs to know neither. UpdateEnabling alone decides which controls are greyed out and
 * runs after each change that matters. ShowDefaults resets the controls without emitting Applied.
 */
#include "ui/filter/setting_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "engine/fs/mount.h"

namespace tessaly::ui {

namespace {
constexpr char kDateFormat[] = "yyyy-MM-dd";

// Empty text does not parse as a number and therefore counts as 0, as does a number too large for
// 64 bits.
uint64_t SizeNumber(const QString& digits) {
  bool ok = false;
  const qulonglong number = digits.toULongLong(&ok);
  return ok ? number : 0;
}

// The position in this list is the unit number that MakeFilterSettings passes to SizeBound, so the
// order must stay Bytes to TB.
QComboBox* MakeUnitList(QWidget* parent) {
  auto* units = new QComboBox(parent);
  units->addItems({"Bytes", "KB", "MB", "GB", "TB"});
  return units;
}

QLineEdit* MakeDigitsEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  // Digits only; 15 of them keep every unit's shift inside 64 bits for KB to GB.
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,15}"), edit));
  return edit;
}

// Starts at today's date.
QDateEdit* MakeDatePicker(QWidget* parent) {
  auto* picker = new QDateEdit(QDate::currentDate(), parent);
  picker->setDisplayFormat(kDateFormat);
  picker->setCalendarPopup(true);
  return picker;
}
}  // namespace

// Starts from a copy of `previous`, so a field not assigned below keeps its value.
FilterSettings MakeFilterSettings(const FilterDialogValues& values, const PartitionInfo& partition,
                                  const FilterSettings& previous) {
  FilterSettings settings = previous;
  // The three bits are cleared before the boxes are applied, because OR alone could never switch
  // one off. With bits 3 to 5, a previous 0x3A becomes 0x02 here, and the checked boxes then add
  // their bits. The cast is needed because ~ works on a promoted int.
  uint8_t byte = previous.settingsByte & static_cast<uint8_t>(~(kShowDeletedBit | kShowNormalBit | kEmptyFoldersBit));
  if (values.showDeleted) byte |= kShowDeletedBit;
  if (values.showNormal) byte |= kShowNormalBit;
  if (values.emptyFolders) byte |= kEmptyFoldersBit;
  settings.settingsByte = byte;

  // The full range stands for no size condition; it stays when the size box is off, whatever the
  // number fields contain.
  settings.sizeMin = 0;
  settings.sizeMax = UINT64_MAX;
  if (values.sizeOn) {
    settings.sizeMin = SizeBound(SizeNumber(values.sizeMin), static_cast<unsigned>(values.sizeMinUnit));
    settings.sizeMax = SizeBound(SizeNumber(values.sizeMax), static_cast<unsigned>(values.sizeMaxUnit));
  }

  // Set before the calls below, which overwrite a bound only when they can read its date.
  settings.dateMin = 0;
  settings.dateMax = UINT64_MAX;
  if (values.dateOn) {
    // A text that is not a date leaves the open bound.
    FilterDateBound(partition, values.dateFrom.toStdString(), false, &settings.dateMin);
    FilterDateBound(partition, values.dateTo.toStdString(), true, &settings.dateMax);
  }

  // A drop-down without a current item reports -1; that and any other index outside 0 to 3 becomes
  // mode 0.
  settings.nameMode = static_cast<uint8_t>(values.nameMode >= 0 && values.nameMode <= 3 ? values.nameMode : 0);
  settings.pattern = settings.nameMode == NameAll ? std::u16string() : values.pattern.toStdU16String();
  // Goes up by one even when nothing else changed, so the result can be told apart from `previous`
  // by its number alone.
  settings.generation = previous.generation + 1;
  return settings;
}

// The controls start as children of the dialog; adding them to a group box's layout moves them
// into that box.
CSettingDlg::CSettingDlg(QWidget* parent)
    : QWidget(parent),
      search_(new QComboBox(this)),
      pattern_(new QLineEdit(this)),
      deleted_(new QCheckBox("删除文件", this)),
      emptyFolders_(new QCheckBox("空文件夹", this)),
      normal_(new QCheckBox("正常文件", this)),
      sizeOn_(new QCheckBox("大小:", this)),
      sizeMin_(MakeDigitsEdit(this)),
      sizeMinUnit_(MakeUnitList(this)),
      sizeMax_(MakeDigitsEdit(this)),
      sizeMaxUnit_(MakeUnitList(this)),
      dateOn_(new QCheckBox("日期:", this)),
      dateFrom_(MakeDatePicker(this)),
      dateTo_(MakeDatePicker(this)),
      ok_(new QPushButton("确定", this)) {
  setObjectName("CSettingDlg");

  // "排序": only the tree's own order exists; the other orders are shown disabled.
  auto* sortGroup = new QGroupBox("排序", this);
  auto* sortLayout = new QGridLayout(sortGroup);
  auto* normalOrder = new QRadioButton("正常结构", sortGroup);
  normalOrder->setChecked(true);
  sortLayout->addWidget(normalOrder, 0, 0);
  // Cell 0 is taken by the button above. In two columns, cells 1 to 4 land at (0,1), (1,0), (1,1)
  // and (2,0).
  int cell = 1;
  for (const char* text : {"修改时间", "创建时间", "扩展名", "文件类型"}) {
    auto* other = new QRadioButton(text, sortGroup);
    other->setEnabled(false);
    sortLayout->addWidget(other, cell / 2, cell % 2);
    ++cell;
  }

  auto* searchGroup = new QGroupBox("搜索", this);
  auto* searchLayout = new QVBoxLayout(searchGroup);
  // The item index is used directly as the name mode, so the order here must match the engine's
  // modes, with "all files" at 0.
  search_->addItems({"所有文件", "扩展名", "精确文件名", "模糊文件名"});
  searchLayout->addWidget(search_);
  searchLayout->addWidget(pattern_);
  // Connected after addItems, so filling the list does not run it. A pattern typed for one mode is
  // dropped when another is chosen.
  connect(search_, &QComboBox::currentIndexChanged, this, [this] {
    pattern_->clear();
    UpdateEnabling();
  });

  auto* filterGroup = new QGroupBox("筛选", this);
  auto* filterLayout = new QGridLayout(filterGroup);
  for (QCheckBox* box : {deleted_, emptyFolders_, normal_}) box->setChecked(true);
  filterLayout->addWidget(deleted_, 0, 0);
  filterLayout->addWidget(emptyFolders_, 0, 1);
  filterLayout->addWidget(normal_, 0, 2);
  filterLayout->addWidget(sizeOn_, 1, 0, 1, 3);
  auto* sizeRow = new QHBoxLayout;
  sizeRow->addWidget(sizeMin_, 1);
  sizeRow->addWidget(sizeMinUnit_);
  sizeRow->addWidget(new QLabel("-", filterGroup));
  sizeRow->addWidget(sizeMax_, 1);
  sizeRow->addWidget(sizeMaxUnit_);
  filterLayout->addLayout(sizeRow, 2, 0, 1, 3);
  filterLayout->addWidget(dateOn_, 3, 0, 1, 3);
  auto* dateRow = new QHBoxLayout;
  dateRow->addWidget(dateFrom_, 1);
  dateRow->addWidget(new QLabel("-", filterGroup));
  dateRow->addWidget(dateTo_, 1);
  filterLayout->addLayout(dateRow, 4, 0, 1, 3);
  connect(sizeOn_, &QCheckBox::toggled, this, &CSettingDlg::UpdateEnabling);
  connect(dateOn_, &QCheckBox::toggled, this, &CSettingDlg::UpdateEnabling);

  // The controls are read at the moment of the click; until then edits have no effect outside the
  // dialog.
  connect(ok_, &QPushButton::clicked, this, [this] { emit Applied(Values()); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(sortGroup);
  layout->addWidget(searchGroup);
  layout->addWidget(filterGroup);
  layout->addWidget(ok_, 0, Qt::AlignRight);
  layout->addStretch();
  // The size and date boxes start unchecked and have sent no signal yet, so the first greying has
  // to be done by hand.
  UpdateEnabling();
}

// Item 0 matches every file and takes no pattern, so the pattern field opens from item 1 on.
void CSettingDlg::UpdateEnabling() {
  pattern_->setEnabled(search_->currentIndex() > 0);
  for (QWidget* w : std::initializer_list<QWidget*>{sizeMin_, sizeMinUnit_, sizeMax_, sizeMaxUnit_})
    w->setEnabled(sizeOn_->isChecked());
  dateFrom_->setEnabled(dateOn_->isChecked());
  dateTo_->setEnabled(dateOn_->isChecked());
}

// The date pickers keep their last dates; with the date box off, MakeFilterSettings does not read
// them.
void CSettingDlg::ShowDefaults() {
  for (QCheckBox* box : {deleted_, emptyFolders_, normal_}) box->setChecked(true);
  sizeOn_->setChecked(false);
  dateOn_->setChecked(false);
  sizeMin_->clear();
  sizeMax_->clear();
  sizeMinUnit_->setCurrentIndex(0);
  sizeMaxUnit_->setCurrentIndex(0);
  search_->setCurrentIndex(0);
  // Needed besides the drop-down's handler, which runs only when the index really changes.
  pattern_->clear();
  UpdateEnabling();
}

// Fields of switched-off conditions are copied too; sizeOn, dateOn and nameMode tell the reader
// which ones count.
FilterDialogValues CSettingDlg::Values() const {
  FilterDialogValues values;
  values.showDeleted = deleted_->isChecked();
  values.emptyFolders = emptyFolders_->isChecked();
  values.showNormal = normal_->isChecked();
  values.sizeOn = sizeOn_->isChecked();
  values.sizeMin = sizeMin_->text();
  values.sizeMax = sizeMax_->text();
  values.sizeMinUnit = sizeMinUnit_->currentIndex();
  values.sizeMaxUnit = sizeMaxUnit_->currentIndex();
  values.dateOn = dateOn_->isChecked();
  values.dateFrom = dateFrom_->date().toString(kDateFormat);
  values.dateTo = dateTo_->date().toString(kDateFormat);
  values.nameMode = search_->currentIndex();
  values.pattern = pattern_->text();
  return values;
}

}  // namespace tessaly::ui
