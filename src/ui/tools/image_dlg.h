// The image dialog "创建镜像": a source (a device or partition from the
// device picker, or a file), a target (a disk or image from the picker,
// written into, or a new file), the two start positions and the size.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>

#include "engine/output/image_copy.h"
#include "ui/tools/device_picker_dlg.h"

class QLineEdit;
class QPushButton;

namespace tessaly::ui {

class CImageDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CImageDlg(DeviceList& devices, QWidget* parent = nullptr);

  // What the picker's and the file dialogs' choices set.
  void SetSource(const PickedRange& range);
  bool SetSourceFile(const QString& path);  // false (and the message box) when it cannot be read
  void SetTarget(const PickedRange& range);
  void SetTargetFile(const QString& path);

  QLineEdit* SourceText() const { return source_; }
  QLineEdit* TargetText() const { return target_; }
  QLineEdit* SourceStartEdit() const { return sourceStart_; }
  QLineEdit* TargetStartEdit() const { return targetStart_; }
  QLineEdit* SizeEdit() const { return size_; }
  QPushButton* OkButton() const { return ok_; }
  // The request the accepted dialog describes.
  const BackupRequest& Request() const { return request_; }
  void SetMessageBox(std::function<void(const QString&)> box) { messageBox_ = std::move(box); }

 private:
  void PickSource();
  void PickTarget();
  void BrowseSource();
  void BrowseTarget();
  void Confirm();

  DeviceList& devices_;
  QLineEdit* source_;
  QLineEdit* target_;
  QLineEdit* sourceStart_;
  QLineEdit* targetStart_;
  QLineEdit* size_;
  QPushButton* ok_;
  BackupRequest request_;
  uint64_t sourceLimit_ = 0;
  uint64_t targetLimit_ = 0;
  std::function<void(const QString&)> messageBox_;
};

}  // namespace tessaly::ui
