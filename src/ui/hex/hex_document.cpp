/*
 * Serves reads from the source until the first insert or removal, then from a private copy that
 * takes the later edits. The edited_ flag tells which of the two is live, and source_ is null once
 * it is set.
 */
#include "ui/hex/hex_document.h"

#include <algorithm>

namespace tessaly::ui {

HexDocument::HexDocument(std::unique_ptr<HexByteSource> source) : source_(std::move(source)) {}

HexDocument::HexDocument(QByteArray bytes)
    : source_(std::make_unique<BufferByteSource>(std::move(bytes))) {}

qint64 HexDocument::Size() const {
  if (edited_) return copy_.size();
  return source_ ? source_->Size() : 0;
}

QByteArray HexDocument::Read(qint64 offset, qint64 length) {
  const qint64 size = Size();
  if (offset < 0 || offset >= size || length <= 0) return {};
  length = std::min(length, size - offset);
  if (edited_) return copy_.mid(offset, length);
  QByteArray out(length, '\0');
  source_->Read(offset, length, out.data());
  return out;
}

void HexDocument::MakePrivateCopy() {
  if (edited_) return;
  // TakeAll may move the buffer out and leave the source empty, so the source is dropped right
  // after it.
  if (source_) copy_ = source_->TakeAll();
  source_.reset();
  edited_ = true;
}

bool HexDocument::Insert(qint64 pos, const QByteArray& bytes) {
  if (bytes.isEmpty()) return true;
  // Subtracting on the right avoids overflow, and testing before the copy leaves a refused insert
  // without effect.
  if (Size() > kMaxHexDocumentBytes - bytes.size()) return false;
  MakePrivateCopy();
  pos = std::clamp<qint64>(pos, 0, copy_.size());
  copy_.insert(pos, bytes);
  return true;
}

void HexDocument::Remove(qint64 pos, qint64 length) {
  const qint64 size = Size();
  if (pos < 0 || pos >= size || length <= 0) return;
  MakePrivateCopy();
  copy_.remove(pos, std::min(length, size - pos));
}

}  // namespace tessaly::ui
