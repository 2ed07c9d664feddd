/*
 * Runs CheckForUpdate on a std::thread started by the constructor and posts a newer version to the
 * GUI thread, which creates the notice there. The destructor raises cancel_ and joins, so the
 * thread never outlives the members it uses.
 */
#include "ui/update/update_check_thread.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "ui/update/update_notice_dlg.h"
#include "updater/common/product_files.h"
#include "updater/common/update_check.h"

namespace tessaly::ui {

CUpdateCheckThread::CUpdateCheckThread(const QString& programFolder, QObject* parent) : QObject(parent) {
  thread_ = std::thread([this, folder = programFolder] {
    const update::UpdateCheck check = update::CheckForUpdate(folder.toStdString(), update::kProductId, &cancel_);
    if (check.newer && cancel_.load() == 0) {
      // The window is made on the GUI thread; this thread never waits for it.
      QMetaObject::invokeMethod(this, [this, folder, check] {
        auto* notice = new CUpdateNoticeDlg(folder, check.installed, check.latest);
        notice->show();
        emit NoticeShown(notice);
      }, Qt::QueuedConnection);
    }
    // Set after the notice is only queued, so Finished() can be true before the window exists.
    finished_ = 1;
  });
}

CUpdateCheckThread::~CUpdateCheckThread() {
  // The flag must be raised before the join, or a running download would hold up the destructor.
  cancel_ = 1;
  if (thread_.joinable()) thread_.join();
}

CUpdateCheckThread* StartUpdateCheck(QObject* owner, const QString& programFolder) {
  const QString folder = programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder;
  return new CUpdateCheckThread(folder, owner);
}

}  // namespace tessaly::ui
