// TessalyForWindows: the desktop program. Enumerates the disks behind the
// splash window, then shows the main window; image files named on the
// command line are opened as if chosen in "打开镜像文件".
#include <QApplication>
#include <QStringList>

#include "engine/device/enumerate.h"
#include "ui/app/product.h"
#include "ui/app/qt_translations.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/splash_dlg.h"
#include "ui/update/update_check_thread.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("TessalyForWindows");
  QApplication::setApplicationDisplayName(tessaly::ui::kProductTitle);
  tessaly::ui::InstallQtChineseTranslation(app);

  tessaly::DeviceList devices;
  tessaly::EnumerationReport report;
  {
    tessaly::ui::CSplashDlg splash(&devices, &report);
    splash.exec();
  }
  tessaly::ui::CMainFrame frame(std::move(devices), report);
  frame.show();
  // In the background: a newer version on the update server shows a notice.
  tessaly::ui::StartUpdateCheck(&frame);
  const QStringList images = QApplication::arguments().mid(1);
  if (!images.isEmpty()) frame.OpenImageFiles(images);
  return app.exec();
}
