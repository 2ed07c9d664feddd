// What the file preview shows of a file's bytes, decided by their content:
// a picture when one of Qt's image readers decodes them, text when they read
// as text (UTF-16 with a byte-order mark, UTF-8, or the ANSI code page
// setting), and the hex view for everything else.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tessaly::ui {

enum class PreviewKind { Image, Text, Hex };

struct PreviewContent {
  PreviewKind kind = PreviewKind::Hex;
  QImage image;            // Image
  QString text;            // Text
  bool truncated = false;  // Text: only the first kMaxPreviewTextBytes are shown
};

// A text preview shows no more than this many bytes of the file.
constexpr qsizetype kMaxPreviewTextBytes = 4 * 1024 * 1024;

// `fileType` (the name's text after its first ".") helps image formats that
// carry no signature.
PreviewContent ClassifyPreview(const QByteArray& bytes, const QString& fileType);

// The text after the first "." of a file name; empty without one.
QString FileTypeOfName(const QString& name);

}  // namespace tessaly::ui
