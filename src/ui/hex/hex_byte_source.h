// Where the hex control's bytes come from. The control never owns its data:
// a dialog hands it a HexDocument, which reads through a HexByteSource (a
// buffer in memory, or a window of device sectors read on demand) and keeps
// every edit in memory only.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace tessaly::ui {

class HexByteSource {
 public:
  virtual ~HexByteSource() = default;
  virtual qint64 Size() const = 0;
  // Copies the bytes [offset, offset + length) into `out`; the caller keeps
  // the range inside [0, Size()).
  virtual void Read(qint64 offset, qint64 length, char* out) = 0;
  // Every byte at once, for the first edit. Sources that hold a buffer hand
  // it over without a copy.
  virtual QByteArray TakeAll();
};

// A buffer in memory (the bytes of a file fetched for viewing).
class BufferByteSource : public HexByteSource {
 public:
  explicit BufferByteSource(QByteArray bytes) : bytes_(std::move(bytes)) {}
  qint64 Size() const override { return bytes_.size(); }
  void Read(qint64 offset, qint64 length, char* out) override;
  QByteArray TakeAll() override { return std::move(bytes_); }

 private:
  QByteArray bytes_;
};

}  // namespace tessaly::ui
