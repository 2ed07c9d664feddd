// What one save from a partition tab came to: the counts the user is shown at
// its end, in the log and in the save report window.
#pragma once

#include <QString>

#include <cstdint>

#include "engine/output/save_types.h"

namespace tessaly::ui {

struct SaveSummary {
  uint64_t saved = 0;    // files written, renamed ones included
  uint64_t renamed = 0;  // written under a "#N" variant
  uint64_t skipped = 0;  // files and folders not written by choice
  uint64_t failed = 0;   // files and folders that could not be written
  uint64_t bytes = 0;
  bool cancelled = false;
  QString targetFolder;

  void Add(const SaveReport& report);
};

// "保存结果: 已保存 3 个文件 (重命名 1), 跳过 0, 失败 0" and, when stopped, "(已停止)".
QString SaveSummaryText(const SaveSummary& summary);

}  // namespace tessaly::ui
