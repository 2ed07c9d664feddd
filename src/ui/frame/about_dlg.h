// The About box: product title and installed version, with links to the
// service, update and contact pages.
#pragma once

#include <QDialog>

namespace tessaly::ui {

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  CAboutDlg(uint32_t installedVersion, QWidget* parent = nullptr);
};

}  // namespace tessaly::ui
