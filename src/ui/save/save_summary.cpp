/*
 * Adds up engine save reports into one running total and formats that total as the line shown to
 * the user.
 */
#include "ui/save/save_summary.h"

namespace tessaly::ui {

// Counts accumulate over several calls, and once one report was cancelled the total stays
// cancelled. The target folder is not touched here.
void SaveSummary::Add(const SaveReport& report) {
  saved += report.filesSaved;
  renamed += report.filesRenamed;
  skipped += report.filesSkipped + report.foldersSkipped;
  failed += report.filesFailed + report.foldersFailed;
  bytes += report.bytesWritten;
  cancelled = cancelled || report.cancelled;
}

QString SaveSummaryText(const SaveSummary& summary) {
  QString text = QString("保存结果: 已保存 %1 个文件 (重命名 %2), 跳过 %3, 失败 %4")
                     .arg(summary.saved)
                     .arg(summary.renamed)
                     .arg(summary.skipped)
                     .arg(summary.failed);
  if (summary.cancelled) text += " (已停止)";
  return text;
}

}  // namespace tessaly::ui
