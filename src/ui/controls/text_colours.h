// The colours that carry meaning in the panes' texts. Each reads on a white
// background at a contrast of at least 4.5:1, so a found partition, a good log
// line or a deleted entry is as legible as the black text around it.
#pragma once

#include <QColor>

namespace tessaly::ui {

// Found or rebuilt partitions, good log lines: 5.1:1 on white.
inline QColor GreenText() { return QColor(0, 128, 0); }
// Deleted entries, errors: 5.9:1 on white.
inline QColor RedText() { return QColor(204, 0, 0); }

}  // namespace tessaly::ui
