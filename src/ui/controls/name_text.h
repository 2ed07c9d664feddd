// How a name read from disk is shown in a row.
#pragma once

#include <QString>

#include <string>

namespace tessaly::ui {

// A name read from disk, kept lossless in UTF-16 (an unpaired surrogate shows
// as the replacement character when drawn).
inline QString NameText(const std::u16string& name) {
  return QString(reinterpret_cast<const QChar*>(name.data()), static_cast<qsizetype>(name.size()));
}

}  // namespace tessaly::ui
