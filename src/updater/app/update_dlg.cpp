/*
 * Drives the updater window through two background jobs that share worker_, busy_ and cancel_. The
 * constructor starts the version check, whose queued result fills the labels and latest_;
 * StartUpdate later passes latest_ and the product identifier to RunUpdate. Progress, status texts
 * and the final Restarted signal travel back as queued calls, because widgets may be touched only
 * on the GUI thread. Closing raises cancel_ and waits for the job to finish.
 */
#include "updater/app/update_dlg.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include "platform/platform_update.h"
#include "updater/common/product_files.h"
#include "updater/common/update_check.h"
#include "updater/core/update_run.h"

namespace tessaly::update {

namespace {

// Hands the download's progress to the dialog's bar on the GUI thread.
class BarOwner : public platform::DownloadOwner {
 public:
  explicit BarOwner(QProgressBar* bar) : bar_(bar) {}
  void OnDownloadRange(uint32_t blocks) override {
    // The lambda copies the bar pointer instead of capturing this: the BarOwner lives on the
    // worker's stack and may be gone when the queued call runs.
    QMetaObject::invokeMethod(bar_, [bar = bar_, blocks] {
      // QProgressBar counts in int, so larger block counts are capped at 2147483647. A count of 0
      // gives the range 0 to 0, which Qt draws as a busy indicator.
      bar->setRange(0, static_cast<int>(std::min<uint32_t>(blocks, INT32_MAX)));
      bar->setValue(0);
    }, Qt::QueuedConnection);
  }
  void OnDownloadPosition(uint32_t block) override {
    QMetaObject::invokeMethod(bar_, [bar = bar_, block] {
      bar->setValue(static_cast<int>(std::min<uint32_t>(block, INT32_MAX)));
    }, Qt::QueuedConnection);
  }

 private:
  QProgressBar* bar_;
};

QString VersionLine(uint32_t productId, uint32_t version) {
  return QString("%1 %2").arg(QString::fromStdString(ProductName(productId)), QString::fromStdString(VersionText(version)));
}

}  // namespace

CUpdateDlg::CUpdateDlg(const QString& programFolder, QWidget* parent)
    : QDialog(parent), programFolder_(programFolder) {
  setWindowTitle("TessalyForUpdate");
  setWindowIcon(QIcon::fromTheme("system-software-update"));
  auto* grid = new QGridLayout(this);
  installed_ = new QLabel(this);
  latestLabel_ = new QLabel(this);
  status_ = new QLabel(this);
  grid->addWidget(new QLabel("当前版本:", this), 0, 0);
  grid->addWidget(installed_, 0, 1);
  grid->addWidget(new QLabel("最新版本:", this), 1, 0);
  grid->addWidget(latestLabel_, 1, 1);
  grid->addWidget(new QLabel("更新状态:", this), 2, 0);
  grid->addWidget(status_, 2, 1);
  progress_ = new QProgressBar(this);
  // The range 0 to 1 shows an empty bar until a download reports its size; 0 to 0 would look like
  // work in progress.
  progress_->setRange(0, 1);
  progress_->setValue(0);
  grid->addWidget(progress_, 3, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  updateButton_ = new QPushButton("更新", this);
  cancelButton_ = new QPushButton("取消", this);
  buttons->addStretch();
  buttons->addWidget(updateButton_);
  buttons->addWidget(cancelButton_);
  grid->addLayout(buttons, 4, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  setMinimumWidth(380);
  connect(updateButton_, &QPushButton::clicked, this, &CUpdateDlg::OnUpdateClicked);
  connect(cancelButton_, &QPushButton::clicked, this, &CUpdateDlg::OnCancelClicked);

  SetStatus("正在获取最新版本信息...");
  // An unreadable data file gives the identifier 0, for which ProductName returns an empty name.
  productId_ = ReadDataFileValue(programFolder_.toStdString(), kProductIdOffset).value_or(0);
  // Set before the thread starts, so that a click on the update button at once is already turned
  // away.
  busy_ = 1;
  worker_ = std::thread([this, folder = programFolder_.toStdString(), productId = productId_] {
    const UpdateCheck check = CheckForUpdate(folder, productId, &cancel_);
    QMetaObject::invokeMethod(this, [this, check] {
      latest_ = check.latest;
      // An installed version of 0 means the data file could not be read. If only the server
      // failed, latest is 0 and VersionText shows it as "未知".
      if (check.installed != 0) {
        installed_->setText(VersionLine(productId_, check.installed));
        latestLabel_->setText(VersionLine(productId_, check.latest));
        SetStatus("等待更新...");
      } else {
        SetStatus("程序出错，请从官网重新下载软件包");
      }
    }, Qt::QueuedConnection);
    busy_ = 0;
  });
}

CUpdateDlg::~CUpdateDlg() {
  // Covers a dialog destroyed without a close event; destroying a std::thread that is still
  // joinable would terminate the process.
  cancel_ = 1;
  StopWorker();
}

QString CUpdateDlg::StatusText() const { return status_->text(); }
QString CUpdateDlg::InstalledText() const { return installed_->text(); }
QString CUpdateDlg::LatestText() const { return latestLabel_->text(); }

void CUpdateDlg::SetStatus(const QString& text) { status_->setText(text); }

void CUpdateDlg::StopWorker() {
  if (worker_.joinable()) worker_.join();
}

void CUpdateDlg::OnUpdateClicked() {
  if (Busy()) {
    SetStatus("等待当前任务结束");
    return;
  }
  // The question box runs its own event loop, so StartUpdate tests Busy() again after it.
  if (QMessageBox::question(this, "Tessaly提示", "请先关闭主程序", QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
    return;
  StartUpdate();
}

void CUpdateDlg::StartUpdate() {
  if (Busy()) {
    SetStatus("等待当前任务结束");
    return;
  }
  // Assigning a new thread to a joinable worker_ would terminate the process, so the join has to
  // come first, also after an earlier update attempt.
  StopWorker();  // the version thread has ended; collect it
  // A close leaves the flag at 1, which would cancel the new job if the dialog were used again.
  cancel_ = 0;
  busy_ = 1;
  worker_ = std::thread([this] {
    BarOwner owner(progress_);
    UpdateRequest request;
    request.programFolder = programFolder_.toStdString();
    request.productId = productId_;
    request.latestVersion = latest_;
    request.owner = &owner;
    request.cancel = &cancel_;
    request.status = [this](const std::string& text) {
      QMetaObject::invokeMethod(this, [this, status = QString::fromStdString(text)] { SetStatus(status); },
                                Qt::QueuedConnection);
    };
    const UpdateOutcome outcome = RunUpdate(request);
    // Outcomes other than Restarted leave the window open, with the last status text still
    // readable.
    if (outcome == UpdateOutcome::Restarted)
      QMetaObject::invokeMethod(this, [this] { emit Restarted(); }, Qt::QueuedConnection);
    busy_ = 0;
  });
}

void CUpdateDlg::OnCancelClicked() { close(); }

void CUpdateDlg::closeEvent(QCloseEvent* event) {
  // "取消": a running download stops at its next block; the window waits for
  // the thread before it closes.
  cancel_ = 1;
  while (Busy()) QThread::msleep(100);
  StopWorker();
  QDialog::closeEvent(event);
}

void CUpdateDlg::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addSeparator();
  menu.addAction("&About TessalyForUpdate...", this, &CUpdateDlg::ShowAbout);
  menu.exec(event->globalPos());
}

void CUpdateDlg::ShowAbout() {
  QMessageBox::about(this, "About TessalyForUpdate", "TessalyForUpdate: downloads and installs the latest Tessaly package.");
}

}  // namespace tessaly::update
