/*
 * Builds the web page addresses by joining a path to the host, and reads and formats the installed
 * version number. The environment is looked up at each call, so no address is cached.
 */
#include "ui/app/product.h"

#include <QFile>

namespace tessaly::ui {

QString WebHost() {
  const QString host = qEnvironmentVariable("TESSALY_WEB_HOST");
  return host.isEmpty() ? QString(kDefaultWebHost) : host;
}

static QUrl Page(const QString& path) { return QUrl(WebHost() + path); }

QUrl HelpUrl() { return Page(QString("/help/?id=%1").arg(kProductId)); }
QUrl ServiceUrl() { return Page(QString("/service/?id=%1").arg(kProductId)); }
QUrl UpdateUrl() { return Page(QString("/update/?id=%1").arg(kProductId)); }
QUrl ContactUrl() { return Page("/contact"); }
QUrl ContactIdUrl() { return Page(QString("/contact/?id=%1").arg(kProductId)); }
QUrl HomeUrl() { return Page("/"); }

// The shortest number accepted has three digits: 100 gives "1.00".
QString VersionText(uint32_t version) {
  const QString digits = QString::number(version);
  if (digits.size() < 3) return "未知";
  return digits.left(digits.size() - 2) + "." + digits.right(2);
}

// The 0 returned on failure has one digit, so VersionText shows it as "未知".
uint32_t InstalledVersion(const QString& programFolder) {
  constexpr qint64 kVersionOffset = 140547;  // u32, little-endian
  QFile file(programFolder + "/TesalyForImage.dll");
  if (!file.open(QIODevice::ReadOnly) || !file.seek(kVersionOffset)) return 0;
  const QByteArray bytes = file.read(4);
  if (bytes.size() != 4) return 0;
  uint32_t value = 0;
  // Starts at the highest byte: B3 04 00 00 gives 0x4B3, which is 1203.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[i]);
  return value;
}

}  // namespace tessaly::ui
