/*
 * Binds the RAID form's widgets to the engine's layout functions. The member tree, the matrix view
 * and the parameter fields hold the state themselves: Form() reads them back whenever a submit, a
 * detection or a save needs values. User changes to type, rotation, HP cycle or member count go
 * through RebuildMatrix, which generates the matrix anew. Loaded and detected layouts instead go
 * through ShowParameters and then ShowMatrix, so the matrix they bring is shown as it is. File
 * choosing, the busy check and the detection run are replaceable callbacks.
 */
#include "ui/raid/raid_form_dlg.h"

#include <algorithm>

#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "engine/output/output_target.h"
#include "ui/raid/raid_matrix_view.h"

namespace tessaly::ui {

namespace {

// Column order of the member tree; the header labels in the constructor must follow it. The last
// enumerator is the column count, 5, which also bounds the swap loop in MoveMember. The device
// column carries the row's check box as well, and a checked box means the member is missing.
enum MemberColumn { kColDevice = 0, kColPath, kColSerial, kColStart, kColSize, kMemberColumns };

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

CRaidFormDlg::CRaidFormDlg(QWidget* parent) : QWidget(parent) {
  setObjectName("CRaidFormDlg");

  members_ = new QTreeWidget(this);
  members_->setObjectName("RaidMembers");
  members_->setRootIsDecorated(false);
  members_->setColumnCount(kMemberColumns);
  members_->setHeaderLabels({"设备", "盘号", "序列号", "开始", "大小"});
  members_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(members_, &QWidget::customContextMenuRequested, this, &CRaidFormDlg::ShowMemberMenu);

  matrix_ = new CRaidMatrixView(this);

  auto* parameters = new QWidget(this);
  auto* form = new QFormLayout(parameters);
  type_ = new QComboBox(parameters);
  // The three combos are filled in the order of the engine's name tables, so a combo index is also
  // the table index. RaidParameters carries these indexes, and ShowDetection uses them to look the
  // names up again for the log.
  for (const char* name : kRaidTypeNames) type_->addItem(QString::fromUtf8(name));
  rotation_ = new QComboBox(parameters);
  for (const char* name : kRaidRotationNames) rotation_->addItem(QString::fromUtf8(name));
  blockSize_ = new QComboBox(parameters);
  for (const char* name : kRaidBlockSizeNames) blockSize_->addItem(QString::fromUtf8(name));
  offset_ = new QLineEdit(parameters);
  hpCycle_ = new QLineEdit(parameters);
  form->addRow("RAID", type_);
  form->addRow("旋转", rotation_);
  form->addRow("块大小", blockSize_);
  form->addRow("偏移", offset_);
  form->addRow("HP循环", hpCycle_);
  ShowParameters(RaidParameters{});

  submit_ = new QPushButton("提交", this);
  save_ = new QPushButton("保存", this);
  load_ = new QPushButton("加载", this);
  detect_ = new QPushButton("自动检测", this);
  confidence_ = new QLabel(this);
  confidence_->setObjectName("RaidDetectConfidence");
  confidence_->setWordWrap(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(submit_);
  buttons->addWidget(save_);
  buttons->addWidget(load_);
  form->addRow(buttons);
  auto* detection = new QHBoxLayout;
  detection->addWidget(detect_);
  detection->addWidget(confidence_, 1);
  form->addRow(detection);

  // Three panes, one above the other: the narrow properties pane has height to spare.
  auto* panes = new QSplitter(Qt::Vertical, this);
  panes->addWidget(members_);
  panes->addWidget(matrix_);
  panes->addWidget(parameters);
  hint_ = new QLabel("先用 \"创建RAID\" 创建RAID设备, 再用设备菜单的 \"增加到RAID\" 加入成员盘, 最后 \"提交\"。", this);
  hint_->setWordWrap(true);
  hint_->setStyleSheet("color: #B04000;");  // 4.9:1 on white
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(hint_);
  layout->addWidget(panes);

  // Connected only after the combos are filled: adding the first item to an empty combo changes
  // its current index and would already fire the handler. Block size and offset have no handler
  // because BuildMatrix takes neither of them.
  connect(type_, &QComboBox::currentIndexChanged, this, &CRaidFormDlg::RebuildMatrix);
  connect(rotation_, &QComboBox::currentIndexChanged, this, &CRaidFormDlg::RebuildMatrix);
  // textEdited fires for typing only, not for setText, so code that fills the field does not cause
  // a rebuild.
  connect(hpCycle_, &QLineEdit::textEdited, this, &CRaidFormDlg::RebuildMatrix);
  connect(submit_, &QPushButton::clicked, this, &CRaidFormDlg::Submit);
  connect(save_, &QPushButton::clicked, this, &CRaidFormDlg::SaveLayout);
  connect(load_, &QPushButton::clicked, this, &CRaidFormDlg::LoadLayout);
  connect(detect_, &QPushButton::clicked, this, &CRaidFormDlg::AutoDetect);
  // This default blocks the caller until the detection ends and calls `done` before it returns, so
  // ShowDetection has already run when AutoDetect gets control back.
  runDetect_ = [](const RaidDetectRequest& request, std::function<void(const RaidDetectResult&)> done) {
    RaidDetectResult result;
    DetectRaidLayout(request, TaskContext{}, &result);
    done(result);
  };

  chooseFile_ = [this](bool save, const QString& proposed) {
    const QString filter = "TSD files(*.tsd);;All files(*.*)";
    QFileDialog dialog(this, QString(), proposed, filter);
    dialog.setDefaultSuffix("tsd");
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().front();
  };
}

void CRaidFormDlg::Error(const QString& text) { Log(log_, "error", text.toStdString(), 3); }

// Offset and HP cycle are passed on as typed, without a check here; only RebuildMatrix parses the
// cycle, for its own use.
RaidParameters CRaidFormDlg::Parameters() const {
  RaidParameters p;
  p.typeIndex = type_->currentIndex();
  p.rotationIndex = rotation_->currentIndex();
  p.blockSizeIndex = blockSize_->currentIndex();
  p.offsetText = offset_->text().toStdString();
  p.hpCycleText = hpCycle_->text().toStdString();
  return p;
}

// Puts stored parameters into the fields without a rebuild. Callers that have a matrix to go with
// them show it themselves afterwards.
void CRaidFormDlg::ShowParameters(const RaidParameters& p) {
  // Shown as loaded: the combos' change handlers must not regenerate the matrix.
  const QSignalBlocker a(type_), b(rotation_), c(hpCycle_);
  type_->setCurrentIndex(p.typeIndex);
  rotation_->setCurrentIndex(p.rotationIndex);
  blockSize_->setCurrentIndex(p.blockSizeIndex);
  offset_->setText(Q(p.offsetText));
  hpCycle_->setText(Q(p.hpCycleText));
}

int CRaidFormDlg::MemberCount() const { return members_->topLevelItemCount(); }

// Appends one row and regenerates the matrix for the new member count. Cells edited by hand are
// lost when the rebuild succeeds.
void CRaidFormDlg::AddMember(const RaidMemberRow& member) {
  auto* row = new QTreeWidgetItem(members_);
  row->setText(kColDevice, Q(member.deviceName));
  row->setText(kColPath, Q(member.path));
  row->setText(kColSerial, Q(member.serialNumber));
  row->setText(kColStart, Q(member.start));
  row->setText(kColSize, Q(member.size));
  row->setCheckState(kColDevice, member.missing ? Qt::Checked : Qt::Unchecked);
  RebuildMatrix();
}

// An index outside the list is ignored. takeTopLevelItem hands ownership of the row to the caller,
// hence the delete; the matrix then shrinks to the new count.
void CRaidFormDlg::RemoveMember(int row) {
  if (row < 0 || row >= MemberCount()) return;
  delete members_->takeTopLevelItem(row);
  RebuildMatrix();
}

// Swaps a row with its neighbour; a move past either end is ignored, for example row 0 with delta
// -1 gives other = -1. No rebuild follows, because the generated matrix depends on the number of
// members and not on which disk stands in which row.
void CRaidFormDlg::MoveMember(int row, int delta) {
  const int other = row + delta;
  if (row < 0 || row >= MemberCount() || other < 0 || other >= MemberCount()) return;
  QTreeWidgetItem* a = members_->topLevelItem(row);
  QTreeWidgetItem* b = members_->topLevelItem(other);
  // The five texts change places; each row keeps its missing mark.
  for (int column = 0; column < kMemberColumns; ++column) {
    const QString text = a->text(column);
    a->setText(column, b->text(column));
    b->setText(column, text);
  }
  // The selection follows the member that was moved, now in the neighbour's row.
  members_->setCurrentItem(b);
}

// Stores the pointer without taking ownership; whoever destroys the record has to call
// ForgetDevice first. The steps hint is visible only while no device is held.
void CRaidFormDlg::HoldDevice(DeviceInfo* device) {
  device_ = device;
  hint_->setVisible(device_ == nullptr);
}

// Compares addresses only and never reads the record, so it does not matter how far its teardown
// has gone. Another device's removal leaves the held one in place.
void CRaidFormDlg::ForgetDevice(const DeviceInfo* device) {
  if (device == nullptr) return;
  if (device_ == device) HoldDevice(nullptr);
}

// The actions keep the row's index from the moment the menu opened, not the item pointer. popup()
// returns at once, so the menu deletes itself on closing instead of being a local object.
void CRaidFormDlg::ShowMemberMenu(const QPoint& pos) {
  QTreeWidgetItem* item = members_->itemAt(pos);
  if (item == nullptr) return;
  members_->setCurrentItem(item);
  const int row = members_->indexOfTopLevelItem(item);
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  connect(menu->addAction("删除"), &QAction::triggered, this, [this, row] { RemoveMember(row); });
  connect(menu->addAction("上移"), &QAction::triggered, this, [this, row] { MoveMember(row, -1); });
  connect(menu->addAction("下移"), &QAction::triggered, this, [this, row] { MoveMember(row, +1); });
  menu->popup(members_->viewport()->mapToGlobal(pos));
}

// Takes a snapshot of the whole form as shown. Members come in row order, with sizes and starts
// still as text, and the matrix includes cells edited by hand.
RaidForm CRaidFormDlg::Form() const {
  RaidForm form;
  for (int i = 0; i < MemberCount(); ++i) {
    const QTreeWidgetItem* item = members_->topLevelItem(i);
    RaidMemberRow m;
    m.deviceName = item->text(kColDevice).toStdString();
    m.path = item->text(kColPath).toStdString();
    m.serialNumber = item->text(kColSerial).toStdString();
    m.start = item->text(kColStart).toStdString();
    m.size = item->text(kColSize).toStdString();
    m.missing = item->checkState(kColDevice) == Qt::Checked;
    form.members.push_back(std::move(m));
  }
  form.matrix = matrix_->Matrix();
  form.parameters = Parameters();
  return form;
}

// Generates the matrix from member count, type, rotation and HP cycle, replacing manual edits.
// With no members a default matrix is shown instead. If BuildMatrix refuses the combination, the
// matrix on screen stays as it was.
void CRaidFormDlg::RebuildMatrix() {
  int64_t cycle = 0;
  // A cycle that is no number counts as 0: one row per member.
  if (!ParseRaidDecimal(hpCycle_->text().toStdString(), &cycle) || cycle < 0 || cycle > kRaidMaxRows) cycle = 0;
  RaidMatrix matrix;
  if (MemberCount() == 0) {
    matrix_->ShowMatrix(matrix);
    return;
  }
  // The cycle was limited to 0..kRaidMaxRows above, before it is narrowed to int here.
  if (BuildMatrix(matrix, MemberCount(), type_->currentIndex(), rotation_->currentIndex(), static_cast<int>(cycle)))
    matrix_->ShowMatrix(matrix);
}

// Builds the held device from the form. The busy check comes first and needs both a device and a
// query; a non-empty reason is logged and ends the submit before anything is changed.
bool CRaidFormDlg::Submit() {
  if (device_ != nullptr && busy_) {
    const QString why = busy_(*device_);
    if (!why.isEmpty()) {
      Log(log_, "warning", why.toStdString(), 2);
      return false;
    }
  }
  // Disabled for the length of the build, so a second click cannot start another one.
  submit_->setEnabled(false);
  const bool built = SubmitRaid(device_, Form(), log_);
  submit_->setEnabled(true);
  // Sent whenever a device is held, also when the build returned false; listeners cannot take the
  // signal as proof of success.
  if (device_ != nullptr) emit Submitted(device_);
  return built;
}

// Starts a detection with the paths of the present members, but counts all rows as columns: four
// rows with one marked missing give three paths and memberCount 4. Does nothing when every row is
// marked or no runner is set.
void CRaidFormDlg::AutoDetect() {
  RaidDetectRequest request;
  for (const RaidMemberRow& m : Form().members)
    if (!m.missing) request.members.push_back(m.path);
  request.memberCount = MemberCount();
  if (request.members.empty() || !runDetect_) return;
  // Button and label must change before the runner is called. A runner that finishes at once has
  // ShowDetection set both again, and doing it afterwards would leave the button disabled.
  detect_->setEnabled(false);
  confidence_->setText("检测中...");
  // The callback holds a plain pointer to this form, so a runner that works in the background must
  // not call it once the form is gone.
  runDetect_(request, [this](const RaidDetectResult& result) { ShowDetection(result); });
}

// Ends a detection run, and must be reached for each one, since the button AutoDetect disabled is
// enabled again here. Cancelled, failed and not found are tested in that order and return before
// the form is touched, so a cancelled run is not logged as a failure.
void CRaidFormDlg::ShowDetection(const RaidDetectResult& result) {
  detect_->setEnabled(true);
  if (result.cancelled) {
    confidence_->setText("检测已取消");
    return;
  }
  if (!result.failure.empty()) {
    confidence_->setText("未找到布局");
    Error(QString("Detect RAID layout: %1").arg(Q(result.failure)));
    return;
  }
  if (!result.found) {
    confidence_->setText("未找到布局");
    Log(log_, "warning", "Detect RAID layout: no layout found", 2);
    for (const RaidDetectLayout& c : result.candidates) {
      std::string order;
      for (const std::string& path : c.columns) order += " " + path;
      Log(log_, "warning",
          std::string("Detect RAID layout: candidate ") + kRaidTypeNames[c.parameters.typeIndex] + " " +
              kRaidRotationNames[c.parameters.rotationIndex] + ", block " +
              kRaidBlockSizeNames[c.parameters.blockSizeIndex] + ", offset " + c.parameters.offsetText +
              ", members" + order + ", confidence " + std::to_string(c.confidence) + "%",
          2);
    }
    for (const std::string& line : result.evidence) Log(log_, "warning", "Detect RAID layout: " + line, 2);
    return;
  }
  // Relies on `found` meaning that there is at least one candidate; the first is the one applied.
  const RaidDetectLayout& layout = result.candidates.front();
  // The member rows in column order: each present member keeps its row's
  // texts; a missing column becomes a row marked missing.
  std::vector<RaidMemberRow> rows, marked;
  // Copied before the tree is cleared below, because the rows' texts exist only in the tree.
  const std::vector<RaidMemberRow> before = Form().members;
  for (const RaidMemberRow& m : before)
    if (m.missing) marked.push_back(m);
  // Columns without a present member use up the marked rows in their old order. With rows A, C and
  // B (marked) and a layout of A, a missing column and C, the new rows are A, B, C. Once the
  // marked rows run out, a placeholder row is made; marked rows left over are dropped.
  size_t nextMarked = 0;
  for (const std::string& path : layout.columns) {
    auto it = std::find_if(before.begin(), before.end(),
                           [&](const RaidMemberRow& m) { return !m.missing && m.path == path; });
    if (it != before.end()) {
      rows.push_back(*it);
      continue;
    }
    RaidMemberRow missing =
        nextMarked < marked.size() ? marked[nextMarked++] : RaidMemberRow{"missing", "", "", "0", "0", true};
    missing.missing = true;
    rows.push_back(missing);
  }
  // The rows are inserted directly and not through AddMember, which would regenerate the matrix
  // for each one. The detected matrix is set once, after the parameters.
  members_->clear();
  for (const RaidMemberRow& member : rows) {
    auto* row = new QTreeWidgetItem(members_);
    row->setText(kColDevice, Q(member.deviceName));
    row->setText(kColPath, Q(member.path));
    row->setText(kColSerial, Q(member.serialNumber));
    row->setText(kColStart, Q(member.start));
    row->setText(kColSize, Q(member.size));
    row->setCheckState(kColDevice, member.missing ? Qt::Checked : Qt::Unchecked);
  }
  ShowParameters(layout.parameters);
  matrix_->ShowMatrix(layout.matrix);
  confidence_->setText(QString("置信度 %1%").arg(layout.confidence));
  Log(log_, "Detect RAID layout",
      std::string("found ") + kRaidTypeNames[layout.parameters.typeIndex] + " " +
          kRaidRotationNames[layout.parameters.rotationIndex] + ", block " +
          kRaidBlockSizeNames[layout.parameters.blockSizeIndex] + ", offset " + layout.parameters.offsetText +
          ", confidence " + std::to_string(layout.confidence) + "%",
      1);
  for (const std::string& line : result.evidence) Log(log_, "Detect RAID layout", line, 0);
  for (const std::string& line : layout.evidence) Log(log_, "Detect RAID layout", line, 0);
}

// Writes parameters and matrix to a file. Returns false without a log line when no matrix is
// shown; other failures are logged with the reason from the step that failed.
bool CRaidFormDlg::SaveLayoutTo(const QString& path) {
  const RaidMatrix matrix = matrix_->Matrix();
  if (matrix.columns <= 0) return false;
  // Never onto a member being read.
  std::vector<std::string> sources;
  // Every row's path is passed along, marked missing or not.
  for (const RaidMemberRow& m : Form().members) sources.push_back(m.path);
  std::string why;
  const int handle = CreateOutputFile(path.toStdString(), sources, true, &why);
  bool written = handle >= 0;
  if (written) {
    const std::string bytes = FormatRaidLayout(Parameters(), matrix);
    written = WriteOutputFile(handle, bytes.data(), bytes.size(), &why);
    // The close stands left of the && so that it runs even after a failed write; otherwise the
    // handle would stay open. After a failed write it gets a null reason pointer, which keeps the
    // write's own message in `why`. A failing close turns a good write into a failure.
    written = CloseOutputFile(handle, written ? &why : nullptr) && written;
  }
  if (!written) Error(QString("Save RAID layout: %1 failed (%2)").arg(path, Q(why)));
  return written;
}

// Reads into local values first, so a file that cannot be loaded leaves the form as it was. A good
// one replaces parameters and matrix, while the member rows stay.
bool CRaidFormDlg::LoadLayoutFrom(const QString& path) {
  RaidParameters parameters;
  RaidMatrix matrix;
  std::string why;
  if (!LoadRaidLayout(path.toStdString(), &parameters, &matrix, &why)) {
    Error(QString("Load RAID layout: %1 failed (%2)").arg(path, Q(why)));
    return false;
  }
  ShowParameters(parameters);
  matrix_->ShowMatrix(matrix);
  return true;
}

void CRaidFormDlg::SaveLayout() {
  // Checked before the file dialog opens, so the user is not asked for a name when there is
  // nothing to save.
  if (matrix_->columnCount() <= 0) return;
  const QDateTime now = QDateTime::currentDateTime();
  // The time is joined with dashes since a colon is not allowed in Windows file names.
  const QString proposed = now.toString("yyyy-MM-dd-HH-mm-ss") + ".tsd";
  const QString path = chooseFile_ ? chooseFile_(true, proposed) : QString();
  if (!path.isEmpty()) SaveLayoutTo(path);
}

void CRaidFormDlg::LoadLayout() {
  const QString path = chooseFile_ ? chooseFile_(false, QString()) : QString();
  if (!path.isEmpty()) LoadLayoutFrom(path);
}

// Runs only for presses that no child widget has taken, such as those on labels and empty space.
void CRaidFormDlg::mousePressEvent(QMouseEvent* event) {
  // A click outside the matrix clears its selection.
  matrix_->clearSelection();
  QWidget::mousePressEvent(event);
}

}  // namespace tessaly::ui
