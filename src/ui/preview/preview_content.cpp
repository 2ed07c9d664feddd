/*
 * Decides how a preview shows a file: as picture, text or hex. The tests run in that order and the
 * first that fits wins: Qt's image decoders, then UTF-16 announced by a byte-order mark, then a
 * sample judged as UTF-8 or else as ANSI text, with hex for the rest.
 */
#include "ui/preview/preview_content.h"

#include <QStringDecoder>

#include <string_view>

#include "engine/text/text_convert.h"

namespace tessaly::ui {

namespace {

// Text is judged on the first 64 KiB.
constexpr qsizetype kSampleBytes = 64 * 1024;

// A single zero byte settles it. Otherwise a full sample of 65536 bytes passes with 655 control
// bytes (65500) and fails with 656 (65600).
bool LooksBinary(QByteArrayView sample) {
  qsizetype controls = 0;
  for (char c : sample) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0) return true;
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != '\v' && b != 0x1A && b != 0x1B)
      ++controls;
  }
  return controls * 100 > sample.size();  // more than 1 % control bytes
}

bool IsUtf8(QByteArrayView sample) {
  // A sequence cut at the end of the sample stays pending, not an error.
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString decoded = decoder.decode(sample);
  Q_UNUSED(decoded);
  return !decoder.hasError();
}

qsizetype ReplacementCount(const QString& text) { return text.count(QChar(0xFFFD)); }

// Needs at least the two bytes of the mark; the caller has already matched them.
QString DecodeUtf16(QByteArrayView bytes) {
  // The byte-order mark picks the byte order; it is not shown.
  const bool little = static_cast<unsigned char>(bytes[0]) == 0xFF;
  QStringDecoder exact(little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
  return exact.decode(bytes.sliced(2));
}

}  // namespace

// Cuts at the first dot: "a.tar.gz" gives "tar.gz", and a name without a dot gives an empty type.
QString FileTypeOfName(const QString& name) {
  const qsizetype dot = name.indexOf('.');
  return dot < 0 ? QString() : name.mid(dot + 1);
}

PreviewContent ClassifyPreview(const QByteArray& bytes, const QString& fileType) {
  PreviewContent content;
  if (!bytes.isEmpty()) {
    content.image = QImage::fromData(bytes);
    // The type serves as a format name only when the content alone was not recognised as an image.
    if (content.image.isNull() && !fileType.isEmpty())
      content.image = QImage::fromData(bytes, fileType.toLower().toLatin1().constData());
    if (!content.image.isNull()) {
      content.kind = PreviewKind::Image;
      return content;
    }
  }

  const QByteArrayView all(bytes);
  content.truncated = all.size() > kMaxPreviewTextBytes;
  const QByteArrayView shown = all.first(std::min(all.size(), kMaxPreviewTextBytes));
  // Input shorter than two bytes gives 0 for both and so matches no mark.
  const auto b0 = shown.size() >= 2 ? static_cast<unsigned char>(shown[0]) : 0;
  const auto b1 = shown.size() >= 2 ? static_cast<unsigned char>(shown[1]) : 0;
  if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
    // An odd last byte is half a code unit and is dropped: 7 bytes become 6.
    QString text = DecodeUtf16(shown.first(shown.size() & ~qsizetype(1)));
    if (ReplacementCount(text) * 100 <= text.size()) {
      content.kind = PreviewKind::Text;
      content.text = std::move(text);
      return content;
    }
  }

  // An empty file ends as empty text: its sample has no control bytes and no decoding error.
  const QByteArrayView sample = all.first(std::min(all.size(), kSampleBytes));
  if (!LooksBinary(sample)) {
    if (IsUtf8(sample)) {
      content.kind = PreviewKind::Text;
      QStringDecoder decoder(QStringDecoder::Utf8);  // skips a leading byte-order mark
      content.text = decoder.decode(shown);
      return content;
    }
    const std::string_view raw(shown.data(), static_cast<size_t>(shown.size()));
    const QString sampleText = QString::fromStdString(AnsiToUtf8(raw.substr(0, kSampleBytes)));
    if (ReplacementCount(sampleText) * 100 <= sampleText.size()) {
      content.kind = PreviewKind::Text;
      content.text = QString::fromStdString(AnsiToUtf8(raw));
      return content;
    }
  }
  // The text limit does not apply to the hex form, so the flag set above is taken back.
  content.truncated = false;
  content.kind = PreviewKind::Hex;
  return content;
}

}  // namespace tessaly::ui
