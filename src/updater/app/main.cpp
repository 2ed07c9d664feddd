// TessalyForUpdate: the updater. Started without arguments from the program
// folder; ends when its window closes or the main program runs again.
#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "updater/app/update_dlg.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("TessalyForUpdate");
  // Qt's own buttons ("OK", "Cancel") in the updater's language, as in the main program.
  QTranslator qtTexts;
  if (qtTexts.load("qtbase_zh_CN", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(&qtTexts);
  tessaly::update::CUpdateDlg dialog(QCoreApplication::applicationDirPath());
  QObject::connect(&dialog, &tessaly::update::CUpdateDlg::Restarted, &app, [] { QCoreApplication::exit(0); });
  dialog.show();
  return app.exec();
}
