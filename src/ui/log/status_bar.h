// CMyStatusBar: three fixed texts along the bottom, each a link to one of the
// maker's web pages (CMyLinkStatic opens its address when clicked).
#pragma once

#include <QLabel>
#include <QStatusBar>
#include <QUrl>

namespace tessaly::ui {

class CMyLinkStatic : public QLabel {
  Q_OBJECT
 public:
  CMyLinkStatic(const QString& text, const QUrl& url, QWidget* parent = nullptr);
  QUrl Url() const { return url_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QUrl url_;
};

class CMyStatusBar : public QStatusBar {
  Q_OBJECT
 public:
  explicit CMyStatusBar(QWidget* parent = nullptr);
};

}  // namespace tessaly::ui
