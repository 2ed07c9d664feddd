/*
 * Shows the installed and the latest version in a small window that slides into the corner of the
 * primary screen when first shown. The constructor builds the labels and buttons, showEvent runs
 * the animation once, and OnUpdate hands over to the separate updater program. The window deletes
 * itself on closing, so it has to be created with new.
 */
#include "ui/update/update_notice_dlg.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>

#include "updater/common/product_files.h"
#include "updater/common/update_check.h"

namespace tessaly::ui {

namespace {
// The name is that of the fixed kProductId: version 123 gives "TessalyForWindows 1.23".
QString VersionLine(uint32_t version) {
  return QString("%1 %2").arg(QString::fromStdString(update::ProductName(update::kProductId)),
                              QString::fromStdString(update::VersionText(version)));
}
}  // namespace

CUpdateNoticeDlg::CUpdateNoticeDlg(const QString& programFolder, uint32_t installed, uint32_t latest, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), programFolder_(programFolder) {
  setObjectName("CUpdateNoticeDlg");
  setWindowTitle("Tessaly");
  // close() destroys the dialog, whether it comes from the cancel button, the window frame or a
  // successful OnUpdate; pointers to it are stale afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(200, 200, 200));
  palette.setColor(QPalette::WindowText, Qt::black);
  setPalette(palette);
  setAutoFillBackground(true);

  auto* grid = new QGridLayout(this);
  installed_ = new QLabel(VersionLine(installed), this);
  latest_ = new QLabel(VersionLine(latest), this);
  status_ = new QLabel("等待更新...", this);
  grid->addWidget(new QLabel("当前版本:", this), 0, 0);
  grid->addWidget(installed_, 0, 1);
  grid->addWidget(new QLabel("最新版本:", this), 1, 0);
  grid->addWidget(latest_, 1, 1);
  grid->addWidget(new QLabel("更新状态:", this), 2, 0);
  grid->addWidget(status_, 2, 1);
  auto* buttons = new QHBoxLayout;
  updateButton_ = new QPushButton("更新", this);
  cancelButton_ = new QPushButton("取消", this);
  buttons->addStretch();
  buttons->addWidget(updateButton_);
  buttons->addWidget(cancelButton_);
  grid->addLayout(buttons, 3, 0, 1, 2);
  connect(updateButton_, &QPushButton::clicked, this, &CUpdateNoticeDlg::OnUpdate);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::close);
}

QString CUpdateNoticeDlg::InstalledText() const { return installed_->text(); }
QString CUpdateNoticeDlg::LatestText() const { return latest_->text(); }
QString CUpdateNoticeDlg::StatusText() const { return status_->text(); }

void CUpdateNoticeDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Show events come again when a hidden window is shown, and a second slide would pull it from
  // where the user left it.
  if (slid_) return;
  slid_ = true;
  // Slides up from below the bottom edge of the work area into its corner.
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  adjustSize();
  const QRect area = screen->availableGeometry();
  // "pos" places the window frame: the frame's size counts, not only the
  // dialog's own (a window manager may tell it only once the window is up,
  // so the corner is taken again when the slide ends).
  const auto corner = [this, area] {
    const QSize outer = frameGeometry().size().expandedTo(size());
    // QRect::right() and bottom() name the last pixel inside, hence the + 1. In a 1920x1040 area
    // at (0, 0) a 300x160 frame ends at (1620, 880), having started at (1620, 1040).
    return QPoint(area.right() - outer.width() + 1, area.bottom() - outer.height() + 1);
  };
  const QPoint end = corner();
  // The dialog is the animation's parent, so closing it during the slide ends the animation too.
  auto* slide = new QPropertyAnimation(this, "pos", this);
  slide->setDuration(1000);
  slide->setStartValue(QPoint(end.x(), area.bottom() + 1));
  slide->setEndValue(end);
  connect(slide, &QPropertyAnimation::finished, this, [this, corner] { move(corner()); });
  slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void CUpdateNoticeDlg::OnUpdate() {
  // On failure the notice stays open with the reason in its status line, and the button can be
  // pressed again.
  if (update::StartUpdater(programFolder_.toStdString()))
    close();
  else
    status_->setText("启动更新程序失败");
}

}  // namespace tessaly::ui
