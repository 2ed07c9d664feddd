/*
 * Shows three link labels side by side in the status bar; releasing the left button on one passes
 * its address to the desktop, which picks the program that opens it.
 */
#include "ui/log/status_bar.h"

#include <QDesktopServices>
#include <QMouseEvent>

#include "ui/app/product.h"

namespace tessaly::ui {

CMyLinkStatic::CMyLinkStatic(const QString& text, const QUrl& url, QWidget* parent)
    : QLabel(text, parent), url_(url) {
  setCursor(Qt::PointingHandCursor);
  setToolTip(url.toString());
  setContentsMargins(2, 0, 2, 0);
}

void CMyLinkStatic::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // Other buttons open nothing, though the base class has already handled the release.
  if (event->button() == Qt::LeftButton) QDesktopServices::openUrl(url_);
  update();
}

CMyStatusBar::CMyStatusBar(QWidget* parent) : QStatusBar(parent) {
  // Panes 101, 102 and 103: three eighths, three eighths and two eighths.
  addWidget(new CMyLinkStatic("人工服务: 数据恢复技术支持", ContactIdUrl(), this), 3);
  addWidget(new CMyLinkStatic("专业数据恢复, 只读不写, 安全可靠", ServiceUrl(), this), 3);
  addWidget(new CMyLinkStatic(QString("%1 版权所有").arg(kProductTitle), HomeUrl(), this), 2);
}

}  // namespace tessaly::ui
