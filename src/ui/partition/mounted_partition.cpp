/*
 * Finds the top nodes of whichever tree is in use, and turns node addresses into decimal text and
 * back.
 */
#include "ui/partition/mounted_partition.h"

namespace tessaly::ui {

std::vector<const void*> MountedPartition::TopFolders() const {
  std::vector<const void*> tops;
  if (RecordTree()) {
    for (const RecordNode* top : {context.recordTree.Root(), context.recordTree.ExtraFound()})
      if (top != nullptr) tops.push_back(top);
  } else {
    for (const ClusterNode* top : {context.clusterTree.Root(), context.clusterTree.ExtraFound()})
      if (top != nullptr) tops.push_back(top);
  }
  return tops;
}

// An origin of 2 gives 0xFF and 3 gives 0xFB, which differs only in the cleared bit 0x04.
uint8_t MountSettingsByte(uint8_t origin) { return origin <= 2 ? 0xFF : 0xFB; }

QString NodeIdText(const void* node) { return QString::number(reinterpret_cast<quintptr>(node)); }

// The text must come from NodeIdText while its node still exists; text that is no number gives
// null.
const void* NodeFromIdText(const QString& text) {
  bool ok = false;
  const quintptr value = text.toULongLong(&ok);
  return ok ? reinterpret_cast<const void*>(value) : nullptr;
}

}  // namespace tessaly::ui
