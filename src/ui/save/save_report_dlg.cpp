/*
 * Shows the outcome of a save in a dialog with the counts line, the target folder and two buttons.
 * The constructor copies the summary and builds every widget from it, so later changes to the
 * caller's object do not show. The open button goes through a stored callback, by default the
 * desktop's handler for a local folder, and leaves the dialog open; the other button accepts and
 * ends it.
 */
#include "ui/save/save_report_dlg.h"

#include <QDesktopServices>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tessaly::ui {

CSaveReportDlg::CSaveReportDlg(const SaveSummary& summary, QWidget* parent)
    : QDialog(parent),
      summary_(summary),
      counts_(new QLabel(SaveSummaryText(summary), this)),
      folder_(new QLabel(this)),
      openButton_(new QPushButton("打开目标文件夹", this)) {
  setWindowTitle(summary.cancelled ? "保存已停止" : "保存完成");
  open_ = [](const QString& folder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
  // A long path keeps its start and its end; the whole of it is in the tooltip.
  const QString folderText = "目标文件夹: " + summary.targetFolder;
  // The 480 is a width in pixels, measured with the label's own font.
  folder_->setText(QFontMetrics(folder_->font()).elidedText(folderText, Qt::ElideMiddle, 480));
  folder_->setToolTip(summary.targetFolder);
  folder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (summary.failed > 0) counts_->setStyleSheet("color: #B00000;");  // 6.4:1 on white

  auto* close = new QPushButton("关闭", this);
  openButton_->setDefault(true);
  connect(openButton_, &QPushButton::clicked, this, &CSaveReportDlg::OpenFolder);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(openButton_);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(counts_);
  layout->addWidget(folder_);
  layout->addLayout(buttons);
}

// An empty opener makes this a no-op; the opener's bool result is not used.
void CSaveReportDlg::OpenFolder() {
  if (open_) open_(summary_.targetFolder);
}

}  // namespace tessaly::ui
