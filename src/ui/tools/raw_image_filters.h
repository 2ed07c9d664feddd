// The file kinds offered for a byte-for-byte copy (image copies, extracted
// free space): what it is, a raw image, comes first; ".vmdk" stays a choice
// for those who open such copies by that name.
#pragma once

#include <QString>
#include <QStringList>

namespace tessaly::ui {

inline QStringList RawImageFilters() {
  return {"raw 镜像文件(*.img)", "bin 文件(*.bin)", "vmdk files(*.vmdk)", "All files(*.*)"};
}
inline QString RawImageSuffix() { return "img"; }

}  // namespace tessaly::ui
