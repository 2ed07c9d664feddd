/*
 * Copies bytes out of a source for the hex document, either one range or everything at once.
 */
#include "ui/hex/hex_byte_source.h"

#include <cstring>

namespace tessaly::ui {

QByteArray HexByteSource::TakeAll() {
  QByteArray all(Size(), '\0');
  if (!all.isEmpty()) Read(0, all.size(), all.data());
  return all;
}

void BufferByteSource::Read(qint64 offset, qint64 length, char* out) {
  // Comparing length with what remains after offset avoids an overflow in offset + length.
  if (offset < 0 || length <= 0 || offset > bytes_.size() || length > bytes_.size() - offset) return;
  std::memcpy(out, bytes_.constData() + offset, static_cast<size_t>(length));
}

}  // namespace tessaly::ui
