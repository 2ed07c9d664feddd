// The product's fixed identity and the addresses of the maker's web pages.
// The host is set in one place: TESSALY_WEB_HOST in the environment, else
// kDefaultWebHost.
#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>

namespace tessaly::ui {

constexpr uint32_t kProductId = 1;
inline const char kDefaultWebHost[] = "https://www.tessaly.example";
inline const char kProductTitle[] = "Tessaly 数据恢复";

QString WebHost();
QUrl HelpUrl();     // "/help/?id=%I32u"
QUrl ServiceUrl();  // "/service/?id=%I32u"
QUrl UpdateUrl();   // "/update/?id=%I32u"
QUrl ContactUrl();  // "/contact"
QUrl ContactIdUrl();  // "/contact/?id=%I32u"
QUrl HomeUrl();

// The installed version as the About box shows it: "%I32u" with a "." before
// the last two digits ("1203" -> "12.03"), or "未知" below three digits.
QString VersionText(uint32_t version);
// Reads the installed version from the data file in the program's folder;
// 0 when it is missing or short.
uint32_t InstalledVersion(const QString& programFolder);

}  // namespace tessaly::ui
