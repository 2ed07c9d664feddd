// The start-up update check: runs on a thread of its own and, when the
// update server offers a newer version, has the GUI thread show the notice.
// Every failure of the check ends it without a word.
#pragma once

#include <QObject>

#include <atomic>
#include <thread>

namespace tessaly::ui {

class CUpdateNoticeDlg;

class CUpdateCheckThread : public QObject {
  Q_OBJECT
 public:
  CUpdateCheckThread(const QString& programFolder, QObject* parent);
  ~CUpdateCheckThread() override;  // ends a running download and waits for the thread

  bool Finished() const { return finished_.load() != 0; }

 signals:
  void NoticeShown(CUpdateNoticeDlg* notice);

 private:
  std::atomic<int> cancel_{0};
  std::atomic<int> finished_{0};
  std::thread thread_;
};

// Sets the program folder (the program's own folder unless given) and the
// product identifier 1, and starts the check; the returned object belongs
// to `owner`.
CUpdateCheckThread* StartUpdateCheck(QObject* owner, const QString& programFolder = QString());

}  // namespace tessaly::ui
