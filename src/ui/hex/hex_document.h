// The byte model behind the hex control: reads through a source until the
// first edit, then works on a private copy. Nothing is ever written back to
// the source, its file or its device.
#pragma once

#include <QByteArray>

#include <memory>

#include "ui/hex/hex_byte_source.h"

namespace tessaly::ui {

// Pasting never lets the buffer grow beyond this (the file view starts at no
// more than 500 MiB).
constexpr qint64 kMaxHexDocumentBytes = qint64(1) << 30;

class HexDocument {
 public:
  explicit HexDocument(std::unique_ptr<HexByteSource> source);
  explicit HexDocument(QByteArray bytes);

  qint64 Size() const;
  // The bytes of [offset, offset + length) clipped to the document.
  QByteArray Read(qint64 offset, qint64 length);
  // Inserts at `pos` (clamped to the end); false, and nothing changes, when
  // the result would exceed kMaxHexDocumentBytes.
  bool Insert(qint64 pos, const QByteArray& bytes);
  // Removes [pos, pos + length) clipped to the document.
  void Remove(qint64 pos, qint64 length);
  bool IsEdited() const { return edited_; }

 private:
  void MakePrivateCopy();

  std::unique_ptr<HexByteSource> source_;
  QByteArray copy_;
  bool edited_ = false;
};

}  // namespace tessaly::ui
