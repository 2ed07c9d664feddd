// Qt's own texts (dialog buttons, file browser, message boxes) in Chinese,
// so they match the program's texts.
#pragma once

class QCoreApplication;

namespace tessaly::ui {

// Installs Qt's qtbase_zh_CN translation on `app`; false when it is not
// installed (Qt's texts then stay English).
bool InstallQtChineseTranslation(QCoreApplication& app);

}  // namespace tessaly::ui
